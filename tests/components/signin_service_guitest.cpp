// The whole sign-in with its real windows, offscreen, against the local service on
// 127.0.0.1: the sign-in dialog filled in, an expired password changed in the password
// dialog under the tenant's rules before any main window exists.
#include "components/ConnectDlg.h"
#include "components/NewPassword.h"
#include "components/SignInUi.h"
#include "components/ZMPUserMsgDialog.h"
#include "data/ConnectionManager.h"
#include "data/ParamSys.h"
#include "data/User.h"
#include "platform/core/ZMPExceptions.h"
#include "platform/core/ZMPVersion.h"
#include "support/LocalService.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

struct PrivateConfigFolder {
    // Points the XDG configuration folder at a temporary directory before any test runs, so
    // per-user configuration read or written during the sign-in stays in a throwaway place.
    PrivateConfigFolder() { qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit()); }
    QTemporaryDir dir;
} privateConfig;

TEST(SignInWindows, ExpiredPasswordIsChangedDuringTheSignIn)
{
    TLocalService service;
    // The test needs a running local service; the message names the environment variable that
    // locates its binary.
    ASSERT_TRUE(service.Started()) << "KAVORO_SERVICE_BIN must name a working kavoro-service: "
                                   << service.Error().toStdString();
    // The port is exported before SetLocalEndpoints so the local endpoints target this service
    // instance.
    qputenv("KAVORO_LOCAL_PORT", QByteArray::number(service.Port()));
    SetLocalEndpoints();
    FreeConnectionManager();

    // Make mmartin's password expired (he never changed it).
    TConnectionManager* cm = ConnectionManager();
    // Signs in as the service's administrator only to run the SQL that clears the user's password
    // update date, which makes the password count as expired.
    cm->Login(QStringLiteral("DEMO"), QStringLiteral("SU\\admin"), QStringLiteral("Admin-2024"));
    TRestParameters params;
    cm->ADOConnection()->ExecuteCommand(
        ctText, QStringLiteral("UPDATE T_EMPLOYEES SET PASSWORD_UPDATE_DATE = NULL WHERE LOGIN_NAME = 'mmartin'"), params, 30);
    // Drops the administrator's session so the sign-in under test starts with no connection.
    FreeConnectionManager();

    InstallSignInUi();
    // The first function, which fills two out-strings, finds nothing stored; the other two report
    // success, so no saved password skips the dialog.
    CredentialAccess() = TCredentialAccess{[](const QString&, QString&, QString&) { return false; },
                                           [](const QString&, const QString&, const QString&) { return true; },
                                           [](const QString&) { return true; }};
    ParamSys().SetCustomerCode(QStringLiteral("DEMO"));
    ParamSys().SetUsername(QStringLiteral("mmartin"));
    ParamSys().SetSaveCredentials(false);
    // A remembered customer and user, with no saved password and no auto-connect, so the sign-in
    // dialog must appear.
    ParamSys().SetAutoConnect(false);
    QStringList boxes;
    TZMPUserMsgDialog::SetAnswerHook([&](QMessageBox& box, int) {
        boxes << box.text();
        return IDOK;
    });

    // Plays the user: answers each window as it comes up.
    QStringList seen;
    int passwordTries = 0;
    QTimer user;
    // Every 10 ms the timer acts on whatever modal window is up, playing the user while Connect
    // blocks in nested event loops.
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (auto* dlg = qobject_cast<TfrmConnectDlg*>(w)) {
            // The sign-in dialog is answered only once; later ticks while it is still closing do
            // nothing.
            if (seen.contains(QStringLiteral("connect")))
                return;
            seen << QStringLiteral("connect");
            EXPECT_EQ(dlg->CustomerCode(), QStringLiteral("DEMO")) << "the remembered customer";
            EXPECT_EQ(dlg->Username(), QStringLiteral("mmartin")) << "the remembered user";
            EXPECT_FALSE(dlg->butOK->isEnabled());
            dlg->edtPassword->setText(QStringLiteral("Martin-2024"));
            dlg->butOK->click();
        } else if (auto* pw = qobject_cast<TfrmNewPassword*>(w)) {
            // A hidden password dialog is skipped, so the user never acts on a window that is not
            // on screen.
            if (!pw->isVisible())
                return;
            ++passwordTries;
            seen << QStringLiteral("password");
            EXPECT_EQ(pw->Username(), QStringLiteral("mmartin"));
            EXPECT_EQ(pw->UserPasswordMinLenght(), 8) << "the tenant's rule, read from the service";
            EXPECT_TRUE(pw->EnableUserPasswordComplexity());
            pw->edtOldPassword->setText(QStringLiteral("Martin-2024"));
            // First a password too short for the tenant, then a good one.
            const QString next = passwordTries == 1 ? QStringLiteral("Court1a") : QStringLiteral("Nouveau2025");
            pw->edtNewPassword1->setText(next);
            pw->edtNewPassword2->setText(next);
            pw->butOK->click();
        }
    });
    user.start(10);

    User().SetArguments({QStringLiteral("Env=Local")});
    // Runs the whole sign-in, blocking until it succeeds or gives up.
    const bool signedIn = User().Connect(3);
    user.stop();
    TZMPUserMsgDialog::SetAnswerHook(nullptr);

    EXPECT_TRUE(signedIn) << boxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(seen.first(), QStringLiteral("connect"));
    EXPECT_EQ(passwordTries, 2);
    // Exactly two boxes: the expiry notice, then the refusal of the short password.
    ASSERT_EQ(boxes.size(), 2) << boxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(boxes[0], QStringLiteral("Votre mot de passe est expiré, vous devez le changer maintenant."));
    EXPECT_TRUE(boxes[1].contains(QStringLiteral("500008"))) << boxes[1].toStdString();
    EXPECT_EQ(User().Username(), QStringLiteral("mmartin"));

    // The service took the new password.
    EXPECT_NO_THROW(ConnectionManager()->Login(QStringLiteral("DEMO"), QStringLiteral("mmartin"), QStringLiteral("Nouveau2025")));
    // The old password no longer signs in.
    EXPECT_THROW(ConnectionManager()->Login(QStringLiteral("DEMO"), QStringLiteral("mmartin"), QStringLiteral("Martin-2024")),
                 EZMPApplicationError);

    // Resets the process-wide sign-in UI, user, connection manager and endpoints so later tests
    // start clean.
    SignInUi() = TSignInUi{};
    FreeUser();
    FreeConnectionManager();
    SetProductionEndpoints();
}

} // namespace
