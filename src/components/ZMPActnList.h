#pragma once
// The action list of every window. The main window suspends the lists of the windows
// that are not active and resumes the active one (IManageActions); while a list is
// suspended its actions neither run nor show enabled-state changes, and on resuming
// every action whose state changed meanwhile is shown again by its linked controls.
#include "platform/core/ZMPVersion.h"

#include <QAction>
#include <QList>
#include <functional>
#include <map>

class TZMPActionList;

class TZMPAction : public QAction {
    Q_OBJECT
public:
    explicit TZMPAction(TZMPActionList* list = nullptr, const QString& caption = QString());
    ~TZMPAction() override;

    TZMPActionList* ActionList() const { return FActionList; }
    void SetActionList(TZMPActionList* list);

    // The action's own enabled state. While its list is suspended a change is kept
    // here without reaching the linked controls; otherwise it is shown at once.
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    // "short|long": the short part shows as tooltip, the long part where items show
    // a description.
    QString Hint() const { return FHint; }
    void SetHint(const QString& value);
    QString LongHint() const;
    // Integer tag (rights: an action whose Tag is 1 is always allowed).
    int Tag() const { return FTag; }
    void SetTag(int v) { FTag = v; }

    // Runs OnUpdate (the handler sets Enabled and the like).
    void Update();
    // Runs OnExecute unless the list is suspended; true when it ran.
    bool Execute();
    std::function<void(QObject* sender)> OnExecute;
    std::function<void(QObject* sender)> OnUpdate;

private:
    // Shows a state on the linked controls (through QAction).
    void Show(bool value) { QAction::setEnabled(value); }
    friend class TZMPActionList;
    TZMPActionList* FActionList = nullptr;
    bool FEnabled = true;
    QString FHint;
    int FTag = 0;
};

class TZMPActionList : public QObject {
    Q_OBJECT
public:
    explicit TZMPActionList(QObject* parent = nullptr);
    ~TZMPActionList() override;

    TActionListState State() const { return FState; }
    // To suspended: remembers every action's Enabled. Back to normal: every action
    // without a remembered state, or whose Enabled differs from it, is set to the
    // opposite and back, so that its controls show the current state.
    void SetState(TActionListState value);

    QList<TZMPAction*> Actions() const { return FActions; }
    int ActionCount() const { return int(FActions.size()); }
    TZMPAction* FindAction(const QString& objectName) const;
    // Runs every action's OnUpdate (idle-time update); nothing while suspended.
    void UpdateActions();
    // Number of remembered states (for checks).
    int SavedStateCount() const { return int(FSavedActionStates.size()); }

private:
    friend class TZMPAction;
    void Added(TZMPAction* a);
    void Removed(TZMPAction* a);
    TActionListState FState = TActionListState::asNormal;
    QList<TZMPAction*> FActions;
    std::map<TZMPAction*, bool> FSavedActionStates;
};
