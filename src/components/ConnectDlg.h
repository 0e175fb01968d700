#pragma once
#include <QPointer>
#include <QWindow>
// The sign-in dialog: customer code, user name and password, with the choices to save the
// password and to sign in automatically. In reconnect mode (after the service refused the
// token) only the password can be typed again.
#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TImageCollection;
class TZMPVirtualImageList;

class TfrmConnectDlg : public QDialog {
    Q_OBJECT
public:
    explicit TfrmConnectDlg(QWidget* parent = nullptr);

    QString CustomerCode() const;
    void SetCustomerCode(const QString& value);
    QString Username() const;
    void SetUsername(const QString& value);
    QString Password() const;
    void SetPassword(const QString& value);
    bool AutoConnect() const;
    void SetAutoConnect(bool value);
    bool SaveCredentials() const;
    void SetSaveCredentials(bool value);
    void SetReconnect(bool value);

    QLabel* ZMPImageConnection = nullptr;
    QLabel* lblCustomerCode = nullptr;
    QLabel* lblUsername = nullptr;
    QLabel* lblPassword = nullptr;
    QLineEdit* edtCustomerCode = nullptr;
    QLineEdit* edtUsername = nullptr;
    QLineEdit* edtPassword = nullptr;
    QCheckBox* cbxSaveCredentials = nullptr;
    QCheckBox* cbxAutoConnect = nullptr;
    QPushButton* butOK = nullptr;
    QPushButton* butCancel = nullptr;
    TImageCollection* imcConnectionSplash = nullptr;
    TZMPVirtualImageList* imvConnectionSplash = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    QPointer<QWindow> FWatchedWindow;
    void CreateLayout();
    void EditChange();
    void cbxSaveCredentialsClick();
    void FormShow();
    void UpdateSplashImage();

    QString FOriginalCaption;
    bool FReconnect = false;
};
