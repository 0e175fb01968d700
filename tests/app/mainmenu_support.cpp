/*
 * Gives the main-window and program-start tests their shared pieces: a function-local list that
 * collects the titles of windows asked to close, dock and floating windows built on the
 * base-window framework, a settings store pointed at a temporary file, and a sign-in to the local
 * service whose dialogs are answered by lambdas.
 */
#include "mainmenu_support.h"

#include "data/ConnectionManager.h"
#include "data/ParamSys.h"
#include "data/User.h"
#include "platform/os/ZMPRegistry.h"

QStringList& CloseQuestionsAsked()
{
    static QStringList asked;
    return asked;
}

TMmDockWindow::TMmDockWindow(QWidget* owner) : TfrmFormKavoro(owner)
{
    SetDragKind(dkDock);
}

bool TMmDockWindow::CloseQuery()
{
    // The title is recorded before the answer is given, so a refused close is listed too.
    CloseQuestionsAsked() << windowTitle();
    return !Refuse;
}

TMmFloatWindow::TMmFloatWindow(QWidget* owner) : TfrmFormKavoro(owner)
{
    setWindowTitle(QStringLiteral("Flottante"));
}

TPrivateSettings::TPrivateSettings()
{
    // The file name is set before the preferences are initialized, so they are read from the
    // temporary folder and not from the user's.
    ZMPReg().SetFileName(FileName());
    InitializeParamSys(QString());
}

QString TPrivateSettings::FileName() const
{
    return FDir.filePath(QStringLiteral("registry.ini"));
}

bool SignInToLocalService(int port, const QString& login, const QString& password, QString* error)
{
    FreeConnectionManager();
    FreeUser();
    qputenv("KAVORO_LOCAL_PORT", QByteArray::number(port));
    TSignInUi& ui = SignInUi();
    // Only the password comes from this answer; the customer and user come from the switches
    // below, and the reconnect flag is ignored.
    ui.ShowConnectDialog = [password](TConnectDlgData& data, bool) {
        data.Password = password;
        return true;
    };
    ui.ShowException = [error](const Exception& e) {
        if (error)
            *error += e.Message() + QLatin1Char('\n');
    };
    ui.ShowInformation = [error](const QString& text) {
        if (error)
            *error += text + QLatin1Char('\n');
    };
    User().SetArguments({QStringLiteral("Env=Local"), QStringLiteral("CustomerCode=DEMO"),
                         QStringLiteral("Username=") + login, QStringLiteral("AutoConnect=False")});
    return User().Connect(1);
}

#include "moc_mainmenu_support.cpp"
