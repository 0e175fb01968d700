#pragma once
// The program's main window: the main menu and the toolbar of actions, a closable page
// control in which every dockable business window becomes a tab, and a status bar (hint,
// record state of the active tab, date, customer code, user code).
//
// Windows are opened by class name through ShowForm (FormRegistry.h); they report their
// life with the window messages of TfrmFormKavoro, and the main window docks them, keeps
// the actions of the active tab running and those of the other tabs suspended, and runs
// the close sequence of the whole program.
#include "app/FormRegistry.h"
#include "data/ParamSys.h"
#include "platform/core/ZMPVersion.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <memory>
#include <vector>

class QLabel;
class QMenu;
class QMenuBar;
class QToolButton;
class QBoxLayout;
class TActionHistory;
class TMainActionManager;
class TZMPAction;
class TZMPClosablePageControl;
class TZMPPanel;
class TZMPStatusBar;
class TZMPToolBar;
class TZMPVirtualImageList;
struct TMainMenuNode;

// ShowForm modes.
constexpr int sfFind = 0;  // find or create only
constexpr int sfShow = 1;  // find or create, then show (restored when minimised)
constexpr int sfModal = 2; // find or create, then show modally

class TfrmMainMenu : public QMainWindow, public IManageActions {
    Q_OBJECT
public:
    static constexpr int StatusPanelCount = 6;

    explicit TfrmMainMenu(QWidget* parent = nullptr);
    ~TfrmMainMenu() override;

    // Returns the window (nullptr only when a modal window freed itself while shown).
    // Raises EFormClassNotRegistered for an unknown class.
    QWidget* ShowForm(const QString& formClass, int mode, bool forceNew = false);
    template <class T>
    T* ShowForm(int mode, bool forceNew = false)
    {
        return qobject_cast<T*>(ShowForm(FormClassName<T>(), mode, forceNew));
    }
    // The first known window that is of the class (or derived from it) and whose owner is
    // the main window; nullptr when there is none.
    QWidget* FindForm(const QString& formClass) const;

    void SetActionListState(TActionListState state) override;

    TToolbarPosition ToolbarPosition() const { return FToolbarPosition; }
    void SetToolbarPosition(TToolbarPosition value);
    QWidget* ActiveDockForm() const { return FActiveDockForm; }

    // The windows the main window knows of, in the order they were made.
    QList<QWidget*> Forms() const;
    TZMPAction* Action(const QString& name) const;
    QString StatusPanelText(int index) const;
    int StatusPanelWidth(int index) const;
    // The items of the window list of "F&enêtres", after its two fixed items.
    QList<QAction*> WindowListItems() const;

    // Rights, history.
    void UpdateActionsByRights();
    void LoadLastActions();
    void SaveLastActions();
    TActionHistory* History() const { return FHistory.get(); }

    // Handlers.
    void FormCreate();
    void FormShow();
    void FormActivate();
    void FormDeactivate();
    bool FormCloseQuery();
    void FormClose();
    void FormDestroy();
    void PageControlMainChange(QObject* sender);
    void PageControlMainDockChange(QObject* sender);
    void PageControlMainUnDock(QWidget* window);
    void PageControlMainClosing(QObject* sender, int index, bool& canClose);
    void ZMPActionManagerExecute(TZMPAction* action, bool& handled);
    void StatusBarResize();

signals:
    // The close sequence is over: the program's message loop ends.
    void MainFormClosed();

public:

    // Components.
    TZMPStatusBar* StatusBar = nullptr;
    QMenuBar* ZMPActionMainMenuBar = nullptr;
    TZMPPanel* pnlToolBar = nullptr;
    TZMPToolBar* ToolBarMenu = nullptr;
    QToolButton* butHistory = nullptr;
    TZMPClosablePageControl* PageControlMain = nullptr;
    TMainActionManager* ZMPActionManager = nullptr;
    QMenu* ZMPPopupActionBarHistory = nullptr;
    QMenu* mnuWindows = nullptr;
    TZMPVirtualImageList* vilIconMainButtons = nullptr;
    TZMPVirtualImageList* vilIconMainButtonsDisabled = nullptr;
    TZMPVirtualImageList* vilIconMainActions = nullptr;

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TKnownForm {
        QPointer<QWidget> Form;
        QPointer<QObject> Owner;
    };
    struct TMenuEntry {
        QAction* Item = nullptr;          // the menu's own item (proxy or sub-menu)
        QPointer<TZMPAction> Action;      // the action it runs, none for sub-menus
        QString Caption;
        std::vector<TMenuEntry> Items;
    };

    void CreateComponents();
    void CreateActions();
    void BuildMainMenu();
    void BuildMenuEntries(QMenu* menu, const std::vector<TMainMenuNode>& nodes, std::vector<TMenuEntry>& entries);
    void BuildToolBar();
    bool HideEmptyMenuHeaders(TMenuEntry& entry);
    void UpdateToolBarSeparators();
    void ApplyAvailableWindowClasses();
    void RunFormAction(TZMPAction* action);
    void RunStartWindows();
    void UpdateActiveDockForm();
    void UpdateStatePanel();
    void RebuildWindowList();
    void SetStatusPanel(int index, const QString& text);
    void FitStatusPanel(int index);
    void RememberForm(QWidget* form);
    void ForgetForm(QWidget* form);
    void DockFormMessage(QWidget* form, bool visible);
    void CaptionChangedMessage(QWidget* form);
    void StateChangedMessage(QWidget* form, qintptr state);
    void OpenWebPage(const QString& url);
    void ApplyDarkMode();
    void ParamSysChanged(TParamSysKey key);

    QPointer<QWidget> FActiveDockForm;
    bool FFormShowed = false;
    bool FClosingAll = false;
    bool FDestroying = false;
    TToolbarPosition FToolbarPosition = tpLeft;
    int FParamSysSubscription = 0;
    QLabel* FPanels[StatusPanelCount] = {};
    QBoxLayout* FClientLayout = nullptr;
    std::unique_ptr<TActionHistory> FHistory;
    std::vector<TMenuEntry> FMenu;
    std::vector<TKnownForm> FForms;
    QList<QAction*> FWindowListItems;
};

// The main window of the program, while it exists.
extern TfrmMainMenu* frmMainMenu;

// Addresses of the product's web site and of the cloud service's web pages.
QString KavoroHomePageUrl();
QString CloudWebHostUrl();
// The administration console's sign-in address for a customer code and a user name.
QString CloudControlPanelUrl(const QString& customerCode, const QString& userName);
