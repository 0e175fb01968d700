/*
 * Implements the two link components. Each owns a platform data link and installs lambdas on it
 * that turn the link's notifications into the component's own events, with the component as
 * sender. On destruction each component detaches the link from its data source. The destructor
 * sets a destroying flag first, and that flag silences the lambdas while the link is being
 * detached.
 */
#include "data/ZMPDataLinkComponents.h"

TZMPDataLinkComponent::TZMPDataLinkComponent() : FDataLink(std::make_unique<TFieldDataLink>())
{
    FDataLink->OnDataChange = [this] {
        if (!FDestroying && OnDataChange) OnDataChange(this, FDataLink->Field());
    };
}

TZMPDataLinkComponent::~TZMPDataLinkComponent()
{
    // Set before the detach, so any notification the detach itself raises reaches no handler of a
    // half-destroyed component.
    FDestroying = true;
    FDataLink->SetDataSource(nullptr);
}

Variant TZMPDataLinkComponent::Value() const
{
    TField* f = FDataLink->Field();
    return f ? f->Value() : Variant::Null();
}

void TZMPDataLinkComponent::SetValue(const Variant& v)
{
    // Both checks return without raising, so a value that cannot be written is silently dropped.
    if (!FDataLink->CanModify()) return;
    if (!FDataLink->Edit()) return;
    FDataLink->Field()->SetValue(v);
}

void TDataSetLink::ActiveChanged()
{
    TDataLink::ActiveChanged();
    if (FOnActiveChange) FOnActiveChange();
}

void TDataSetLink::DataSetChanged()
{
    TDataLink::DataSetChanged();
    if (FOnDataSetChanged) FOnDataSetChanged();
}

void TDataSetLink::DataSetScrolled(int distance)
{
    // The platform's own step reports a scroll as a change; the component reports it once.
    if (FOnDataSetScrolled) FOnDataSetScrolled(distance);
}

void TDataSetLink::RecordChanged(TField* field)
{
    TDataLink::RecordChanged(field);
    if (FOnRecordChanged) FOnRecordChanged(field);
}

TZMPDataSetLinkComponent::TZMPDataSetLinkComponent() : FDataLink(std::make_unique<TDataSetLink>())
{
    FDataLink->FOnActiveChange = [this] {
        if (!FDestroying && OnActiveChange) OnActiveChange(this);
    };
    FDataLink->FOnDataSetChanged = [this] {
        if (!FDestroying && OnDataSetChanged) OnDataSetChanged(this);
    };
    FDataLink->FOnDataSetScrolled = [this](int distance) {
        if (!FDestroying && OnDataSetScrolled) OnDataSetScrolled(this, distance);
    };
    FDataLink->FOnRecordChanged = [this](TField* field) {
        if (!FDestroying && OnRecordChanged) OnRecordChanged(this, field);
    };
}

TZMPDataSetLinkComponent::~TZMPDataSetLinkComponent()
{
    FDestroying = true;
    FDataLink->SetDataSource(nullptr);
}
