// The program from its start to its end against the local service: the splash window
// during the sign-in dialog, the main window after a successful sign-in, two windows as
// tabs, a close refused by a window with unsaved changes, then the end; and a sign-in
// cancelled at the first dialog, which ends the program without a window.
//
// With KAVORO_SCREENSHOT_DIR set, the main window is also saved there as
// mainmenu-light.png and mainmenu-dark.png (for a look under a real X server).
#include "lookup_service_support.h"
#include "mainmenu_support.h"

#include "app/DMLookupData.h"
#include "app/Kavoro.h"
#include "app/MainActions.h"
#include "app/MainMenu.h"
#include "app/SplashWin.h"
#include "components/ConnectDlg.h"
#include "components/NewPassword.h"
#include "components/ZMPComCtrls.h"
#include "components/ZMPThemes.h"
#include "components/ZMPUserMsgDialog.h"
#include "components/ZMPVirtualImageList.h"
#include "data/ConnectionManager.h"
#include "data/ParamSys.h"
#include "data/User.h"
#include "platform/os/ZMPRegistry.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Scans every top-level window for a visible splash window, so a step can tell whether the sign-in
// dialog came up over it and whether it is gone once the main window shows.
bool SplashVisible()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<TfrmSplashWin*>(w) && w->isVisible())
            return true;
    return false;
}

// Lists each visible top-level window as "ClassName:Title", so a failed emptiness check prints
// which windows stayed open.
QStringList VisibleWindows()
{
    QStringList names;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            names << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(':') + w->windowTitle();
    return names;
}

// Gives the file's whole content, or an empty array when it cannot be opened, so a missing
// registry file compares equal to an empty one.
QByteArray ReadFile(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Starts the program against the local service, with its registry in a temporary directory; a 10
// ms timer runs the test's step from inside the program's own event loops, so the step meets each
// modal dialog while it is open.
class StartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every later step needs the local service, and the program finds it only through the port
        // passed in this environment variable.
        ASSERT_TRUE(service.Started()) << service.Error().toStdString();
        qputenv("KAVORO_LOCAL_PORT", QByteArray::number(service.Port()));
        // The registry file lives in the temporary directory, so each test starts from a fresh
        // file that goes away with the fixture.
        ZMPReg().SetFileName(dir.filePath(QStringLiteral("registry.ini")));
        // The connection manager and the user are freed before initialising, so a test does not
        // start with those left over from an earlier one.
        FreeConnectionManager();
        FreeUser();
        KavoroInitialize();
        // Registered so that ShowForm can create the dock window from the name "TMmDockWindow";
        // TearDown unregisters it.
        FormRegistry().RegisterFormClass<TMmDockWindow>();
        // Every message box is answered IDOK at once, without a wait, and its text is kept in
        // Shown; the tests end by asserting Shown is empty.
        TZMPUserMsgDialog::SetAnswerHook([this](QMessageBox& box, int) {
            Shown << box.text();
            return IDOK;
        });
        // Emptied so that the close order checked at the end of a test holds only that test's
        // questions.
        CloseQuestionsAsked().clear();
        // The test's steps run from the program's own message loops, as a user would act.
        poll.setInterval(10);
        // The step may be unset. Once set, it runs on every tick, so each step checks the current
        // state and returns when there is nothing to do yet.
        QObject::connect(&poll, &QTimer::timeout, [this] {
            if (step)
                step();
        });
        poll.start();
    }
    void TearDown() override
    {
        // Stopped first so that no tick runs a step after the program's objects are finalised.
        poll.stop();
        KavoroFinalize();
        TZMPStyleManager::Finalize();
        FormRegistry().UnregisterFormClass(QStringLiteral("TMmDockWindow"));
        TZMPUserMsgDialog::SetAnswerHook(nullptr);
    }
    // The sign-in dialog when it is the active modal window.
    static TfrmConnectDlg* ConnectDialog() { return qobject_cast<TfrmConnectDlg*>(QApplication::activeModalWidget()); }

    TLocalService service;
    QTemporaryDir dir;
    QTimer poll;
    // The current test's action; it captures the test's locals by reference, which stays valid
    // because KavoroRun returns before they leave scope.
    std::function<void()> step;
    // Texts of every message box that was shown during the run.
    QStringList Shown;
};

// The step answers the sign-in dialog once; on the first tick where the main window is visible, it
// makes every check on the running program and ends with the close.
TEST_F(StartTest, SignsInWithSwitchesOpensTheMainWindowAndEndsThroughTheCloseSequence)
{
    // Records what the step saw while the program ran; it is checked after KavoroRun returns.
    struct {
        int dialogs = 0;
        bool splashDuringSignIn = false;
        QString customer, user;
        bool mainSeen = false;
    } seen;
    step = [&] {
        // While the sign-in dialog is the active modal window, the step types the password and
        // confirms, then returns, so the main-window checks wait for a later tick.
        if (TfrmConnectDlg* dlg = ConnectDialog()) {
            ++seen.dialogs;
            seen.splashDuringSignIn = SplashVisible();
            seen.customer = dlg->CustomerCode();
            seen.user = dlg->Username();
            dlg->edtPassword->setText(QStringLiteral("Dupont-2024"));
            dlg->butOK->click();
            return;
        }
        // The step waits until the main window is visible; mainSeen keeps the checks below from
        // running a second time.
        if (!frmMainMenu || !frmMainMenu->isVisible() || seen.mainSeen)
            return;
        seen.mainSeen = true;
        // Stopped so that no tick re-enters the step during the nested loops that follow, the
        // password dialog and the close.
        poll.stop();
        TfrmMainMenu* main = frmMainMenu;
        EXPECT_FALSE(SplashVisible()) << "the splash window is freed once the main window shows";
        EXPECT_EQ(main->windowTitle(), QStringLiteral("Kavoro"));
        EXPECT_EQ(main->StatusPanelText(3), QStringLiteral("DEMO"));
        EXPECT_EQ(main->StatusPanelText(4), QStringLiteral("JDU")) << "the signed-in user's code";
        EXPECT_EQ(User().Name(), QStringLiteral("Dupont"));
        EXPECT_NE(DMLookupData, nullptr);

        // Two dock windows opened in turn: B, opened last, becomes the active tab, while A keeps
        // tab index 0.
        auto* a = qobject_cast<TMmDockWindow*>(main->ShowForm(QStringLiteral("TMmDockWindow"), sfShow, true));
        a->setWindowTitle(QStringLiteral("Fenêtre A"));
        auto* b = qobject_cast<TMmDockWindow*>(main->ShowForm(QStringLiteral("TMmDockWindow"), sfShow, true));
        b->setWindowTitle(QStringLiteral("Fenêtre B"));
        EXPECT_EQ(main->PageControlMain->count(), 2);
        EXPECT_EQ(main->ActiveDockForm(), b);
        EXPECT_EQ(main->PageControlMain->tabText(0), QStringLiteral("Fenêtre A"));

        // A real window of the program through its action: the password dialog, modal.
        bool passwordDialog = false;
        // Queued before Execute shows the dialog. The modal dialog's own event loop delivers it,
        // so the lambda finds the dialog active and rejects it, which lets Execute return.
        QTimer::singleShot(0, [&] {
            if (auto* dlg = qobject_cast<TfrmNewPassword*>(QApplication::activeModalWidget())) {
                passwordDialog = true;
                EXPECT_FALSE(dlg->SUMode());
                // The dialog must not be docked into a tab, which is why the tab count stays at 2
                // afterwards.
                EXPECT_EQ(TZMPPageControl::HostDockSite(dlg), nullptr);
                dlg->reject();
            }
        });
        EXPECT_TRUE(main->Action(QStringLiteral("ActionStartNewPassword"))->Execute());
        EXPECT_TRUE(passwordDialog);
        EXPECT_EQ(main->PageControlMain->count(), 2);

        // processEvents lets pending paints and the theme change take effect before each grab; the
        // theme goes back to light so the close runs as before.
        const QString shots = qEnvironmentVariable("KAVORO_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            QApplication::processEvents();
            main->grab().save(QDir(shots).filePath(QStringLiteral("mainmenu-light.png")));
            ParamSys().SetUITheme(utDark);
            QApplication::processEvents();
            main->grab().save(QDir(shots).filePath(QStringLiteral("mainmenu-dark.png")));
            ParamSys().SetUITheme(utLight);
        }

        // Window B has unsaved changes and its user cancels: nothing closes.
        b->Refuse = true;
        EXPECT_FALSE(main->close());
        EXPECT_TRUE(main->isVisible());
        EXPECT_EQ(main->PageControlMain->count(), 2);
        b->Refuse = false;
        EXPECT_TRUE(main->close()); // ends the program's message loop
    };

    // Starts at -2 so that, if the action is missing from the table, it cannot match the -1
    // default of the ReadRegInteger check below.
    int passwordActionIndex = -2;
    for (size_t i = 0; i < MainActionTable().size(); ++i)
        if (QLatin1String(MainActionTable()[i].Name) == QLatin1String("ActionStartNewPassword"))
            passwordActionIndex = int(i);
    // Blocks in the program's own loop until main->close() ends it; the step does all the work
    // meanwhile.
    const int exitCode = KavoroRun({QStringLiteral("Env=Local"), QStringLiteral("CustomerCode=DEMO"),
                                    QStringLiteral("Username=jdupont"), QStringLiteral("AutoConnect=False")});
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(seen.dialogs, 1);
    EXPECT_TRUE(seen.splashDuringSignIn) << "the dialog appears above the splash window";
    EXPECT_EQ(seen.customer, QStringLiteral("DEMO")) << "the switches fill the dialog";
    EXPECT_EQ(seen.user, QStringLiteral("jdupont"));
    EXPECT_TRUE(seen.mainSeen);
    EXPECT_EQ(CloseQuestionsAsked(), (QStringList{QStringLiteral("Fenêtre B"), QStringLiteral("Fenêtre B"),
                                                  QStringLiteral("Fenêtre A")}))
        << "from the last window to the first, stopping at the refusal";
    // After the run, the main window and the lookup module are both freed.
    EXPECT_EQ(frmMainMenu, nullptr);
    EXPECT_EQ(DMLookupData, nullptr) << "the lookup cache goes with the main window";
    EXPECT_TRUE(VisibleWindows().isEmpty()) << VisibleWindows().join(", ").toStdString();
    // The close writes both the window state and the action history; Action_0 holds the table
    // index of the password action, the one run above.
    EXPECT_TRUE(ZMPReg().RegValueExists(QStringLiteral("WindowsState"), QStringLiteral("TfrmMainMenu")));
    EXPECT_EQ(ZMPReg().ReadRegInteger(QStringLiteral("LastActions"), QStringLiteral("Action_0"), -1),
              passwordActionIndex)
        << "the history is saved at the close";
    EXPECT_EQ(ParamSys().Username(), QStringLiteral("jdupont")) << "the dialog's choices are remembered";
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join('\n').toStdString();
}

TEST_F(StartTest, ASignInCancelledAtTheFirstDialogEndsQuietlyWithoutAMainWindow)
{
    // The registry file's bytes before the run, compared byte for byte afterwards.
    const QByteArray before = ReadFile(ZMPReg().FileName());
    bool splashDuringSignIn = false;
    // Clicks Cancel whenever the sign-in dialog is active; no main window ever shows, so the
    // program's loop ends by itself.
    step = [&] {
        if (TfrmConnectDlg* dlg = ConnectDialog()) {
            splashDuringSignIn = SplashVisible();
            dlg->butCancel->click();
        }
    };
    const int exitCode = KavoroRun({QStringLiteral("Env=Local"), QStringLiteral("CustomerCode=DEMO")});
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(splashDuringSignIn);
    EXPECT_EQ(frmMainMenu, nullptr);
    EXPECT_TRUE(VisibleWindows().isEmpty()) << VisibleWindows().join(", ").toStdString();
    EXPECT_EQ(ReadFile(ZMPReg().FileName()), before) << "nothing written beyond the preferences' first start";
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join('\n').toStdString();
}

// Built directly, without KavoroRun, to check its fixed size, disabled state, frameless flag and
// single image.
TEST(SplashWindowTest, IsABorderlessWindowThatTakesNoInputAndShowsItsPicture)
{
    TfrmSplashWin splash;
    EXPECT_EQ(splash.size(), QSize(650, 411));
    EXPECT_FALSE(splash.isEnabled());
    EXPECT_TRUE(splash.windowFlags().testFlag(Qt::FramelessWindowHint));
    ASSERT_EQ(splash.imcSplash->Count(), 1);
    EXPECT_EQ(splash.imcSplash->Name(0), QStringLiteral("splash"));
    splash.show();
    QApplication::processEvents();
    // Drawn in colour although the window is disabled: the band at the top is blue.
    const QImage shot = splash.grab().toImage();
    // Samples the middle column 20 px below the top and 5 px above the bottom. Blue must exceed
    // red by more than 40, and the bottom pixel must be pure white.
    const QColor top = shot.pixelColor(shot.width() / 2, 20);
    EXPECT_GT(top.blue(), top.red() + 40) << top.name().toStdString();
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() - 5), QColor(Qt::white));
}

} // namespace
