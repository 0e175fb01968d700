/*
 * Builds and runs the main window: its actions, main menu, toolbar, status bar and the tab control
 * that docks the other windows. The constructor runs CreateComponents, which makes the image
 * lists, then the actions that the menu and toolbar look up by name, then the panels, the menu,
 * the history pop-up, the toolbar and the tabs; FormCreate then applies visibility, rights, the
 * saved history and the preferences. Windows opened through ShowForm are tracked in FForms, and
 * the WM_FORM_* events keep that list, the docking, the tab captions and the record-state panel in
 * step. Tab changes drive the active docked window, the Print action and the window list. Closing
 * asks every tracked window, newest first, then closes the tabs and saves the history and the
 * window placement.
 */
#include "app/MainMenu.h"

#include "app/DMLookupData.h"
#include "app/FormKavoro.h"
#include "app/MainActions.h"
#include "app/ResourceContainer.h"
#include "components/NewPassword.h"
#include "components/ZMPComCtrls.h"
#include "components/ZMPExtCtrls.h"
#include "components/ZMPHtmlHelp.h"
#include "components/ZMPThemes.h"
#include "components/ZMPUserMsgDialog.h"
#include "components/ZMPVirtualImageList.h"
#include "data/ConnectionManager.h"
#include "data/User.h"
#include "platform/core/ZMPCommon.h"
#include "platform/os/ZMPRegistry.h"

#include <QApplication>
#include <algorithm>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QDate>
#include <QDesktopServices>
#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabBar>
#include <QToolButton>
#include <QUrl>
#include <QUrlQuery>

// The one main window. The constructor sets it, and the destructor clears it only while it still
// points at the window being destroyed.
TfrmMainMenu* frmMainMenu = nullptr;

QString KavoroHomePageUrl()
{
    return QStringLiteral("https://www.kavoro.ch");
}

QString CloudWebHostUrl()
{
    return QStringLiteral("https://cloud.kavoro.ch");
}

// Adds the customer code and the user name as query items and fully encodes them, so a space or an
// '&' in a value cannot break the query: a code "A B" becomes "customercode=A%20B". The query is
// appended to the login path of the cloud host.
QString CloudControlPanelUrl(const QString& customerCode, const QString& userName)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("customercode"), customerCode);
    query.addQueryItem(QStringLiteral("username"), userName);
    QUrl url(CloudWebHostUrl() + QStringLiteral("/Account/Login"));
    url.setQuery(query.query(QUrl::FullyEncoded));
    return url.toString(QUrl::FullyEncoded);
}

namespace {

// Classes whose window enables the Print action while it is the active tab.
const QStringList kPrintableClasses = {QStringLiteral("TfrmInvoices"), QStringLiteral("TfrmChargesInvoices"),
                                       QStringLiteral("TfrmPaymentReminders")};

// Name of the dynamic property that StateChangedMessage writes on a window and UpdateStatePanel
// reads back when that window's tab is current.
const char* const kRecordState = "RecordState";

// The toolbar, in order ("" is a separator; the history button ends it).
const char* const kToolBarActions[] = {
    "ActionStartTaskOneDay", "ActionStartTaskOneWeek", "ActionStartDeadlineOneDay", "",
    "ActionStartNewTask",    "ActionStartOpenTask",    "ActionStartNewInvoice",     "ActionStartOpenInvoice", "",
    "ActionStartNewMandate", "ActionStartOpenMandate", "ActionStartNewAddress",     "ActionStartOpenAddress", "",
};

// A status tip wins. Otherwise the text after the first '|' of the tool tip is used, or the whole
// tool tip when it has no bar: "Print|Prints the list" gives "Prints the list". A null widget
// gives an empty string.
QString LongHint(const QWidget* w)
{
    if (!w)
        return QString();
    if (!w->statusTip().isEmpty())
        return w->statusTip();
    const QString tip = w->toolTip();
    const qsizetype bar = tip.indexOf(u'|');
    return bar < 0 ? tip : tip.mid(bar + 1);
}

int PixelsPerInch(const QWidget* w)
{
    return FormPixelsPerInch(w);
}

// An exception of the program's Exception type goes to the dialog's overload for that type; any
// other std::exception goes to the generic overload.
void ShowError(const std::exception& e)
{
    if (auto* k = dynamic_cast<const Exception*>(&e))
        TZMPUserMsgDialog::HandleException(*k);
    else
        TZMPUserMsgDialog::HandleException(e);
}

} // namespace

// ---- creation ----

TfrmMainMenu::TfrmMainMenu(QWidget* parent) : QMainWindow(parent)
{
    // The global is set before any component is made, so it already points here while
    // CreateComponents and FormCreate run.
    frmMainMenu = this;
    SetApplicationMainForm(this);
    setObjectName(QStringLiteral("frmMainMenu"));
    setWindowTitle(QStringLiteral("ProductName"));
    resize(ScaleByPPI(1065, PixelsPerInch(this)), ScaleByPPI(666, PixelsPerInch(this)));
    // The order is required: FormCreate uses the actions, the status panels, the menu entries, the
    // history and the page control that CreateComponents makes.
    CreateComponents();
    FormCreate();
}

TfrmMainMenu::~TfrmMainMenu()
{
    // Set first, so the focus, visibility, caption, state and sheet-destroyed handlers that fire
    // while the windows close below do nothing. FormDestroy also disconnects the focus hint and
    // the preference subscription.
    FDestroying = true;
    FormDestroy();
    // The windows go before the lookup cache they use: tabs first, then the floating
    // windows, newest first, each running its own end-of-life steps.
    FClosingAll = true;
    // When a tab refuses to close, its page is deleted directly, so the count still drops and the
    // loop ends.
    while (PageControlMain->count() > 0)
        if (!PageControlMain->ClosePage(0))
            delete PageControlMain->widget(0);
    // Runs from the newest tracked window to the oldest, and only over live windows owned by the
    // main window that are of the program's base form class.
    for (auto it = FForms.rbegin(); it != FForms.rend(); ++it)
        if (it->Form && it->Owner == this)
            if (auto* k = qobject_cast<TfrmFormKavoro*>(it->Form.data()))
                k->Release();
    FForms.clear();
    if (ApplicationMainForm() == this)
        SetApplicationMainForm(nullptr);
    if (frmMainMenu == this)
        frmMainMenu = nullptr;
}

void TfrmMainMenu::CreateComponents()
{
    TResourceContainer* rc = ResourceContainer();
    // Each image list draws from the same main-button image collection at a square size; all three
    // use 32 pixels.
    auto makeList = [this, rc](const char* name, int size) {
        auto* l = new TZMPVirtualImageList(this);
        l->setObjectName(QString::fromLatin1(name));
        l->SetImageCollection(rc->imcIconMainButtons);
        l->SetSize(size, size);
        return l;
    };
    vilIconMainButtons = makeList("vilIconMainButtons", 32);
    vilIconMainButtonsDisabled = makeList("vilIconMainButtonsDisabled", 32);
    vilIconMainActions = makeList("vilIconMainActions", 32);

    // The actions must exist before BuildMainMenu and BuildToolBar, which look them up by name.
    CreateActions();

    // Status bar: 0 hint, 1 record state, 2 date, 3 customer code, 4 user code, 5 empty.
    StatusBar = new TZMPStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    setStatusBar(StatusBar);
    // Panel 0 is a normal widget with stretch 1, so it takes the free space on the left; panels 1
    // to 5 are permanent widgets on the right, which the status bar's temporary messages do not
    // cover.
    for (int i = 0; i < StatusPanelCount; ++i) {
        auto* l = new QLabel(StatusBar);
        l->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        // Panels 2, 3 and 4 hold the date, the customer code and the user code.
        if (i == 2 || i == 3 || i == 4)
            l->setAlignment(Qt::AlignCenter);
        if (i > 0)
            l->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        FPanels[i] = l;
        if (i == 0) {
            l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred); // a long hint is cut, not widened
            StatusBar->addWidget(l, 1);
        }
        else
            StatusBar->addPermanentWidget(l);
    }
    // Lets eventFilter run StatusBarResize each time the status bar changes size.
    StatusBar->installEventFilter(this);

    ZMPActionMainMenuBar = menuBar();
    ZMPActionMainMenuBar->setObjectName(QStringLiteral("ZMPActionMainMenuBar"));
    ZMPActionMainMenuBar->setAccessibleName(QStringLiteral("Menu principal"));
    // Also sets mnuWindows, which RebuildWindowList fills with the open tabs.
    BuildMainMenu();

    ZMPPopupActionBarHistory = new QMenu(this);
    ZMPPopupActionBarHistory->setObjectName(QStringLiteral("ZMPPopupActionBarHistory"));
    // The history needs both the manager and its pop-up menu, and it must exist before FormCreate
    // calls LoadLastActions.
    FHistory = std::make_unique<TActionHistory>(ZMPActionManager, ZMPPopupActionBarHistory);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("pnlClient"));
    // SetToolbarPosition later switches this layout's direction to move the toolbar between the
    // left edge and the top.
    FClientLayout = new QBoxLayout(QBoxLayout::LeftToRight, client);
    FClientLayout->setContentsMargins(0, 0, 0, 0);
    FClientLayout->setSpacing(0);

    pnlToolBar = new TZMPPanel(client);
    pnlToolBar->setObjectName(QStringLiteral("pnlToolBar"));
    auto* toolLayout = new QVBoxLayout(pnlToolBar);
    toolLayout->setContentsMargins(5, 5, 5, 5);
    ToolBarMenu = new TZMPToolBar(pnlToolBar);
    ToolBarMenu->setObjectName(QStringLiteral("ToolBarMenu"));
    ToolBarMenu->setOrientation(Qt::Vertical);
    ToolBarMenu->setMovable(false);
    ToolBarMenu->setFloatable(false);
    ToolBarMenu->setContentsMargins(0, 0, 0, 0);
    ToolBarMenu->setIconSize(QSize(28, 28));
    ToolBarMenu->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolLayout->addWidget(ToolBarMenu);
    BuildToolBar();

    PageControlMain = new TZMPClosablePageControl(client);
    PageControlMain->setObjectName(QStringLiteral("PageControlMain"));
    PageControlMain->tabBar()->setExpanding(false);
    PageControlMain->OnChange = [this](QObject* sender) { PageControlMainChange(sender); };
    PageControlMain->OnDockChange = [this](QObject* sender) { PageControlMainDockChange(sender); };
    PageControlMain->OnClosing = [this](QObject* sender, int index, bool& canClose) {
        PageControlMainClosing(sender, index, canClose);
    };

    FClientLayout->addWidget(pnlToolBar);
    FClientLayout->addWidget(PageControlMain, 1);
    // The fixed width fits the left position that FormCreate records as the start state, so
    // SetToolbarPosition changes the layout only when the preference is the top.
    const int bar = ScaleByPPI(52, PixelsPerInch(this));
    pnlToolBar->setFixedWidth(bar);
    setCentralWidget(client);
}

void TfrmMainMenu::CreateActions()
{
    ZMPActionManager = new TMainActionManager(this);
    ZMPActionManager->setObjectName(QStringLiteral("ZMPActionManager"));
    ZMPActionManager->CreateTableActions();
    // Every execution first passes ZMPActionManagerExecute, which records it in the history.
    // RunStartWindows empties this callback for a while so the start windows are not recorded.
    ZMPActionManager->OnExecute = [this](TZMPAction* action, bool& handled) { ZMPActionManagerExecute(action, handled); };

    for (TZMPAction* a : ZMPActionManager->Actions()) {
        const TMainActionDef* d = TMainActionManager::Definition(a->objectName());
        // Links the action to the index of its named image in the collection; an empty Image name
        // links nothing.
        if (d && *d->Image)
            vilIconMainActions->LinkAction(a, vilIconMainActions->ImageCollection()->IndexOf(QLatin1String(d->Image)));
        // Actions that open a window by class all share RunFormAction, which reads the action's
        // table entry at run time. Actions of the Own kind get their handlers from the handle
        // calls below.
        if (d && d->Run != TMainActionRun::Own)
            ZMPActionManager->SetHandler(a, [this, a](QObject*) { RunFormAction(a); });
        addAction(a); // shortcuts work wherever the focus is in the main window
    }

    // Wraps a handler that takes no arguments. SetHandler replaces any earlier handler, including
    // one set in the loop above.
    auto handle = [this](const char* name, std::function<void()> f) {
        ZMPActionManager->SetHandler(Action(QLatin1String(name)), [f = std::move(f)](QObject*) { f(); });
    };
    // Closes only the current tab; with no tab open it does nothing.
    handle("ActionStartClose", [this] {
        if (PageControlMain->count() > 0)
            PageControlMain->ClosePage(PageControlMain->currentIndex());
    });
    handle("ActionStartExit", [this] { close(); });
    // Wraps around: with 3 tabs and tab 2 current, (2 + 1) % 3 selects tab 0.
    handle("ActionStartNextWindow", [this] {
        const int n = PageControlMain->count();
        if (n > 0)
            PageControlMain->SetActivePageIndex((PageControlMain->currentIndex() + 1) % n);
    });
    // Adding n keeps the value from going negative: with 3 tabs and tab 0 current, (0 - 1 + 3) % 3
    // selects tab 2.
    handle("ActionStartPreviousWindow", [this] {
        const int n = PageControlMain->count();
        if (n > 0)
            PageControlMain->SetActivePageIndex((PageControlMain->currentIndex() - 1 + n) % n);
    });
    // Prints only when the active docked window is one of the printable classes and implements
    // IPrintData; the search stops at the first class that matches, whether or not it printed.
    handle("ActionStartPrint", [this] {
        QWidget* form = FActiveDockForm;
        for (const QString& cls : kPrintableClasses)
            if (FormIsA(form, cls)) {
                if (auto* p = dynamic_cast<IPrintData*>(form))
                    p->PrintData();
                return;
            }
    });
    // The wait cursor is restored on both the normal path and the exception path, and the
    // exception is then passed on. With no lookup cache nothing is refreshed.
    handle("ActionRefreshLookupData", [] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            if (DMLookupData)
                DMLookupData->RefreshAll();
        } catch (...) {
            QApplication::restoreOverrideCursor();
            throw;
        }
        QApplication::restoreOverrideCursor();
    });
    handle("ActionStartHelp", [] { TZMPHtmlHelp::ShowHelp(); });
    handle("ActionStartKavoroHomePage", [this] { OpenWebPage(KavoroHomePageUrl()); });
    // The URL is built at each execution from the current customer code and user name.
    handle("ActionStartCloudControlPanel",
           [this] { OpenWebPage(CloudControlPanelUrl(ParamSys().CustomerCode(), User().Username())); });
    handle("ActionStartCloudPrivacy", [this] { OpenWebPage(CloudWebHostUrl() + QStringLiteral("/privacy")); });
    // The first call only finds or creates the window (sfFind), so it receives the action manager
    // before the second call shows it.
    handle("ActionStartProfiles", [this] {
        QWidget* form = ShowForm(QStringLiteral("TfrmProfiles"), sfFind);
        if (auto* user = dynamic_cast<IMainMenuActionList*>(form))
            user->SetMainMenuActionList(ZMPActionManager);
        ShowForm(QStringLiteral("TfrmProfiles"), sfShow);
    });
    // The SU mode has to be set before the modal show, because that call does not return until the
    // dialog is closed.
    handle("ActionStartNewPassword", [this] {
        QWidget* form = ShowForm(QStringLiteral("TfrmNewPassword"), sfFind);
        if (auto* dlg = qobject_cast<TfrmNewPassword*>(form))
            dlg->SetSUMode(User().IsSUConnection());
        ShowForm(QStringLiteral("TfrmNewPassword"), sfModal);
    });
    handle("ActionStartWelcome", [this] {
        QWidget* form = ShowForm(QStringLiteral("TfrmWelcome"), sfShow);
        if (auto* user = dynamic_cast<IMainMenuActionList*>(form))
            user->SetMainMenuActionList(ZMPActionManager);
    });
}

TZMPAction* TfrmMainMenu::Action(const QString& name) const
{
    return ZMPActionManager->Action(name);
}

// Each top-level node becomes a menu of the bar, named "mnu" plus its caption without '&':
// "F&enêtres" gives "mnuFenêtres", which is also kept as mnuWindows. FMenu mirrors the tree so
// HideEmptyMenuHeaders can walk it later.
void TfrmMainMenu::BuildMainMenu()
{
    const std::vector<TMainMenuNode>& layout = MainMenuLayout();
    FMenu.clear();
    for (const TMainMenuNode& node : layout) {
        TMenuEntry entry;
        entry.Caption = node.Caption;
        QMenu* menu = ZMPActionMainMenuBar->addMenu(node.Caption);
        menu->setObjectName(QStringLiteral("mnu") + QString(node.Caption).remove(u'&'));
        entry.Item = menu->menuAction();
        BuildMenuEntries(menu, node.Items, entry.Items);
        if (node.Caption == QStringLiteral("F&enêtres"))
            mnuWindows = menu;
        FMenu.push_back(std::move(entry));
    }
}

// A node with children becomes a sub-menu, built recursively; "-" becomes a separator; a node
// whose action is found becomes an item bound to it; anything else, including an unknown action
// name, becomes a plain placeholder item.
void TfrmMainMenu::BuildMenuEntries(QMenu* menu, const std::vector<TMainMenuNode>& nodes, std::vector<TMenuEntry>& entries)
{
    for (const TMainMenuNode& node : nodes) {
        TMenuEntry entry;
        entry.Caption = node.Caption;
        if (!node.Items.empty()) {
            QMenu* sub = menu->addMenu(node.Caption);
            entry.Item = sub->menuAction();
            BuildMenuEntries(sub, node.Items, entry.Items);
        } else if (node.Caption == QLatin1String("-")) {
            entry.Item = menu->addSeparator();
        } else if (TZMPAction* source = node.Action.isEmpty() ? nullptr : Action(node.Action)) {
            // The item shows its own caption (with its own accelerator) and follows the
            // action's state; choosing it runs the action.
            QString caption = node.Caption;
            // The text after a tab character is drawn in the menu's shortcut column. The item
            // itself gets no shortcut, so the key stays bound only to the action added to the
            // window.
            if (!source->shortcut().isEmpty())
                caption += u'\t' + source->shortcut().toString(QKeySequence::NativeText);
            auto* item = menu->addAction(caption);
            item->setObjectName(QStringLiteral("mi") + node.Action);
            entry.Item = item;
            entry.Action = source;
            // The item copies the action's enabled state, visibility, icon and tips, and
            // QAction::changed keeps it in step when rights or ApplyAvailableWindowClasses change
            // the action. HideEmptyMenuHeaders reads the item's visibility, not the action's.
            auto sync = [item, source] {
                item->setEnabled(source->isEnabled());
                item->setVisible(source->isVisible());
                item->setIcon(source->icon());
                item->setStatusTip(source->statusTip());
                item->setToolTip(source->toolTip());
            };
            sync();
            connect(source, &QAction::changed, item, sync);
            connect(item, &QAction::triggered, source, [source] { source->Execute(); });
        } else {
            entry.Item = menu->addAction(node.Caption); // placeholder of a menu filled later
        }
        entries.push_back(std::move(entry));
    }
}

// An empty name adds a separator. Each button is 40 by 40 and is named "but" plus the action name
// after its first 11 characters: "ActionStartNewTask" gives "butNewTask".
void TfrmMainMenu::BuildToolBar()
{
    for (const char* name : kToolBarActions) {
        if (!*name) {
            ToolBarMenu->addSeparator();
            continue;
        }
        TZMPAction* a = Action(QLatin1String(name));
        ToolBarMenu->addAction(a);
        if (QWidget* b = ToolBarMenu->widgetForAction(a)) {
            b->setFixedSize(40, 40);
            b->setObjectName(QStringLiteral("but") + QLatin1String(name).mid(11));
        }
    }
    // The history button comes after every action. InstantPopup opens its menu on any click, and
    // the style sheet hides the menu arrow.
    butHistory = new QToolButton(ToolBarMenu);
    butHistory->setObjectName(QStringLiteral("butHistory"));
    butHistory->setText(QStringLiteral("Historique"));
    butHistory->setToolTip(QStringLiteral("Dernières actions effectuée"));
    butHistory->setStatusTip(QStringLiteral("Dernières actions effectuée"));
    butHistory->setIcon(vilIconMainButtons->Icon(QStringLiteral("history")));
    butHistory->setIconSize(QSize(28, 28));
    butHistory->setFixedSize(40, 40);
    butHistory->setPopupMode(QToolButton::InstantPopup);
    butHistory->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    ToolBarMenu->addWidget(butHistory);
}

// A separator stays only between two groups that each show a button.
void TfrmMainMenu::UpdateToolBarSeparators()
{
    // Every separator is hidden first and becomes pending only after some visible button; the next
    // visible button shows the pending separator. For A, separator, B hidden, separator, C, only
    // the second separator is shown; a separator with no visible button after it stays hidden.
    const QList<QAction*> items = ToolBarMenu->actions();
    QAction* pending = nullptr;
    bool anyBefore = false;
    for (QAction* a : items) {
        if (a->isSeparator()) {
            a->setVisible(false);
            if (anyBefore)
                pending = a;
            continue;
        }
        if (a->isVisible()) {
            if (pending)
                pending->setVisible(true);
            pending = nullptr;
            anyBefore = true;
        }
    }
}

// The actions of window classes that no unit registered stay hidden: their windows are
// not part of this program yet.
void TfrmMainMenu::ApplyAvailableWindowClasses()
{
    for (TZMPAction* a : ZMPActionManager->Actions()) {
        const TMainActionDef* d = TMainActionManager::Definition(a->objectName());
        // Only actions that name a window class are touched: such an action is visible exactly
        // when that class is registered. Actions with handlers of their own keep their visibility.
        if (d && *d->FormClass)
            a->setVisible(FormRegistry().IsRegistered(QLatin1String(d->FormClass)));
    }
}

void TfrmMainMenu::FormCreate()
{
    // 1, 2
    FActiveDockForm = nullptr;
    // Cleared here so the first showEvent runs FormShow once.
    FFormShowed = false;
    // Matches the layout that CreateComponents built, so step 10 changes the layout only for the
    // top position.
    FToolbarPosition = tpLeft;
    // 3. The hint of the active control in panel 0.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // Skipped while the window is being destroyed, because focus keeps moving as the windows
        // close.
        if (now && !FDestroying)
            SetStatusPanel(0, LongHint(now));
    });
    // 4. Caption.
    QString caption = ApplicationTitle();
    if (User().IsSUConnection())
        caption += QStringLiteral(" - ") + QStringLiteral("Mode SU");
    setWindowTitle(caption);
    // 5. Visible actions.
    ApplyAvailableWindowClasses();
    // These three settings come after ApplyAvailableWindowClasses and override it for their
    // actions.
    Action(QStringLiteral("ActionStartNewPassword"))->setVisible(true);
    Action(QStringLiteral("ActionStartCloudPrivacy"))->setVisible(true);
    Action(QStringLiteral("ActionStartCloudControlPanel"))->setVisible(false);
    // 6. The lookup cache lives as long as the main window.
    auto* lookup = new TDMLookupData(this);
    lookup->setObjectName(QStringLiteral("DMLookupData"));
    lookup->SetConnection(ConnectionManager()->ADOConnection());
    lookup->SetEmployeeNr(User().Nr());
    DMLookupData = lookup;
    // The reader uses the lookup cache while it exists and falls back to the connection manager
    // otherwise. FormDestroy clears the reader.
    SetNewPasswordParameterReader([](const QString& name, int type) {
        return DMLookupData ? DMLookupData->GetSystemParameter(name, Variant::Null(), TSystemParameterType(type))
                            : ConnectionManager()->GetSysParamValue(name, Variant::Null(), type);
    });
    // 7. Status panels.
    SetStatusPanel(1, QString());
    // The program's short date format (Swiss French), whatever the desktop's locale.
    SetStatusPanel(2, QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
    SetStatusPanel(3, User().CustomerCode());
    SetStatusPanel(4, User().Code());
    SetStatusPanel(5, QString());
    // 8. Rights, history, empty menus. (The tenant's custom-report menu is not built here:
    // its placeholder keeps the menu "&Listes personnalisées" hidden.)
    UpdateActionsByRights();
    LoadLastActions();
    for (TMenuEntry& e : FMenu)
        HideEmptyMenuHeaders(e);
    UpdateToolBarSeparators();
    // 9. Preference changes.
    FParamSysSubscription = TMessageManager::DefaultManager().SubscribeToMessage<TParamSysChangedMessage>(
        [this](const void*, const TParamSysChangedMessage& m) { ParamSysChanged(m.Value()); });
    // 10.
    SetToolbarPosition(ParamSys().ToolBarPosition());
    // 11.
    if (ParamSys().StartMode() == smFirstTime || ParamSys().StartMode() == smUpdate)
        ParamSys().SetShowWelcome(true);
    // The window actions start in the state of an empty page control.
    PageControlMainDockChange(PageControlMain);
}

// Returns whether the entry counts as content of its menu. A separator keeps its own
// visibility but is no content: a menu left with separators only is hidden too.
bool TfrmMainMenu::HideEmptyMenuHeaders(TMenuEntry& entry)
{
    // Works from the leaves up. A header (a menu, a sub-menu or a placeholder) is visible only
    // when one of its children counts as content, so a childless placeholder is hidden. An item
    // bound to an action keeps its own visibility.
    bool anyChildVisible = false;
    for (TMenuEntry& child : entry.Items)
        anyChildVisible = HideEmptyMenuHeaders(child) || anyChildVisible;
    const bool separator = entry.Caption == QLatin1String("-");
    const bool header = !entry.Action && !separator;
    const bool visible = header ? anyChildVisible : (entry.Item->isVisible() || anyChildVisible);
    entry.Item->setVisible(visible);
    return visible && !separator;
}

// Each action is enabled when its table Tag is 1 or when the user has access under the action's
// name.
void TfrmMainMenu::UpdateActionsByRights()
{
    ::UpdateActionsByRights(*ZMPActionManager, [](const QString& name) { return User().HasAccess(name); });
}

void TfrmMainMenu::LoadLastActions()
{
    FHistory->Load(ZMPReg());
}

void TfrmMainMenu::SaveLastActions()
{
    FHistory->Save(ZMPReg());
}

// The action is recorded first; handled stays false so the action's own handler still runs
// afterwards. TActionHistory::Add decides which actions are recorded at all.
void TfrmMainMenu::ZMPActionManagerExecute(TZMPAction* action, bool& handled)
{
    FHistory->Add(action);
    handled = false;
}

// ---- showing ----

void TfrmMainMenu::showEvent(QShowEvent* event)
{
    // Only the first show of the window runs FormShow.
    QMainWindow::showEvent(event);
    if (!FFormShowed)
        FormShow();
}

void TfrmMainMenu::FormShow()
{
    if (FFormShowed)
        return;
    FFormShowed = true; // set first: a start window that shows a dialog must not start them again
    RunStartWindows();
    ZMPReg().ReadRegFormPlacement(this, false);
    // Panels 1 to 4 are fitted to their texts, panel 5 is given no width, and StatusBarResize then
    // gives panel 0 what is left.
    for (int i = 1; i <= 4; ++i)
        FitStatusPanel(i);
    FPanels[5]->setFixedWidth(0);
    StatusBarResize();
}

// The manager's OnExecute is moved out and put back on both the normal and the exception path, so
// the start windows never enter the history.
void TfrmMainMenu::RunStartWindows()
{
    // The start windows do not enter the history.
    auto onExecute = std::move(ZMPActionManager->OnExecute);
    ZMPActionManager->OnExecute = nullptr;
    auto run = [this](const char* name) {
        // A start window whose class this program does not have, or that the user has no
        // right to, is simply not opened.
        TZMPAction* a = Action(QLatin1String(name));
        if (a && a->isVisible())
            a->Execute();
    };
    try {
        TZMPAction* welcome = Action(QStringLiteral("ActionStartWelcome"));
        // The welcome window also needs the action to be enabled by the user's rights and an
        // internet connection.
        if (ParamSys().ShowWelcome() && welcome->Enabled() && welcome->isVisible() && IsInternetConnected())
            run("ActionStartWelcome");
        if (ParamSys().ShowTaskOneDay())
            run("ActionStartTaskOneDay");
        if (ParamSys().ShowTaskOneWeek())
            run("ActionStartTaskOneWeek");
        if (ParamSys().ShowDeadlineOneDay())
            run("ActionStartDeadlineOneDay");
    } catch (...) {
        ZMPActionManager->OnExecute = std::move(onExecute);
        throw;
    }
    ZMPActionManager->OnExecute = std::move(onExecute);
    // Each docked start window selects its own tab, which leaves the last one current; this goes
    // back to the first tab.
    if (PageControlMain->count() > 0)
        PageControlMain->SetActivePageIndex(0);
}

// Does nothing for Own actions or when the entry has no class. For NewRecord, forceNew skips any
// open window of the class, and the new window is prepared by the registry before being shown; the
// QPointer becomes null if the window is destroyed meanwhile, and then nothing is shown.
void TfrmMainMenu::RunFormAction(TZMPAction* action)
{
    const TMainActionDef* d = TMainActionManager::Definition(action->objectName());
    if (!d || !*d->FormClass)
        return;
    const QString cls = QLatin1String(d->FormClass);
    switch (d->Run) {
    case TMainActionRun::Show:
        ShowForm(cls, sfShow);
        break;
    case TMainActionRun::Modal:
        ShowForm(cls, sfModal);
        break;
    case TMainActionRun::NewRecord: {
        QPointer<QWidget> form = ShowForm(cls, sfFind, true);
        FormRegistry().NewRecord(cls, form);
        if (form) {
            form->show();
            if (auto* k = qobject_cast<TfrmFormKavoro*>(form.data()))
                k->BringToFront();
        }
        break;
    }
    case TMainActionRun::Own:
        break;
    }
}

// With sfFind the window is found or created but not shown. forceNew skips the search. A created
// window is tracked by RememberForm. The wait cursor is restored on every path. Returns null when
// neither the search nor the registry gives a window.
QWidget* TfrmMainMenu::ShowForm(const QString& formClass, int mode, bool forceNew)
{
    QPointer<QWidget> form;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        if (!forceNew)
            form = FindForm(formClass);
        if (!form) {
            form = FormRegistry().CreateForm(formClass, this);
            RememberForm(form);
        }
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
    if (!form)
        return nullptr;

    if (mode == sfShow) {
        // A minimized window is restored instead of only being shown.
        if (form->isMinimized())
            form->showNormal();
        else
            form->show();
        if (auto* k = qobject_cast<TfrmFormKavoro*>(form.data()))
            k->BringToFront();
        else if (form) {
            form->raise();
            form->activateWindow();
        }
    } else if (mode == sfModal) {
        // A window shown modally is never docked; one already on a tab leaves it first.
        if (TZMPPageControl::HostDockSite(form))
            PageControlMain->UndockWindow(form);
        // A QDialog runs its own exec. Any other window is made application-modal and waits in a
        // local loop that ends when the window is destroyed, or when eventFilter sees it hidden or
        // closed through the "kvModalLoop" property. The cleanup after the loop runs only if the
        // window still exists.
        if (auto* dialog = qobject_cast<QDialog*>(form.data())) {
            dialog->exec();
        } else {
            form->setWindowModality(Qt::ApplicationModal);
            QEventLoop loop;
            form->installEventFilter(this);
            connect(form, &QObject::destroyed, &loop, &QEventLoop::quit);
            form->setProperty("kvModalLoop", QVariant::fromValue<QObject*>(&loop));
            form->show();
            loop.exec();
            if (form) {
                form->setProperty("kvModalLoop", QVariant());
                form->removeEventFilter(this);
                form->setWindowModality(Qt::NonModal);
            }
        }
    }
    return form;
}

// FForms is in creation order, so this returns the oldest live window of the class owned by the
// main window.
QWidget* TfrmMainMenu::FindForm(const QString& formClass) const
{
    for (const TKnownForm& k : FForms)
        if (k.Form && k.Owner == this && FormIsA(k.Form, formClass))
            return k.Form;
    return nullptr;
}

// All live tracked windows, whatever their owner, in creation order.
QList<QWidget*> TfrmMainMenu::Forms() const
{
    QList<QWidget*> list;
    for (const TKnownForm& k : FForms)
        if (k.Form)
            list << k.Form;
    return list;
}

void TfrmMainMenu::RememberForm(QWidget* form)
{
    // Null, the main window itself and a window already tracked are ignored, so each window
    // appears once.
    if (!form || form == this)
        return;
    for (const TKnownForm& k : FForms)
        if (k.Form == form)
            return;
    // The owner is the parent the window was made with; a window that is already on one of
    // our tabs was made by us.
    QObject* owner = TZMPPageControl::DockedSheet(form) ? static_cast<QObject*>(this) : form->parent();
    FForms.push_back({form, owner});
}

void TfrmMainMenu::ForgetForm(QWidget* form)
{
    // Also drops every entry whose window has already been destroyed.
    FForms.erase(std::remove_if(FForms.begin(), FForms.end(),
                                [form](const TKnownForm& k) { return k.Form.isNull() || k.Form == form; }),
                 FForms.end());
}

// ---- window messages ----

bool TfrmMainMenu::event(QEvent* event)
{
    // Every event type from WM_FORM_CREATED to WM_FORM_STATE_CHANGED is read as a
    // TFormMessageEvent and consumed; WParam carries the window and LParam its visibility or
    // record state. Only ForgetForm still runs while the window is being destroyed.
    const int type = int(event->type());
    if (type >= WM_FORM_CREATED && type <= WM_FORM_STATE_CHANGED) {
        auto* m = static_cast<TFormMessageEvent*>(event);
        switch (type) {
        case WM_FORM_CREATED:
            if (!FDestroying)
                RememberForm(m->WParam);
            break;
        case WM_FORM_DESTROYED:
            ForgetForm(m->WParam);
            break;
        case WM_FORM_VISIBLE_CHANGED:
            if (!FDestroying)
                DockFormMessage(m->WParam, m->LParam == 1);
            break;
        case WM_FORM_CAPTION_CHANGED:
            if (!FDestroying)
                CaptionChangedMessage(m->WParam);
            break;
        case WM_FORM_STATE_CHANGED:
            if (!FDestroying)
                StateChangedMessage(m->WParam, m->LParam);
            break;
        }
        return true;
    }
    return QMainWindow::event(event);
}

void TfrmMainMenu::DockFormMessage(QWidget* form, bool visible)
{
    // Acts only when a window becomes visible and is a dockable, non-modal window of the program's
    // base form class that is not already on the main tabs.
    if (!visible || !form)
        return;
    auto* k = qobject_cast<TfrmFormKavoro*>(form);
    if (!k || !k->Dockable() || k->isModal() || k->windowModality() != Qt::NonModal)
        return;
    if (k->HostDockSite() == PageControlMain)
        return;
    // Tracked before docking, so its owner is taken from its parent rather than from the tab.
    RememberForm(k);
    k->ManualDock(PageControlMain);
    TTabSheet* sheet = TZMPPageControl::DockedSheet(k);
    if (!sheet)
        return;
    // Freeing the page (closing the tab) changes the tabs as much as docking does.
    connect(sheet, &QObject::destroyed, this, [this] {
        if (!FDestroying)
            PageControlMainDockChange(PageControlMain);
    });
    const int index = PageControlMain->indexOf(sheet);
    // The tool tip repeats the tab text, so a caption cut short on the tab can still be read.
    PageControlMain->setTabToolTip(index, PageControlMain->tabText(index));
    PageControlMain->SelectPage(sheet);
}

void TfrmMainMenu::CaptionChangedMessage(QWidget* form)
{
    TTabSheet* sheet = TZMPPageControl::DockedSheet(form);
    if (!sheet || sheet->PageControl() != PageControlMain)
        return;
    const int index = PageControlMain->indexOf(sheet);
    PageControlMain->setTabText(index, form->windowTitle());
    PageControlMain->setTabToolTip(index, PageControlMain->tabText(index));
    // Window-list items store the tab index, so the item for this tab is renamed with it.
    for (QAction* item : FWindowListItems)
        if (item->data().toInt() == index)
            item->setText(form->windowTitle());
}

void TfrmMainMenu::StateChangedMessage(QWidget* form, qintptr state)
{
    // The state is kept on the window, so it can be shown again whenever this tab becomes current
    // later.
    if (form)
        form->setProperty(kRecordState, int(state));
    UpdateStatePanel();
}

// ---- tabs ----

void TfrmMainMenu::PageControlMainChange(QObject*)
{
    UpdateActiveDockForm();
}

// The window that was active has its action list suspended and the newly current one is set to
// normal, so only the visible tab's actions respond. With no tab open the form is null.
void TfrmMainMenu::UpdateActiveDockForm()
{
    if (auto* old = dynamic_cast<IManageActions*>(FActiveDockForm.data()))
        old->SetActionListState(TActionListState::asSuspended);
    QWidget* form = nullptr;
    if (auto* sheet = qobject_cast<TTabSheet*>(PageControlMain->currentWidget()))
        form = sheet->DockedWindow();
    FActiveDockForm = form;
    bool printable = false;
    for (const QString& cls : kPrintableClasses)
        printable = printable || FormIsA(form, cls);
    Action(QStringLiteral("ActionStartPrint"))->SetEnabled(printable);
    if (auto* now = dynamic_cast<IManageActions*>(form))
        now->SetActionListState(TActionListState::asNormal);
    UpdateStatePanel();
}

void TfrmMainMenu::PageControlMainDockChange(QObject*)
{
    // A window that has left the page control stops being the active one before the new state is
    // computed.
    if (FActiveDockForm && TZMPPageControl::HostDockSite(FActiveDockForm) != PageControlMain)
        PageControlMainUnDock(FActiveDockForm);
    UpdateStatePanel();
    RebuildWindowList();
    const int n = PageControlMain->count();
    // For example, with one tab Close is enabled while Next Window and Previous Window are
    // disabled.
    Action(QStringLiteral("ActionStartNextWindow"))->SetEnabled(n >= 2);
    Action(QStringLiteral("ActionStartPreviousWindow"))->SetEnabled(n >= 2);
    Action(QStringLiteral("ActionStartClose"))->SetEnabled(n >= 1);
    UpdateActiveDockForm();
}

void TfrmMainMenu::PageControlMainUnDock(QWidget* window)
{
    if (window == FActiveDockForm)
        FActiveDockForm = nullptr;
}

void TfrmMainMenu::PageControlMainClosing(QObject*, int index, bool& canClose)
{
    auto* sheet = qobject_cast<TTabSheet*>(PageControlMain->widget(index));
    QWidget* form = sheet ? sheet->DockedWindow() : nullptr;
    // Otherwise canClose follows the window's own close query, unless the whole program is
    // closing.
    if (!form)
        return; // a tab without a window may always close
    // During the program's close every window has already agreed.
    canClose = FClosingAll || ::FormCloseQuery(form);
}

// The first two items of the window menu, which come from the menu layout, are kept; every later
// item is removed and deleted. A separator and one item per tab follow, each holding its tab
// index: 3 tabs give items for indexes 0, 1 and 2.
void TfrmMainMenu::RebuildWindowList()
{
    if (!mnuWindows)
        return;
    const QList<QAction*> items = mnuWindows->actions();
    for (int i = 2; i < items.size(); ++i) {
        mnuWindows->removeAction(items[i]);
        delete items[i];
    }
    FWindowListItems.clear();
    const int n = PageControlMain->count();
    if (n == 0)
        return;
    mnuWindows->addSeparator();
    for (int i = 0; i < n; ++i) {
        auto* item = new QAction(PageControlMain->tabText(i), mnuWindows);
        item->setData(i);
        connect(item, &QAction::triggered, this, [this, i] {
            // Checked when triggered, because tabs may have closed since the list was built.
            if (i < PageControlMain->count())
                PageControlMain->SetActivePageIndex(i);
        });
        mnuWindows->addAction(item);
        FWindowListItems << item;
    }
}

QList<QAction*> TfrmMainMenu::WindowListItems() const
{
    return FWindowListItems;
}

// ---- status bar ----

void TfrmMainMenu::SetStatusPanel(int index, const QString& text)
{
    FPanels[index]->setText(text);
}

QString TfrmMainMenu::StatusPanelText(int index) const
{
    return FPanels[index]->text();
}

int TfrmMainMenu::StatusPanelWidth(int index) const
{
    // A fixed width is reported when one is set; otherwise the current width.
    return FPanels[index]->maximumWidth() == QWIDGETSIZE_MAX ? FPanels[index]->width() : FPanels[index]->maximumWidth();
}

void TfrmMainMenu::FitStatusPanel(int index)
{
    QLabel* l = FPanels[index];
    // The width is the text's width plus a margin of 20 pixels scaled to the window's pixels per
    // inch.
    l->setFixedWidth(l->fontMetrics().horizontalAdvance(l->text()) + ScaleByPPI(20, PixelsPerInch(this)));
}

// 1 shows "Affichage", 2 "Edition", 3 "Insertion", and any other value "Inactif". A window with no
// state property leaves the panel empty, unless its class is TfrmFormStatus: its missing value
// reads as 0 and shows "Inactif".
void TfrmMainMenu::UpdateStatePanel()
{
    QString text;
    QWidget* form = nullptr;
    if (auto* sheet = qobject_cast<TTabSheet*>(PageControlMain->currentWidget()))
        form = sheet->DockedWindow();
    if (form) {
        const QVariant state = form->property(kRecordState);
        if (state.isValid() || FormIsA(form, QStringLiteral("TfrmFormStatus"))) {
            switch (state.toInt()) {
            case 1: text = QStringLiteral("Affichage"); break;
            case 2: text = QStringLiteral("Edition"); break;
            case 3: text = QStringLiteral("Insertion"); break;
            default: text = QStringLiteral("Inactif"); break;
            }
        }
    }
    SetStatusPanel(1, text);
    FitStatusPanel(1);
    StatusBarResize();
}

void TfrmMainMenu::StatusBarResize()
{
    if (!StatusBar)
        return;
    // Panel 0 takes what the other panels and the size grip leave.
    const QMargins m = StatusBar->contentsMargins();
    const int between = StatusBar->layout() ? qMax(0, StatusBar->layout()->spacing()) : 0;
    // The five spacings lie between the six panels, and the bar's height stands for the size grip.
    // Example: bar 800, no margins or spacing, height 20, panels 1 to 4 of 100, 80, 90 and 70 give
    // panel 0 at most 440.
    int width = StatusBar->width() - m.left() - m.right() - 5 * between - StatusBar->height();
    for (int i = 1; i <= 4; ++i)
        width -= FPanels[i]->width();
    // An upper bound only: the panel never makes the window wider than it is.
    FPanels[0]->setMinimumWidth(0);
    FPanels[0]->setMaximumWidth(qMax(0, width));
}

// A resize of the status bar refits panel 0. A Hide or Close event on any watched object carrying
// a "kvModalLoop" property ends that modal loop. The event is always passed on.
bool TfrmMainMenu::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == StatusBar && event->type() == QEvent::Resize)
        StatusBarResize();
    else if (event->type() == QEvent::Hide || event->type() == QEvent::Close) {
        // The end of a window shown modally by ShowForm that is not a dialog.
        if (auto* loop = qobject_cast<QEventLoop*>(watched->property("kvModalLoop").value<QObject*>()))
            loop->quit();
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- toolbar, styles, preferences ----

void TfrmMainMenu::SetToolbarPosition(TToolbarPosition value)
{
    // Nothing happens when the position is unchanged. The top position fixes the bar's height and
    // frees its width; any other value is treated as the left position, with the bar's width
    // fixed.
    if (value == FToolbarPosition)
        return;
    const int size = ScaleByPPI(52, PixelsPerInch(this));
    if (value == tpTop) {
        FClientLayout->setDirection(QBoxLayout::TopToBottom);
        ToolBarMenu->setOrientation(Qt::Horizontal);
        pnlToolBar->setMinimumWidth(0);
        pnlToolBar->setMaximumWidth(QWIDGETSIZE_MAX);
        pnlToolBar->setFixedHeight(size);
    } else {
        FClientLayout->setDirection(QBoxLayout::LeftToRight);
        ToolBarMenu->setOrientation(Qt::Vertical);
        pnlToolBar->setMinimumHeight(0);
        pnlToolBar->setMaximumHeight(QWIDGETSIZE_MAX);
        pnlToolBar->setFixedWidth(size);
    }
    FToolbarPosition = value == tpTop ? tpTop : tpLeft;
}

void TfrmMainMenu::ApplyDarkMode()
{
    // Does nothing until the style manager is set up; the help viewer then follows the manager's
    // resulting dark mode.
    if (!TZMPStyleManager::Initialized())
        return;
    TZMPStyleManager::SetDarkMode(ParamSys().DarkMode());
    TZMPHtmlHelp::DarkTheme = TZMPStyleManager::DarkMode();
}

void TfrmMainMenu::ParamSysChanged(TParamSysKey key)
{
    // Only the theme and toolbar-position preferences concern this window; other keys are ignored.
    if (key == pkUITheme)
        ApplyDarkMode();
    else if (key == pkToolBarPosition)
        SetToolbarPosition(ParamSys().ToolBarPosition());
}

void TfrmMainMenu::OpenWebPage(const QString& url)
{
    QDesktopServices::openUrl(QUrl(url));
}

void TfrmMainMenu::changeEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ActivationChange:
        // Activating the window sets the action lists of the main window and of the active tab's
        // window to normal, and deactivating suspends them, so their shortcuts do not fire while
        // another window is active.
        if (isActiveWindow())
            FormActivate();
        else
            FormDeactivate();
        break;
    case QEvent::StyleChange:
        ResourceContainer()->StyleChanged();
        break;
    case QEvent::ThemeChange:
        // The desktop switched between light and dark: follow it when the preference says so.
        if (TZMPStyleManager::Initialized()) {
            ParamSys().ResetWindowsTheme();
            ApplyDarkMode();
        }
        break;
    default:
        break;
    }
    QMainWindow::changeEvent(event);
}

void TfrmMainMenu::FormActivate()
{
    SetActionListState(TActionListState::asNormal);
}

void TfrmMainMenu::FormDeactivate()
{
    SetActionListState(TActionListState::asSuspended);
}

// The manager and the active docked window, if it implements IManageActions, receive the same
// state.
void TfrmMainMenu::SetActionListState(TActionListState state)
{
    ZMPActionManager->SetState(state);
    if (auto* manage = dynamic_cast<IManageActions*>(FActiveDockForm.data()))
        manage->SetActionListState(state);
}

// ---- closing ----

void TfrmMainMenu::closeEvent(QCloseEvent* event)
{
    // An exception while asking is shown to the user and keeps the window open. FormClose runs and
    // MainFormClosed is emitted only when the close is accepted.
    bool canClose = false;
    try {
        canClose = FormCloseQuery();
    } catch (const std::exception& e) {
        ShowError(e);
        canClose = false;
    }
    if (!canClose) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
    QMainWindow::closeEvent(event);
    emit MainFormClosed();
}

bool TfrmMainMenu::FormCloseQuery()
{
    // From the last window made to the first; the first refusal keeps everything open.
    const QList<QWidget*> forms = Forms();
    // Asking stops at the first refusal, and the windows already asked stay open.
    for (qsizetype i = forms.size() - 1; i >= 0; --i) {
        QWidget* form = forms[i];
        if (form == this)
            continue;
        if (!::FormCloseQuery(form))
            return false;
    }
    return true;
}

void TfrmMainMenu::FormClose()
{
    // While the flag is set, tabs close without asking their windows again. A tab that still
    // refuses ends the loop, and the destructor closes what remains. The history and the placement
    // are saved afterwards.
    FClosingAll = true;
    while (PageControlMain->count() > 0)
        if (!PageControlMain->ClosePage(0))
            break;
    FClosingAll = false;
    SaveLastActions();
    ZMPReg().WriteRegFormPlacement(this);
}

void TfrmMainMenu::FormDestroy()
{
    // Stops the focus hints, clears the password parameter reader that refers to the lookup cache,
    // and ends the preference subscription. The id is reset so a second call does nothing.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    SetNewPasswordParameterReader({});
    if (FParamSysSubscription) {
        TMessageManager::DefaultManager().Unsubscribe(FParamSysSubscription);
        FParamSysSubscription = 0;
    }
}
