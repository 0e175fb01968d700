// The main window, signed in to the local service: windows opened by class and docked as
// tabs, the actions of the active tab, the window list, the status bar, the close sequence,
// the rights of a profile, the hidden actions of window classes nobody registered, the
// history of the last actions and the preference changes.
#include "lookup_service_support.h"
#include "mainmenu_support.h"

#include "app/DMLookupData.h"
#include "app/MainActions.h"
#include "app/MainMenu.h"
#include "components/ZMPComCtrls.h"
#include "components/ZMPExtCtrls.h"
#include "components/ZMPHtmlHelp.h"
#include "components/ZMPThemes.h"
#include "components/ZMPUserMsgDialog.h"
#include "data/ConnectionManager.h"
#include "data/ParamSys.h"
#include "data/User.h"
#include "platform/core/ZMPCommon.h"
#include "platform/os/ZMPRegistry.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A function-local static, so the service starts once, at the first test that asks, is shared by
// every test of the process, and is stopped at program exit by its destructor.
TLocalService* Service()
{
    static TLocalService service;
    return &service;
}

class MainMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // If the service could not start, each test stops here and shows the reason kept by the
        // launcher.
        ASSERT_TRUE(Service()->Started()) << Service()->Error().toStdString();
        settings = std::make_unique<TPrivateSettings>();
        // Every message box is answered IDOK at once and its text kept in Shown, so no dialog
        // blocks a test and tests can check that none appeared.
        TZMPUserMsgDialog::SetAnswerHook([this](QMessageBox& box, int) {
            Shown << box.text();
            return IDOK;
        });
        CloseQuestionsAsked().clear();
        // The three test window classes are registered anew for each test and removed again in
        // TearDown.
        FormRegistry().RegisterFormClass<TMmDockWindow>();
        FormRegistry().RegisterFormClass<TMmOtherDockWindow>();
        FormRegistry().RegisterFormClass<TMmFloatWindow>();
    }
    void TearDown() override
    {
        // The main window is destroyed before the classes are unregistered; TfrmTasksByWeek and
        // TfrmTasks, which some tests register themselves, are removed as well so no registration
        // carries into the next test.
        main.reset();
        for (const char* cls : {"TMmDockWindow", "TMmOtherDockWindow", "TMmFloatWindow", "TfrmTasksByWeek", "TfrmTasks"})
            FormRegistry().UnregisterFormClass(QLatin1String(cls));
        TZMPUserMsgDialog::SetAnswerHook(nullptr);
    }
    void SignIn(const QString& login, const QString& password)
    {
        QString error;
        ASSERT_TRUE(SignInToLocalService(Service()->Port(), login, password, &error)) << error.toStdString();
    }
    TfrmMainMenu* MakeMain()
    {
        main = std::make_unique<TfrmMainMenu>();
        return main.get();
    }
    TMmDockWindow* Open(const QString& title, const QString& cls = QStringLiteral("TMmDockWindow"))
    {
        // Passing true forces a new window even when one of the class is open, so each call adds a
        // tab; the cast gives null for a class that is not a TMmDockWindow.
        auto* w = qobject_cast<TMmDockWindow*>(main->ShowForm(cls, sfShow, true));
        w->setWindowTitle(title);
        SendFormMessage(WM_FORM_CAPTION_CHANGED, w); // as record windows report a new title
        return w;
    }
    QStringList WindowListCaptions() const
    {
        QStringList captions;
        // One caption per window-list entry, in tab order.
        for (QAction* a : main->WindowListItems())
            captions << a->text();
        return captions;
    }
    QMenu* TopMenu(const QString& caption) const
    {
        // Captions are matched with their & mnemonics; null means no top-level menu has this
        // caption.
        for (QAction* a : main->ZMPActionMainMenuBar->actions())
            if (a->text() == caption)
                return a->menu();
        return nullptr;
    }

    std::unique_ptr<TPrivateSettings> settings;
    std::unique_ptr<TfrmMainMenu> main;
    QStringList Shown;
};

TEST_F(MainMenuTest, ShowFormReusesAnOpenWindowUnlessANewOneIsForcedAndDocksIt)
{
    SignIn(QStringLiteral("SU\\admin"), QStringLiteral("Admin-2024"));
    MakeMain()->show();

    QWidget* first = main->ShowForm(QStringLiteral("TMmDockWindow"), sfShow);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(TZMPPageControl::HostDockSite(first), main->PageControlMain) << "a visible dockable window becomes a tab";
    EXPECT_EQ(main->ActiveDockForm(), first);
    EXPECT_EQ(main->ShowForm(QStringLiteral("TMmDockWindow"), sfShow), first) << "the open window is brought back";
    EXPECT_EQ(main->PageControlMain->count(), 1);

    // The tabs become first, derived and, below, forced: three, while the float window and the
    // modal one add none.
    QWidget* derived = main->ShowForm(QStringLiteral("TMmOtherDockWindow"), sfShow);
    EXPECT_EQ(main->FindForm(QStringLiteral("TMmDockWindow")), first) << "the first window of the class or a derived one";
    QWidget* forced = main->ShowForm(QStringLiteral("TMmDockWindow"), sfShow, true);
    EXPECT_NE(forced, first);
    EXPECT_EQ(main->PageControlMain->count(), 3);
    EXPECT_EQ(main->ActiveDockForm(), forced);
    main->ShowForm(QStringLiteral("TMmOtherDockWindow"), sfShow);
    EXPECT_EQ(main->ActiveDockForm(), derived) << "showing an open window selects its tab";

    // Mode 0 makes the window without showing it; a window that is not dockable floats.
    QWidget* found = main->ShowForm(QStringLiteral("TMmFloatWindow"), sfFind);
    EXPECT_FALSE(found->isVisible());
    main->ShowForm(QStringLiteral("TMmFloatWindow"), sfShow);
    EXPECT_TRUE(found->isVisible());
    EXPECT_EQ(TZMPPageControl::HostDockSite(found), nullptr);
    EXPECT_EQ(main->PageControlMain->count(), 3);

    // A dockable window shown modally stays a window of its own.
    int tabsWhileModal = -1;
    // The sentinels -1 and the main window fail the checks below if the timer never ran inside the
    // modal loop.
    QWidget* hostWhileModal = main.get();
    // ShowForm with sfModal does not return until the dialog closes, so this zero-delay timer
    // fires inside its event loop, records the host and tab count, and rejects the dialog to let
    // ShowForm return.
    QTimer::singleShot(0, [&] {
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(modal, nullptr);
        hostWhileModal = TZMPPageControl::HostDockSite(modal);
        tabsWhileModal = main->PageControlMain->count();
        modal->reject();
    });
    main->ShowForm(QStringLiteral("TMmDockWindow"), sfModal, true);
    EXPECT_EQ(hostWhileModal, nullptr);
    EXPECT_EQ(tabsWhileModal, 3);

    // TfrmTasks is not registered in this test, so asking for it throws.
    EXPECT_THROW(main->ShowForm(QStringLiteral("TfrmTasks"), sfShow), EFormClassNotRegistered);
}

TEST_F(MainMenuTest, TabChangesSuspendTheOldWindowAndResumeTheNewOne)
{
    SignIn(QStringLiteral("SU\\admin"), QStringLiteral("Admin-2024"));
    MakeMain()->show();
    TMmDockWindow* a = Open(QStringLiteral("Fenêtre A"));
    TMmDockWindow* b = Open(QStringLiteral("Fenêtre B"));
    ASSERT_EQ(main->ActiveDockForm(), b);
    // Opening the windows already recorded states; clearing them leaves only what the tab switch
    // sends.
    a->States.clear();
    b->States.clear();

    // Selecting tab 0 suspends b, the window that was active, and resumes a, each exactly once.
    main->PageControlMain->SetActivePageIndex(0);
    EXPECT_EQ(main->ActiveDockForm(), a);
    EXPECT_EQ(b->States, QList<TActionListState>{TActionListState::asSuspended});
    EXPECT_EQ(a->States, QList<TActionListState>{TActionListState::asNormal});

    // The main window's own activation reaches the active tab only.
    a->States.clear();
    b->States.clear();
    main->SetActionListState(TActionListState::asSuspended);
    EXPECT_EQ(main->ZMPActionManager->State(), TActionListState::asSuspended);
    EXPECT_EQ(a->States, QList<TActionListState>{TActionListState::asSuspended});
    EXPECT_TRUE(b->States.isEmpty());
    main->SetActionListState(TActionListState::asNormal);
    EXPECT_EQ(a->States.last(), TActionListState::asNormal);
}

TEST_F(MainMenuTest, WindowListNextPreviousAndCloseFollowTheTabs)
{
    SignIn(QStringLiteral("SU\\admin"), QStringLiteral("Admin-2024"));
    MakeMain()->show();
    TZMPAction* next = main->Action(QStringLiteral("ActionStartNextWindow"));
    TZMPAction* prev = main->Action(QStringLiteral("ActionStartPreviousWindow"));
    TZMPAction* close = main->Action(QStringLiteral("ActionStartClose"));
    EXPECT_FALSE(close->Enabled()) << "no tab";
    EXPECT_FALSE(next->Enabled());

    // Close needs at least one tab, next and previous at least two.
    TMmDockWindow* a = Open(QStringLiteral("Fenêtre A"));
    EXPECT_TRUE(close->Enabled());
    EXPECT_FALSE(next->Enabled()) << "one tab";
    EXPECT_FALSE(prev->Enabled());
    Open(QStringLiteral("Fenêtre B"));
    EXPECT_TRUE(next->Enabled());
    EXPECT_TRUE(prev->Enabled());
    EXPECT_EQ(WindowListCaptions(), (QStringList{QStringLiteral("Fenêtre A"), QStringLiteral("Fenêtre B")}));
    EXPECT_EQ(main->mnuWindows->actions().size(), 2 + 1 + 2) << "the two fixed items, a separator, one per tab";

    // A window's new title renames its tab and its entry.
    a->setWindowTitle(QStringLiteral("Adresse Dupont"));
    SendFormMessage(WM_FORM_CAPTION_CHANGED, a);
    EXPECT_EQ(WindowListCaptions().first(), QStringLiteral("Adresse Dupont"));
    EXPECT_EQ(main->PageControlMain->tabToolTip(0), QStringLiteral("Adresse Dupont"));

    // Entries select their tab; next and previous wrap around.
    main->WindowListItems().first()->trigger();
    EXPECT_EQ(main->ActiveDockForm(), a);
    // With two tabs and A at index 0, previous wraps to 1 and next from 1 wraps back to 0.
    prev->Execute();
    EXPECT_EQ(main->PageControlMain->currentIndex(), 1);
    next->Execute();
    EXPECT_EQ(main->PageControlMain->currentIndex(), 0);

    // Closing the active tab frees its window and shortens the list.
    QPointer<QWidget> gone = a;
    close->Execute();
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(WindowListCaptions(), QStringList{QStringLiteral("Fenêtre B")});
    EXPECT_FALSE(next->Enabled());
    EXPECT_TRUE(close->Enabled());
    EXPECT_NE(main->ActiveDockForm(), nullptr);
    // Closing the last tab disables Close, clears the active form and leaves only the two fixed
    // items of the Windows menu.
    close->Execute();
    EXPECT_EQ(main->PageControlMain->count(), 0);
    EXPECT_FALSE(close->Enabled());
    EXPECT_EQ(main->ActiveDockForm(), nullptr);
    EXPECT_TRUE(main->WindowListItems().isEmpty());
    EXPECT_EQ(main->mnuWindows->actions().size(), 2);
}

TEST_F(MainMenuTest, StatusBarShowsTheUserAndTheActiveTabsRecordState)
{
    SignIn(QStringLiteral("jdupont"), QStringLiteral("Dupont-2024"));
    MakeMain()->show();
    const QSize designed = main->size();
    QApplication::processEvents();
    // The status bar is widened by one pixel and the events processed; the window must keep its
    // designed size.
    main->StatusBar->resize(main->StatusBar->width() + 1, main->StatusBar->height());
    QApplication::processEvents();
    EXPECT_EQ(main->size(), designed) << "the hint panel takes what is left, it never widens the window";
    EXPECT_LE(main->StatusPanelWidth(0), main->StatusBar->width());
    EXPECT_EQ(main->StatusPanelText(3), QStringLiteral("DEMO"));
    // For jdupont panel 4 reads JDU; panel 5 stays empty with a width of 0.
    EXPECT_EQ(main->StatusPanelText(4), QStringLiteral("JDU"));
    EXPECT_FALSE(main->StatusPanelText(2).isEmpty());
    EXPECT_EQ(main->StatusPanelText(5), QString());
    EXPECT_EQ(main->StatusPanelWidth(5), 0);
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Kavoro"));
    // Making the main window also creates the global lookup module, parented to the window and set
    // to the signed-in user's number.
    ASSERT_NE(DMLookupData, nullptr);
    EXPECT_EQ(DMLookupData->parent(), main.get());
    EXPECT_EQ(DMLookupData->EmployeeNr().AsString(), User().Nr().AsString());

    TMmDockWindow* a = Open(QStringLiteral("Fenêtre A"));
    TMmDockWindow* b = Open(QStringLiteral("Fenêtre B"));
    EXPECT_EQ(main->StatusPanelText(1), QString()) << "a window that reports no record state";
    // Record states 1, 2, 3 and 0 map to the four French captions of panel 1; b is the active tab
    // when it reports them.
    const struct {
        qintptr state;
        const char* text;
    } cases[] = {{1, "Affichage"}, {2, "Edition"}, {3, "Insertion"}, {0, "Inactif"}};
    for (const auto& c : cases) {
        SendFormMessage(WM_FORM_STATE_CHANGED, b, c.state);
        EXPECT_EQ(main->StatusPanelText(1), QString::fromUtf8(c.text)) << c.state;
    }
    // The panel shows the active tab's state, whichever window reports.
    SendFormMessage(WM_FORM_STATE_CHANGED, b, 2);
    SendFormMessage(WM_FORM_STATE_CHANGED, a, 3);
    EXPECT_EQ(main->StatusPanelText(1), QStringLiteral("Edition"));
    // Selecting a's tab shows the state a reported while inactive, so each window's last reported
    // state is kept.
    main->PageControlMain->SetActivePageIndex(0);
    EXPECT_EQ(main->StatusPanelText(1), QStringLiteral("Insertion"));
}

TEST_F(MainMenuTest, CloseAsksFromTheLastWindowToTheFirstAndStopsAtTheFirstRefusal)
{
    SignIn(QStringLiteral("SU\\admin"), QStringLiteral("Admin-2024"));
    MakeMain()->show();
    Open(QStringLiteral("A"));
    TMmDockWindow* b = Open(QStringLiteral("B"));
    Open(QStringLiteral("C"));
    main->Action(QStringLiteral("ActionStartClose"))->Execute(); // history: one entry
    TMmDockWindow* d = Open(QStringLiteral("D"));
    // Closing D through its tab rather than the Close action leaves the history as it was; only A
    // and B remain.
    main->PageControlMain->ClosePage(main->PageControlMain->indexOf(TZMPPageControl::DockedSheet(d)));
    CloseQuestionsAsked().clear();
    b->Refuse = true;

    EXPECT_FALSE(main->close());
    EXPECT_EQ(CloseQuestionsAsked(), (QStringList{QStringLiteral("B")})) << "C was closed; B refuses; A is not asked";
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(main->PageControlMain->count(), 2);
    // A refused close saves no history: the LastActions section is written only when the window
    // really closes.
    EXPECT_FALSE(ZMPReg().RegKeyExists(QStringLiteral("LastActions")));

    // A refusal on its own tab keeps the tab.
    CloseQuestionsAsked().clear();
    // Tab 1 is B; its refusal makes ClosePage return false and keeps the tab.
    EXPECT_FALSE(main->PageControlMain->ClosePage(1));
    EXPECT_EQ(main->PageControlMain->count(), 2);

    b->Refuse = false;
    CloseQuestionsAsked().clear();
    bool closedSignal = false;
    QObject::connect(main.get(), &TfrmMainMenu::MainFormClosed, [&] { closedSignal = true; });
    // With no refusal every window is asked once, the MainFormClosed signal fires, all tabs and
    // forms are gone, and the history and window state are saved.
    EXPECT_TRUE(main->close());
    EXPECT_EQ(CloseQuestionsAsked(), (QStringList{QStringLiteral("B"), QStringLiteral("A")}))
        << "each window asked once: the tabs then close without a question";
    EXPECT_TRUE(closedSignal);
    EXPECT_EQ(main->PageControlMain->count(), 0);
    EXPECT_TRUE(main->Forms().isEmpty());
    // The history is saved as each action's index in the action manager, the newest under
    // Action_0.
    EXPECT_EQ(ZMPReg().ReadRegInteger(QStringLiteral("LastActions"), QStringLiteral("Action_0"), -1),
              main->ZMPActionManager->IndexOf(main->Action(QStringLiteral("ActionStartClose"))));
    EXPECT_TRUE(ZMPReg().RegValueExists(QStringLiteral("WindowsState"), QStringLiteral("TfrmMainMenu")));
}

TEST_F(MainMenuTest, RightsEnableTheProfilesActionsAndTheAlwaysAllowedOnes)
{
    const QStringList alwaysAllowed = {
        "ActionStartClose", "ActionStartPrint", "ActionStartExit", "ActionStartPreference",
        "ActionStartNextWindow", "ActionStartPreviousWindow", "ActionStartHelp", "ActionStartAbout",
        "ActionStartKavoroHomePage", "ActionStartNewPassword", "ActionRefreshLookupData",
        "ActionStartCloudControlPanel", "ActionStartWelcome"};
    QStringList tagged;
    // Tag 1 marks the always-allowed actions; the table lists exactly these 13, in this order.
    for (const TMainActionDef& d : MainActionTable())
        if (d.Tag == 1)
            tagged << QLatin1String(d.Name);
    EXPECT_EQ(tagged, alwaysAllowed);

    const QStringList profile = {"ActionStartNewAddress", "ActionStartOpenAddress", "ActionStartNewTask",
                                 "ActionStartOpenTask", "ActionStartNewAbsence", "ActionStartOpenAbsence",
                                 "ActionStartOpenMandate"};
    TMainActionManager manager;
    manager.CreateTableActions();
    // A user whose profile lists no action has only the 13 always-allowed ones.
    UpdateActionsByRights(manager, [](const QString&) { return false; });
    QStringList enabled;
    for (TZMPAction* a : manager.Actions())
        if (a->Enabled())
            enabled << a->objectName();
    // Compared unsorted: the enabled actions come out in table order, the same order as
    // alwaysAllowed.
    EXPECT_EQ(enabled, alwaysAllowed);

    // Signed in: mmartin's profile ("Collaborateur"), then the super user.
    // (Close, Print, Next and Previous then follow the tabs; the rights are applied again
    // here to see them alone.)
    SignIn(QStringLiteral("mmartin"), QStringLiteral("Martin-2024"));
    MakeMain()->UpdateActionsByRights();
    enabled.clear();
    for (TZMPAction* a : main->ZMPActionManager->Actions())
        if (a->Enabled())
            enabled << a->objectName();
    // Both lists are sorted because the manager's order mixes the two groups.
    QStringList expected = alwaysAllowed + profile;
    expected.sort();
    enabled.sort();
    EXPECT_EQ(enabled, expected);
    // Rights change nothing else: a disabled action does not run.
    TZMPAction* privacy = main->Action(QStringLiteral("ActionStartCloudPrivacy"));
    EXPECT_TRUE(privacy->isVisible());
    EXPECT_FALSE(privacy->Enabled());
    EXPECT_FALSE(privacy->Execute());
    // The main window is destroyed before the next sign-in so a new one is built for the super
    // user.
    main.reset();

    SignIn(QStringLiteral("SU\\admin"), QStringLiteral("Admin-2024"));
    MakeMain()->UpdateActionsByRights();
    for (TZMPAction* a : main->ZMPActionManager->Actions())
        EXPECT_TRUE(a->Enabled()) << a->objectName().toStdString();
    // The super user also gets the title suffix Mode SU.
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Kavoro - Mode SU"));
}

TEST_F(MainMenuTest, ActionsOfUnregisteredWindowClassesAndEmptyMenusStayHidden)
{
    SignIn(QStringLiteral("SU\\admin"), QStringLiteral("Admin-2024"));
    // A class registered before the main window is made shows its action.
    FormRegistry().RegisterFormClass(QStringLiteral("TfrmTasksByWeek"),
                                     [](QWidget* owner) { return TfrmFormKavoro::Create<TMmDockWindow>(owner); });
    MakeMain();
    const struct {
        const char* action;
        bool visible;
    } cases[] = {
        {"ActionStartNewTask", false},        {"ActionStartOpenAddress", false}, {"ActionStartAbout", false},
        {"ActionStartPreference", false},     {"ActionStartWelcome", false},     {"ActionStartProfiles", false},
        {"ActionStartTaskOneWeek", true},     {"ActionStartClose", true},        {"ActionStartExit", true},
        {"ActionStartNewPassword", true},     {"ActionStartCloudPrivacy", true}, {"ActionRefreshLookupData", true},
        {"ActionStartCloudControlPanel", false}, {"ActionStartHelp", true},
    };
    // ActionStartTaskOneWeek is visible because its class was registered above, while the other
    // window actions of the list stay hidden and actions such as Close, Exit and Help show.
    for (const auto& c : cases)
        EXPECT_EQ(main->Action(QLatin1String(c.action))->isVisible(), c.visible) << c.action;

    // A menu whose actions are all hidden disappears; the others keep their visible items.
    const struct {
        const char* menu;
        bool visible;
    } menus[] = {{"&Fichier", true},       {"&Activités/Absences", true}, {"Fa&ctures/Notes de frais", false},
                 {"&Débiteurs", false},    {"&Statistiques", false},     {"&Listes personnalisées", false},
                 {"&Paramètres", true},    {"F&enêtres", true},          {"&?", true}};
    for (const auto& m : menus) {
        QMenu* menu = TopMenu(QString::fromUtf8(m.menu));
        ASSERT_NE(menu, nullptr) << m.menu;
        EXPECT_EQ(menu->menuAction()->isVisible(), m.visible) << m.menu;
    }
    QMenu* file = TopMenu(QStringLiteral("&Fichier"));
    QStringList visibleItems;
    for (QAction* a : file->actions())
        if (a->isVisible())
            visibleItems << (a->isSeparator() ? QStringLiteral("-") : a->text());
    // The visible File items keep their separators, two in a row among them, and the Quit entry
    // carries Alt+F4 in the platform's native text after a tab.
    EXPECT_EQ(visibleItems, (QStringList{"&Fermer", "-", "-", "&Imprimer...", "-", "&Quitter\t" +
                                         QKeySequence(Qt::ALT | Qt::Key_F4).toString(QKeySequence::NativeText)}));

    // The menu item runs its action: the registered class opens as a tab.
    QMenu* activities = TopMenu(QStringLiteral("&Activités/Absences"));
    QAction* weekItem = nullptr;
    for (QAction* a : activities->actions())
        if (a->text() == QStringLiteral("Ac&tivités hebdomadaires..."))
            weekItem = a;
    ASSERT_NE(weekItem, nullptr);
    main->show();
    // Triggering the menu item runs ActionStartTaskOneWeek: one tab opens and the action heads the
    // history.
    weekItem->trigger();
    EXPECT_EQ(main->PageControlMain->count(), 1);
    EXPECT_EQ(main->History()->Items().value(0), main->Action(QStringLiteral("ActionStartTaskOneWeek")));
}

TEST_F(MainMenuTest, NewRecordActionsAlwaysOpenAFreshWindowOnANewRecord)
{
    SignIn(QStringLiteral("SU\\admin"), QStringLiteral("Admin-2024"));
    QList<QWidget*> prepared;
    // The third callback gets each new window before it is shown; here it only collects the
    // windows.
    FormRegistry().RegisterFormClass(
        QStringLiteral("TfrmTasks"), [](QWidget* owner) { return TfrmFormKavoro::Create<TMmDockWindow>(owner); },
        [&prepared](QWidget* form) {
            EXPECT_FALSE(form->isVisible()) << "the record is prepared before the window shows";
            prepared << form;
        });
    MakeMain()->show();
    TZMPAction* newTask = main->Action(QStringLiteral("ActionStartNewTask"));
    ASSERT_TRUE(newTask->isVisible());
    // Run twice, the action opens two distinct windows rather than reusing the first, and the
    // history holds it once.
    EXPECT_TRUE(newTask->Execute());
    EXPECT_TRUE(newTask->Execute());
    FormRegistry().UnregisterFormClass(QStringLiteral("TfrmTasks"));
    ASSERT_EQ(prepared.size(), 2);
    EXPECT_NE(prepared[0], prepared[1]);
    EXPECT_EQ(main->PageControlMain->count(), 2);
    EXPECT_EQ(main->ActiveDockForm(), prepared[1]);
    EXPECT_EQ(main->History()->Items(), QList<TZMPAction*>{newTask});
}

TEST_F(MainMenuTest, StartWindowsOpenAtFirstShowingWithoutEnteringTheHistory)
{
    SignIn(QStringLiteral("SU\\admin"), QStringLiteral("Admin-2024"));
    FormRegistry().RegisterFormClass(QStringLiteral("TfrmTasksByWeek"),
                                     [](QWidget* owner) { return TfrmFormKavoro::Create<TMmDockWindow>(owner); });
    ParamSys().SetShowTaskOneDay(true);   // its class is not part of the program: not opened, no error
    ParamSys().SetShowTaskOneWeek(true);
    ParamSys().SetShowDeadlineOneDay(false);
    MakeMain()->show();
    // Only the registered week window opens at the first show; it does not enter the history and
    // raises no message box.
    EXPECT_EQ(main->PageControlMain->count(), 1);
    EXPECT_EQ(main->PageControlMain->currentIndex(), 0);
    EXPECT_TRUE(main->History()->Items().isEmpty());
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join('\n').toStdString();
    main->hide();
    main->show();
    EXPECT_EQ(main->PageControlMain->count(), 1) << "only at the first showing";
}

TEST_F(MainMenuTest, HistoryKeepsTheTenNewestActionsOnceEachAndSurvivesARestart)
{
    TMainActionManager manager;
    manager.CreateTableActions();
    QMenu popup;
    TActionHistory history(&manager, &popup);
    manager.OnExecute = [&](TZMPAction* a, bool& handled) {
        history.Add(a);
        handled = false;
    };
    const QList<TZMPAction*> all = manager.Actions();
    auto run = [&](int index) { EXPECT_TRUE(all[index]->Execute()); };

    // Running 0, 1, 0 gives [0, 1]: a repeat moves the action to the top instead of adding it
    // again.
    run(0);
    run(1);
    run(0);
    EXPECT_EQ(history.Items(), (QList<TZMPAction*>{all[0], all[1]})) << "the same action twice: one entry, on top";
    // Nine more actions make eleven distinct ones against a limit of ten: newest first they are 10
    // down to 2, then 0, then 1, so all[1] drops.
    for (int i = 2; i <= 10; ++i)
        run(i);
    ASSERT_EQ(history.Items().size(), 10);
    EXPECT_EQ(history.Items().first(), all[10]);
    EXPECT_FALSE(history.Items().contains(all[1])) << "the eleventh distinct action drops the oldest";
    QList<QAction*> shown;
    for (TZMPAction* a : history.Items())
        shown << a;
    // The popup menu lists the same actions in the same order as Items.
    EXPECT_EQ(popup.actions(), shown);

    for (const char* name : {"ActionStartExit", "ActionStartHelp", "ActionStartKavoroHomePage", "ActionStartAbout"})
        EXPECT_FALSE(TActionHistory::Recorded(QLatin1String(name))) << name;
    // An empty handler keeps Help from doing anything when executed; as an unrecorded action it
    // leaves all[10] on top.
    manager.SetHandler(manager.Action(QStringLiteral("ActionStartHelp")), [](QObject*) {});
    manager.Action(QStringLiteral("ActionStartHelp"))->Execute();
    EXPECT_EQ(history.Items().first(), all[10]);

    TPrivateSettings store;
    history.Save(ZMPReg());
    // Loading into a history without a popup restores the saved list unchanged.
    TActionHistory restored(&manager, nullptr);
    restored.Load(ZMPReg());
    EXPECT_EQ(restored.Items(), history.Items());

    // An index the action list no longer has, or a value of another type, is skipped; an
    // empty section leaves the history as it is.
    ZMPReg().DeleteRegTree(TActionHistory::Section());
    restored.Load(ZMPReg());
    EXPECT_EQ(restored.Items().size(), 10);
    ZMPReg().WriteRegInteger(TActionHistory::Section(), QStringLiteral("Action_0"), 5);
    ZMPReg().WriteRegInteger(TActionHistory::Section(), QStringLiteral("Action_1"), int(all.size()));
    ZMPReg().WriteRegInteger(TActionHistory::Section(), QStringLiteral("Action_2"), -1);
    ZMPReg().WriteRegString(TActionHistory::Section(), QStringLiteral("Action_3"), QStringLiteral("7"));
    ZMPReg().WriteRegInteger(TActionHistory::Section(), QStringLiteral("Action_4"), 3);
    restored.Load(ZMPReg());
    // Of Action_0 to Action_4 only 5 and 3 name existing actions as integers; all.size() and -1
    // lie outside the list and the string is of another type, leaving [all[5], all[3]] in saved
    // order.
    EXPECT_EQ(restored.Items(), (QList<TZMPAction*>{all[5], all[3]}));
}

TEST_F(MainMenuTest, PreferenceChangesMoveTheToolbarAndSwitchTheStyle)
{
    SignIn(QStringLiteral("SU\\admin"), QStringLiteral("Admin-2024"));
    ParamSys().SetUITheme(utLight);
    ParamSys().SetToolBarPosition(tpLeft);
    TZMPStyleManager::Init(QStringLiteral("Light Vector"), QStringLiteral("Dark Vector"), false);
    // The subscriber count taken before the main window is made lets the end of the test check
    // that it unsubscribes.
    const int listeners = TMessageManager::DefaultManager().SubscriberCount();
    MakeMain()->show();
    QApplication::processEvents();
    // The toolbar's thickness is 52 pixels scaled to the window's pixels per inch: its width when
    // on the left, its height when on top.
    const int bar = ScaleByPPI(52, FormPixelsPerInch(main.get()));
    EXPECT_EQ(main->ToolbarPosition(), tpLeft);
    EXPECT_EQ(main->pnlToolBar->width(), bar);
    EXPECT_LT(main->pnlToolBar->x(), main->PageControlMain->x());

    ParamSys().SetToolBarPosition(tpTop);
    QApplication::processEvents();
    EXPECT_EQ(main->ToolbarPosition(), tpTop);
    EXPECT_EQ(main->pnlToolBar->height(), bar);
    EXPECT_LT(main->pnlToolBar->y(), main->PageControlMain->y());

    // Switching the theme through the settings reaches both the style manager and the help
    // viewer's dark flag.
    ParamSys().SetUITheme(utDark);
    EXPECT_TRUE(TZMPStyleManager::DarkMode());
    EXPECT_TRUE(TZMPHtmlHelp::DarkTheme);
    ParamSys().SetUITheme(utLight);
    EXPECT_FALSE(TZMPStyleManager::DarkMode());
    EXPECT_FALSE(TZMPHtmlHelp::DarkTheme);

    // Once the main window is gone it hears nothing more.
    main.reset();
    EXPECT_EQ(TMessageManager::DefaultManager().SubscriberCount(), listeners);
    // The toolbar goes back to the left and the style manager is finalized so later tests do not
    // inherit them.
    ParamSys().SetToolBarPosition(tpLeft);
    TZMPStyleManager::Finalize();
}

TEST_F(MainMenuTest, MenuLayoutRunsOnlyActionsOfTheTable)
{
    // The std::function lets the lambda call itself to walk submenus at any depth; each node
    // naming an action must find its definition in the table.
    std::function<void(const std::vector<TMainMenuNode>&)> walk = [&](const std::vector<TMainMenuNode>& nodes) {
        for (const TMainMenuNode& n : nodes) {
            if (!n.Action.isEmpty()) {
                EXPECT_NE(TMainActionManager::Definition(n.Action), nullptr) << n.Action.toStdString();
            }
            walk(n.Items);
        }
    };
    walk(MainMenuLayout());
    QStringList top;
    for (const TMainMenuNode& n : MainMenuLayout())
        top << n.Caption;
    EXPECT_EQ(top, (QStringList{"&Fichier", "&Activités/Absences", "Fa&ctures/Notes de frais", "&Débiteurs",
                                "&Mandats/Tâches", "Ad&resses", "&Statistiques", "&Listes personnalisées",
                                "&Paramètres", "F&enêtres", "&?"}));
    EXPECT_EQ(MainActionTable().size(), 106u);
    // The user name is percent-encoded in the link: the space becomes %20 and & becomes %26, so it
    // cannot end the parameter.
    EXPECT_EQ(CloudControlPanelUrl(QStringLiteral("DEMO"), QStringLiteral("j dupont&co")),
              CloudWebHostUrl() + QStringLiteral("/Account/Login?customercode=DEMO&username=j%20dupont%26co"));
}

} // namespace
