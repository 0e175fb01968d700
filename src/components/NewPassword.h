#pragma once
// The password dialog: changes the signed-in user's password (old password required) or
// resets another user's password (no old password), under the tenant's rules.
#include "platform/core/Variant.h"
#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QFrame;

// Reads a system parameter of the tenant (name, type 1..6; company Null). Until the lookup
// cache exists the connection manager's reader is used.
using TSystemParameterReader = std::function<Variant(const QString& paramName, int paramType)>;
void SetNewPasswordParameterReader(TSystemParameterReader reader);

class TfrmNewPassword : public QDialog {
    Q_OBJECT
public:
    explicit TfrmNewPassword(QWidget* parent = nullptr);

    const QString& Username() const { return FUsername; }
    void SetUsername(const QString& value);
    bool OldPasswordRequired() const { return FOldPasswordRequired; }
    void SetOldPasswordRequired(bool value);
    bool SUMode() const { return FSUMode; }
    void SetSUMode(bool value);
    int UserPasswordMinLenght() const { return FUserPasswordMinLenght; }
    bool EnableUserPasswordComplexity() const { return FEnableUserPasswordComplexity; }

    // Runs the checks of a closing with OK and sends the change; raises the first failure.
    void FormCloseQuery();

    QFrame* dgpPasswordUpdate = nullptr;
    QLabel* pnlCurrentUsernameTitle = nullptr;
    QLabel* lblOldPassword = nullptr;
    QLabel* lblNewPassword1 = nullptr;
    QLabel* lblNewPassword2 = nullptr;
    QLineEdit* edtOldPassword = nullptr;
    QLineEdit* edtNewPassword1 = nullptr;
    QLineEdit* edtNewPassword2 = nullptr;
    QPushButton* butOK = nullptr;
    QPushButton* butCancel = nullptr;

    void done(int result) override;

private:
    void CreateLayout();
    void UpdateTitle();

    QString FOriginalCurrentUsernameTitle;
    QString FUsername;
    int FUserPasswordMinLenght = 6;
    bool FEnableUserPasswordComplexity = true;
    bool FOldPasswordRequired = true;
    bool FSUMode = false;
};
