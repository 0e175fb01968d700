#pragma once
// The actions of the main window: their table (name, category, caption, hint, what they
// open and how), the layout of the main menu, the rights that enable them, and the history
// of the last actions kept in the settings store ("LastActions").
#include "components/ZMPActnList.h"

#include <QList>
#include <QString>
#include <functional>
#include <map>
#include <vector>

class QMenu;
class TZMPRegistry;

// How an action opens its window through TfrmMainMenu::ShowForm.
enum class TMainActionRun {
    Own,       // a handler of its own (window actions, help, web pages ...)
    Show,      // find or create, then show
    Modal,     // find or create, then show modally
    NewRecord, // always a new window on a new record
};

struct TMainActionDef {
    const char* Name;
    const char* Category;
    const char* Caption;
    const char* Hint;
    const char* FormClass; // empty for the actions with a handler of their own
    TMainActionRun Run;
    int Tag;               // 1: always enabled, whatever the rights
    const char* Image;     // name in the main-button image collection, or empty
};

// The action table, in the order of the action manager (history entries are indexes).
const std::vector<TMainActionDef>& MainActionTable();

// One entry of the main menu: a sub-menu (Items not empty, no action), an item running
// an action, a separator ("-") or the placeholder of a menu that is filled at run time.
struct TMainMenuNode {
    QString Caption;
    QString Action;
    std::vector<TMainMenuNode> Items;
};
const std::vector<TMainMenuNode>& MainMenuLayout();

// The main window's action list: every action of the table, and the manager's OnExecute,
// which every execution of one of its actions passes first (Handled true stops it).
class TMainActionManager : public TZMPActionList {
    Q_OBJECT
public:
    explicit TMainActionManager(QObject* parent = nullptr);

    // Makes the actions of the table, in table order.
    void CreateTableActions();
    // Adds an action whose execution passes OnExecute before its handler.
    TZMPAction* AddAction(const QString& name, const QString& caption, std::function<void(QObject*)> handler);
    // The handler that runs after OnExecute (replaces an earlier one).
    void SetHandler(TZMPAction* action, std::function<void(QObject*)> handler);

    TZMPAction* Action(const QString& name) const { return FindAction(name); }
    int IndexOf(const TZMPAction* action) const { return Actions().indexOf(const_cast<TZMPAction*>(action)); }
    // The table entry of an action made from the table, nullptr for the others.
    static const TMainActionDef* Definition(const QString& name);

    std::function<void(TZMPAction* action, bool& handled)> OnExecute;

private:
    void Bind(TZMPAction* action);
    std::map<TZMPAction*, std::function<void(QObject*)>> FHandlers;
};

// Rights: every action's Enabled := its Tag is 1, or HasAccess(its name).
void UpdateActionsByRights(TMainActionManager& manager, const std::function<bool(const QString&)>& hasAccess);

// The history: newest first, at most MaxCount actions, shown as the items of a pop-up menu.
class TActionHistory {
public:
    static constexpr int MaxCount = 10;
    static QString Section() { return QStringLiteral("LastActions"); }

    TActionHistory(TMainActionManager* manager, QMenu* popup);

    // Records an execution: a new entry at the top, older entries of the same action and
    // entries beyond the tenth removed. Exit, help, home page and about are not recorded.
    void Add(TZMPAction* action);
    static bool Recorded(const QString& actionName);
    const QList<TZMPAction*>& Items() const { return FItems; }
    void Clear();

    // "LastActions": one integer "Action_<position>" per entry holding the action's index.
    void Save(TZMPRegistry& reg) const;
    // Nothing changes when the section holds no value; otherwise the entries are replaced
    // by the values' actions in the order the store returns them, out-of-range indexes
    // skipped.
    void Load(TZMPRegistry& reg);

private:
    void Rebuild();
    TMainActionManager* FManager;
    QMenu* FPopup;
    QList<TZMPAction*> FItems;
};
