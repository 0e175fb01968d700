/*
 * Gives the data source a private link attached to itself; its active, dataset and editing
 * notifications all lead to CheckStateChange.
 */
#include "data/ZMPDataTypes.h"

void TZMPStateChangeDataLink::ActiveChanged() { FOwner->CheckStateChange(); }
void TZMPStateChangeDataLink::DataSetChanged() { FOwner->CheckStateChange(); }
void TZMPStateChangeDataLink::EditingChanged() { FOwner->CheckStateChange(); }

TZMPDataSource::TZMPDataSource() : FStateChangeDataLink(std::make_unique<TZMPStateChangeDataLink>(this))
{
    FStateChangeDataLink->SetDataSource(this);
}

TZMPDataSource::~TZMPDataSource()
{
    FStateChangeDataLink->SetDataSource(nullptr);
}

void TZMPDataSource::CheckStateChange()
{
    const TDataSetState newState = State();
    if (newState == FZMPState)
        return;
    // The new state is recorded even while reporting is off, so turning reporting back on does not
    // replay this change.
    FZMPState = newState;
    if (FZMPOnStateChangeActive && ZMPOnStateChange)
        ZMPOnStateChange(this, newState);
}
