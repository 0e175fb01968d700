/*
 * Builds the password dialog and lets a closing with OK through only after its checks pass. The
 * constructor lays out the widgets, keeps the title label's first text as a pattern, and reads the
 * minimum length and the complexity switch through ReadParameter. The setters for user name, SU
 * mode and old-password requirement update their field and then the title or the old-password row.
 * done intercepts Accepted: FormCloseQuery checks the entries in a fixed order and sends the
 * change or the reset, and any exception it raises keeps the dialog open.
 */
#include "components/NewPassword.h"

#include "components/ZMPUserMsgDialog.h"
#include "data/ConnectionManager.h"
#include "data/User.h"
#include "platform/core/Format.h"
#include "platform/core/ZMPExceptions.h"
#include "platform/core/ZMPVersion.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// A function-local static, so one reader is shared by every dialog and exists on first use; while
// it holds an empty std::function, no reader has been injected.
TSystemParameterReader& ParameterReader()
{
    static TSystemParameterReader reader;
    return reader;
}

Variant ReadParameter(const QString& name, int type)
{
    // A std::function converts to true only when it holds a target, so the connection manager is
    // asked only when no reader was injected.
    if (ParameterReader())
        return ParameterReader()(name, type);
    return ConnectionManager()->GetSysParamValue(name, Variant::Null(), type);
}
} // namespace

// Affects only dialogs built afterwards, because each dialog reads its parameters once in its
// constructor; passing an empty function brings back the connection manager lookup.
void SetNewPasswordParameterReader(TSystemParameterReader reader) { ParameterReader() = std::move(reader); }

TfrmNewPassword::TfrmNewPassword(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmNewPassword"));
    setAttribute(Qt::WA_DeleteOnClose);
    CreateLayout();
    // Must run after CreateLayout and before any UpdateTitle call, so the pattern is the label's
    // unformatted text and never an already filled title.
    FOriginalCurrentUsernameTitle = pnlCurrentUsernameTitle->text();
    FOldPasswordRequired = true;
    FSUMode = false;
    // SetUsername updates the title only when the name differs from the empty FUsername, so the
    // UpdateTitle call below covers an empty user name.
    SetUsername(User().Username());
    UpdateTitle();

    // A missing or empty parameter falls back to 6 characters and to complexity enabled; for
    // example, a stored 8 gives a minimum of 8.
    const Variant minLength = ReadParameter(QStringLiteral("USER_PASSWORD_MIN_LENGTH"), 2);
    FUserPasswordMinLenght = minLength.IsNullOrEmpty() ? 6 : minLength.AsInteger();
    const Variant complexity = ReadParameter(QStringLiteral("ENABLE_USER_PASSWORD_COMPLEXITY"), 4);
    FEnableUserPasswordComplexity = complexity.IsNullOrEmpty() ? true : complexity.AsBoolean();
}

void TfrmNewPassword::CreateLayout()
{
    setWindowTitle(QStringLiteral("Modifier le mot de passe"));
    setModal(true);
    resize(350, 170);

    dgpPasswordUpdate = new QFrame(this);
    dgpPasswordUpdate->setObjectName(QStringLiteral("dgpPasswordUpdate"));
    auto* grid = new QGridLayout(dgpPasswordUpdate);
    grid->setColumnMinimumWidth(0, 150);

    // This text is the pattern that UpdateTitle passes to Format with the user name, not the title
    // that is finally shown.
    pnlCurrentUsernameTitle = new QLabel(QStringLiteral("Nom d'utilisateur : %s"), dgpPasswordUpdate);
    pnlCurrentUsernameTitle->setObjectName(QStringLiteral("pnlCurrentUsernameTitle"));
    QFont f = pnlCurrentUsernameTitle->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.15);
    pnlCurrentUsernameTitle->setFont(f);
    grid->addWidget(pnlCurrentUsernameTitle, 0, 0, 1, 2);

    // Adds one row: a masked edit in column 1 and its buddy label in column 0 of row r, both
    // stored through the reference parameters into the member pointers.
    auto row = [this, grid](int r, const char* labelName, const QString& text, const char* editName, QLabel*& label,
                            QLineEdit*& edit) {
        edit = new QLineEdit(dgpPasswordUpdate);
        edit->setObjectName(QLatin1String(editName));
        edit->setEchoMode(QLineEdit::Password);
        label = new QLabel(text, dgpPasswordUpdate);
        label->setObjectName(QLatin1String(labelName));
        label->setBuddy(edit);
        grid->addWidget(label, r, 0);
        grid->addWidget(edit, r, 1);
    };
    row(1, "lblOldPassword", QStringLiteral("Ancien mot de passe"), "edtOldPassword", lblOldPassword, edtOldPassword);
    row(2, "lblNewPassword1", QStringLiteral("Nouveau mot de passe"), "edtNewPassword1", lblNewPassword1, edtNewPassword1);
    row(3, "lblNewPassword2", QStringLiteral("Confirmation"), "edtNewPassword2", lblNewPassword2, edtNewPassword2);

    butOK = new QPushButton(QStringLiteral("&Ok"), this);
    butOK->setObjectName(QStringLiteral("butOK"));
    butOK->setDefault(true);
    // OK only requests accept; the overridden done decides whether the dialog really closes.
    connect(butOK, &QPushButton::clicked, this, &QDialog::accept);
    butCancel = new QPushButton(QStringLiteral("&Annuler"), this);
    butCancel->setObjectName(QStringLiteral("butCancel"));
    butCancel->setAutoDefault(false);
    connect(butCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(butOK);
    buttons->addWidget(butCancel);
    auto* main = new QVBoxLayout(this);
    main->addWidget(dgpPasswordUpdate);
    main->addLayout(buttons);
}

void TfrmNewPassword::UpdateTitle()
{
    // In SU mode the title shows "Super user" whatever FUsername holds.
    QString pattern = FOriginalCurrentUsernameTitle;
    pnlCurrentUsernameTitle->setText(
        Format(pattern, {FSUMode ? QStringLiteral("Super user") : FUsername}));
}

void TfrmNewPassword::SetUsername(const QString& value)
{
    if (value == FUsername)
        return;
    FUsername = value;
    UpdateTitle();
}

void TfrmNewPassword::SetSUMode(bool value)
{
    if (value == FSUMode)
        return;
    FSUMode = value;
    UpdateTitle();
}

void TfrmNewPassword::SetOldPasswordRequired(bool value)
{
    if (value == FOldPasswordRequired)
        return;
    FOldPasswordRequired = value;
    // With the row disabled, FormCloseQuery resets FUsername's password instead of changing the
    // signed-in user's password.
    lblOldPassword->setEnabled(value);
    edtOldPassword->setEnabled(value);
}

void TfrmNewPassword::FormCloseQuery()
{
    static const QString cls = QStringLiteral("TfrmNewPassword");
    static const QString method = QStringLiteral("FormCloseQuery");
    const QString oldPassword = edtOldPassword->text();
    const QString newPassword = edtNewPassword1->text();
    // The checks run in this order and the first failure raises: confirmation mismatch, new equal
    // to old (only when the old one is asked for), then the tenant's strength rule, and only then
    // the server call.
    if (newPassword != edtNewPassword2->text())
        throw EZMPApplicationError(cls, method, 500007);
    if (FOldPasswordRequired && oldPassword == newPassword)
        throw EZMPApplicationError(cls, method, 500011);
    if (FEnableUserPasswordComplexity && !IsStrongPassword(newPassword, FUserPasswordMinLenght))
        throw EZMPApplicationError(cls, method, 500008, FUserPasswordMinLenght);
    // A change needs the old password; a reset sends only FUsername and the new password.
    if (FOldPasswordRequired) {
        if (!ConnectionManager()->ChangePassword(oldPassword, newPassword))
            throw EZMPApplicationError(cls, method, 500006);
    } else if (!ConnectionManager()->ResetPassword(FUsername, newPassword)) {
        throw EZMPApplicationError(cls, method, 500004, FUsername);
    }
}

void TfrmNewPassword::done(int result)
{
    // Any other result closes at once, so Cancel never runs the checks or contacts the server.
    if (result == QDialog::Accepted) {
        try {
            // Any caught exception leaves the dialog open with the typed entries so they can be
            // corrected; EAbort alone shows no message.
            FormCloseQuery();
        } catch (const EAbort&) {
            return; // the session was given up: nothing more to say
        } catch (const Exception& e) {
            TZMPUserMsgDialog::HandleException(e);
            return; // stays open with its entries
        } catch (const std::exception& e) {
            TZMPUserMsgDialog::HandleException(e);
            return;
        }
    }
    // Reached for every result other than Accepted, or after FormCloseQuery succeeded; because
    // WA_DeleteOnClose is set, done deletes the dialog.
    QDialog::done(result);
}
