/*
 * Relays dataset notifications to data links through data sources. A dataset calls DataEvent on
 * each attached TDataSource. The source refreshes its cached state and fires its own handlers.
 * While enabled, it also forwards the event to every link, whose DataEvent dispatches to virtual
 * operations such as RecordChanged or UpdateData. Links recompute Active and Editing only in
 * UpdateState, so a deUpdateState must reach them whenever the dataset, the source or its enabled
 * flag changes. TFieldDataLink narrows this to one field found by name, with a modified flag that
 * UpdateRecord turns into an OnUpdateData call.
 */
#include "DataLink.h"
#include <algorithm>

// ---------------------------------------------------------------- TDataSource

TDataSource::~TDataSource()
{
    // Nothing is reported while the source goes away.
    OnStateChange = nullptr;
    OnDataChange = nullptr;
    OnUpdateData = nullptr;
    // Iterates a copy because SetDataSource(nullptr) calls RemoveLink, which erases from
    // FDataLinks during the loop.
    auto links = FDataLinks;
    for (TDataLink* l : links) l->SetDataSource(nullptr);
    // Removes this source from the dataset's FDataSources, so the dataset no longer calls into a
    // destroyed source.
    SetDataSet(nullptr);
}

void TDataSource::SetDataSet(TDataSet* v)
{
    if (v == FDataSet) return;
    if (FDataSet) {
        auto& list = FDataSet->FDataSources;
        // Erase-remove also drops duplicate entries of this source, if any.
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    FDataSet = v;
    if (FDataSet) FDataSet->FDataSources.push_back(this);
    // Links recompute Active and Editing first; deDataSetChange follows only when the new dataset
    // is already open, so links reread their values.
    NotifyLinks(deUpdateState, nullptr);
    if (FDataSet && FDataSet->Active()) NotifyLinks(deDataSetChange, nullptr);
    TDataSetState s = State();
    // Compares against the cached state so OnStateChange fires on real changes only, e.g. moving
    // from a browsing dataset to none gives dsBrowse to dsInactive.
    if (s != FLastState) {
        FLastState = s;
        if (OnStateChange) OnStateChange(this);
    }
}

void TDataSource::SetEnabled(bool v)
{
    if (v == FEnabled) return;
    FEnabled = v;
    // On disable, links go inactive because UpdateState checks Enabled(); on enable they also get
    // deDataSetChange to reread values.
    NotifyLinks(deUpdateState, nullptr);
    if (FEnabled && FDataSet && FDataSet->Active()) NotifyLinks(deDataSetChange, nullptr);
}

TDataSetState TDataSource::State() const
{
    return FDataSet && FEnabled ? FDataSet->State() : dsInactive;
}

void TDataSource::Edit()
{
    // Nothing happens when AutoEdit is off or the dataset is already in dsEdit, dsInsert or any
    // non-browse state.
    if (FAutoEdit && State() == dsBrowse) FDataSet->Edit();
}

void TDataSource::AddLink(TDataLink* l)
{
    FDataLinks.push_back(l);
}

void TDataSource::RemoveLink(TDataLink* l)
{
    FDataLinks.erase(std::remove(FDataLinks.begin(), FDataLinks.end(), l), FDataLinks.end());
}

void TDataSource::NotifyLinks(TDataEvent event, TField* field)
{
    // Snapshot plus membership check: a link removed by an earlier handler during dispatch is
    // skipped, and a link added during dispatch is not told this round.
    auto links = FDataLinks;
    for (TDataLink* l : links)
        if (std::find(FDataLinks.begin(), FDataLinks.end(), l) != FDataLinks.end()) l->DataEvent(event, field);
}

void TDataSource::DataEvent(TDataEvent event, TField* field)
{
    // The cached state is refreshed even when the source is disabled, before the enabled check
    // below.
    if (event == deUpdateState) {
        TDataSetState s = State();
        if (s != FLastState) {
            FLastState = s;
            if (OnStateChange) OnStateChange(this);
        }
    }
    // A disabled source neither forwards events to links nor fires OnDataChange or OnUpdateData.
    if (!FEnabled) return;
    NotifyLinks(event, field);
    if (event == deFieldChange || event == deRecordChange || event == deDataSetChange || event == deDataSetScroll ||
        event == deLayoutChange) {
        // The field argument is passed only for deFieldChange; the other data events report
        // nullptr.
        if (OnDataChange) OnDataChange(this, event == deFieldChange ? field : nullptr);
    } else if (event == deUpdateRecord) {
        if (OnUpdateData) OnUpdateData(this);
    }
}

// ---------------------------------------------------------------- TDataLink

TDataLink::~TDataLink()
{
    if (FDataSource) FDataSource->RemoveLink(this);
    FDataSource = nullptr;
}

void TDataLink::SetDataSource(TDataSource* v)
{
    if (v == FDataSource) return;
    if (FDataSource) FDataSource->RemoveLink(this);
    FDataSource = v;
    if (FDataSource) FDataSource->AddLink(this);
    // UpdateState may flip FActive and call ActiveChanged; then an active link rereads the new
    // source's data.
    UpdateState();
    if (FActive) DataSetChanged();
}

TDataSet* TDataLink::DataSet() const
{
    return FDataSource ? FDataSource->DataSet() : nullptr;
}

void TDataLink::SetReadOnly(bool v)
{
    if (v == FReadOnly) return;
    FReadOnly = v;
    UpdateState();
}

void TDataLink::UpdateState()
{
    // Example: an enabled source whose dataset is open gives true; disabling the source gives
    // false even though the dataset stays open.
    bool active = FDataSource && FDataSource->Enabled() && FDataSource->DataSet() && FDataSource->DataSet()->Active();
    if (active != FActive) {
        FActive = active;
        ActiveChanged();
    }
    TDataSetState s = FDataSource ? FDataSource->State() : dsInactive;
    // A read-only link never reports Editing, even while the dataset is in dsEdit.
    bool editing = active && !FReadOnly && (s == dsEdit || s == dsInsert || s == dsSetKey);
    if (editing != FEditing) {
        FEditing = editing;
        EditingChanged();
    }
}

bool TDataLink::Edit()
{
    if (!FReadOnly && FDataSource) FDataSource->Edit();
    // FEditing is updated by the deUpdateState that the dataset sends during Edit; if no edit
    // started, the previous value is returned.
    return FEditing;
}

void TDataLink::UpdateRecord()
{
    // While FUpdating is set, DataEvent ignores deUpdateRecord, so an UpdateData that triggers
    // another UpdateRecord does not re-enter this link; the flag is cleared on exceptions too.
    FUpdating = true;
    try {
        UpdateData();
    } catch (...) {
        FUpdating = false;
        throw;
    }
    FUpdating = false;
}

void TDataLink::DataEvent(TDataEvent event, TField* field)
{
    switch (event) {
    case deUpdateState:
        UpdateState();
        break;
    case deDataSetChange:
        if (FActive) DataSetChanged();
        break;
    case deDataSetScroll:
        // The distance passed is always 0.
        if (FActive) DataSetScrolled(0);
        break;
    case deLayoutChange:
        if (FActive) LayoutChanged();
        break;
    case deFieldChange:
    case deRecordChange:
        if (FActive) RecordChanged(field);
        break;
    case deUpdateRecord:
        if (FActive && !FUpdating) UpdateRecord();
        break;
    case deCheckBrowseMode:
        if (FActive) CheckBrowseMode();
        break;
    case deFocusControl:
        // Focus requests are not gated on FActive.
        FocusControl(field);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- TFieldDataLink

void TFieldDataLink::SetFieldName(const QString& v)
{
    if (v == FFieldName) return;
    FFieldName = v;
    UpdateField();
}

void TFieldDataLink::UpdateField()
{
    TField* f = nullptr;
    // FindField yields nullptr for an unknown name, leaving the link without a field.
    if (Active() && !FFieldName.isEmpty()) f = DataSet()->FindField(FFieldName);
    if (f != FField) {
        FField = f;
        // The pending-modification flag is dropped only when the bound field actually changes.
        FModified = false;
    }
    if (OnDataChange) OnDataChange();
}

bool TFieldDataLink::CanModify() const
{
    return !ReadOnly() && FField && FField->CanModify();
}

void TFieldDataLink::Reset()
{
    FModified = false;
    if (OnDataChange) OnDataChange();
}

void TFieldDataLink::ActiveChanged()
{
    UpdateField();
    if (OnActiveChange) OnActiveChange();
}

void TFieldDataLink::LayoutChanged()
{
    UpdateField();
}

void TFieldDataLink::RecordChanged(TField* field)
{
    // A nullptr field means the whole record changed, as sent by DataSetChanged and
    // deRecordChange.
    if (field == nullptr || field == FField) {
        FModified = false;
        if (OnDataChange) OnDataChange();
    }
}

void TFieldDataLink::EditingChanged()
{
    if (OnEditingChange) OnEditingChange();
}

void TFieldDataLink::UpdateData()
{
    // The flag is cleared even when there is no field or handler, so a pending value is discarded
    // then.
    if (FModified) {
        if (FField && OnUpdateData) OnUpdateData();
        FModified = false;
    }
}
