#include "app/Kavoro.h"

#include "app/FormRegistry.h"
#include "app/MainMenu.h"
#include "app/ResourceContainer.h"
#include "app/SplashWin.h"
#include "app/ZMPErrorMessages.h"
#include "components/NewPassword.h"
#include "components/SignInUi.h"
#include "components/ZMPHtmlHelp.h"
#include "components/ZMPThemes.h"
#include "components/ZMPUserMsgDialog.h"
#include "data/ConnectionManager.h"
#include "data/ParamSys.h"
#include "data/User.h"
#include "platform/core/ZMPCommon.h"
#include "platform/core/ZMPVersion.h"
#include "platform/os/ZMPRegistry.h"

#include <QEventLoop>
#include <memory>

TKavoroApplication::TKavoroApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TKavoroApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const Exception& e) {
        TZMPUserMsgDialog::ApplicationHandleException(receiver, e);
    } catch (const std::exception& e) {
        TZMPUserMsgDialog::HandleException(e);
    }
    return false;
}

QString HelpSiteUrl()
{
    return QStringLiteral("https://aide.kavoro.ch/");
}

void KavoroInitialize()
{
    SetProductionEndpoints();
    ZMPReg();
    ResourceContainer();
    User();
    InitializeParamSys();
    InstallSignInUi();
    FormRegistry().RegisterFormClass<TfrmNewPassword>();
    InstallApplicationErrorMessages();
}

int KavoroRun(const QStringList& arguments)
{
    // 1. The named lock (the platform layer's stand-in for the two named mutexes).
    CreateApplicationMutex(ApplicationMutexName());
    // 2. No window is shown by itself, and none ends the program by closing: the main
    // window's close sequence does.
    QGuiApplication::setApplicationDisplayName(ApplicationTitle());
    const bool quitOnLastWindowClosed = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // 3. Help requests (F1) go to the help site.
    TZMPHtmlHelp::InstallF1Handler();
    // 4. The standard dialogs take the program's style like every other window here: there
    // is no separate hook to remove them from.
    // 5, 6. Styles and the help's theme.
    TZMPStyleManager::Init(QStringLiteral("Light Vector"), QStringLiteral("Dark Vector"), ParamSys().DarkMode());
    TZMPHtmlHelp::BaseURL = HelpSiteUrl();
    TZMPHtmlHelp::DarkTheme = TZMPStyleManager::DarkMode();
    // 7. The splash window stays while the sign-in runs.
    auto splash = std::make_unique<TfrmSplashWin>();
    splash->show();
    QCoreApplication::processEvents();
    // 8, 9.
    int exitCode = 0;
    try {
        User().SetArguments(arguments);
        if (User().Connect(3)) {
            std::unique_ptr<TfrmMainMenu> main(new TfrmMainMenu);
            QEventLoop loop;
            QObject::connect(main.get(), &TfrmMainMenu::MainFormClosed, &loop, [&loop] { loop.exit(0); });
            main->show();
            splash.reset();
            if (main->isVisible())
                exitCode = loop.exec();
            // The end: the main window and everything it owns.
            main.reset();
        }
    } catch (...) {
        QGuiApplication::setQuitOnLastWindowClosed(quitOnLastWindowClosed);
        throw;
    }
    splash.reset();
    QGuiApplication::setQuitOnLastWindowClosed(quitOnLastWindowClosed);
    return exitCode;
}

void KavoroFinalize()
{
    RemoveApplicationErrorMessages();
    FreeConnectionManager();
    FinalizeParamSys();
    FreeUser();
    FreeResourceContainer();
    AuthTokenUrl.clear();
    ApiBaseUrl.clear();
    PasswordServiceUrl.clear();
}
