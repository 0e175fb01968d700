/*
 * Implements actions that keep their own enabled state, and a list that registers them and can
 * suspend them. Each action reports joining or leaving its list through Added and Removed, and a
 * list being destroyed clears the back pointers of its actions. SetEnabled reaches QAction only
 * while the list is normal, and SetState replays on resuming each state that changed.
 */
#include "ZMPActnList.h"

TZMPAction::TZMPAction(TZMPActionList* list, const QString& caption) : QAction(caption, list)
{
    // Clicks go through Execute, so they too are stopped by suspension, by a disabled state or by
    // a missing handler.
    connect(this, &QAction::triggered, this, [this] { Execute(); });
    SetActionList(list);
}

TZMPAction::~TZMPAction()
{
    if (FActionList)
        FActionList->Removed(this);
}

void TZMPAction::SetActionList(TZMPActionList* list)
{
    if (FActionList == list)
        return;
    if (FActionList)
        FActionList->Removed(this);
    FActionList = list;
    if (FActionList)
        FActionList->Added(this);
}

void TZMPAction::SetEnabled(bool value)
{
    FEnabled = value;
    // While the list is suspended, the value is only stored; SetState shows it on resuming.
    if (!FActionList || FActionList->State() == TActionListState::asNormal)
        Show(value);
}

void TZMPAction::SetHint(const QString& value)
{
    FHint = value;
    const qsizetype bar = value.indexOf(u'|');
    // For example, "Save|Saves the file" gives the tooltip "Save" and the LongHint "Saves the
    // file"; without a '|', both are the whole text.
    setToolTip(bar < 0 ? value : value.left(bar));
}

QString TZMPAction::LongHint() const
{
    const qsizetype bar = FHint.indexOf(u'|');
    return bar < 0 ? FHint : FHint.mid(bar + 1);
}

void TZMPAction::Update()
{
    if (OnUpdate)
        OnUpdate(this);
}

bool TZMPAction::Execute()
{
    if (FActionList && FActionList->State() != TActionListState::asNormal)
        return false;
    if (!FEnabled || !OnExecute)
        return false;
    OnExecute(this);
    return true;
}

TZMPActionList::TZMPActionList(QObject* parent) : QObject(parent) {}

TZMPActionList::~TZMPActionList()
{
    // Actions built with this list are its QObject children and are deleted after this body runs;
    // clearing their pointers first keeps their destructors from calling Removed on a dying list.
    for (TZMPAction* a : FActions)
        a->FActionList = nullptr;
}

void TZMPActionList::Added(TZMPAction* a)
{
    if (!FActions.contains(a))
        FActions << a;
}

void TZMPActionList::Removed(TZMPAction* a)
{
    FActions.removeAll(a);
    // Forgets the remembered state as well, so an action added again counts as having none and is
    // replayed on resume.
    FSavedActionStates.erase(a);
}

TZMPAction* TZMPActionList::FindAction(const QString& objectName) const
{
    for (TZMPAction* a : FActions)
        if (a->objectName().compare(objectName, Qt::CaseInsensitive) == 0)
            return a;
    return nullptr;
}

void TZMPActionList::UpdateActions()
{
    if (FState != TActionListState::asNormal)
        return;
    // Loops over a copy, so a handler that adds or removes actions does not disturb the loop.
    for (TZMPAction* a : QList<TZMPAction*>(FActions))
        a->Update();
}

void TZMPActionList::SetState(TActionListState value)
{
    if (value == FState)
        return;
    // The states are remembered before FState changes, while the stored values are still the ones
    // shown.
    if (value == TActionListState::asSuspended)
        for (TZMPAction* a : FActions)
            FSavedActionStates[a] = a->Enabled();
    FState = value;
    if (value == TActionListState::asNormal) {
        for (TZMPAction* a : QList<TZMPAction*>(FActions)) {
            auto it = FSavedActionStates.find(a);
            const bool v = a->Enabled();
            // Setting the opposite value and then the current one makes QAction send a change even
            // when it already shows that value; for example, saved true and now false calls
            // SetEnabled(true) and then SetEnabled(false), and both reach Show, since the state is
            // normal again.
            if (it == FSavedActionStates.end() || it->second != v) {
                a->SetEnabled(!v);
                a->SetEnabled(v);
            }
        }
    }
}
