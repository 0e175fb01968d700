/*
 * Folds the state reports of a module's data sources and queries into one record state, and drives
 * qryData for TDMBasicData. Each registered component gets a hook that holds a weak_ptr to FAlive,
 * so it stays silent once DataModuleDestroy resets that pointer. DataSourceStateChange takes the
 * state from master data sources, turns any detail edit or insert into dsEdit, and then keeps the
 * edit state until CancelBatch or AcceptChanges. TDMBasicData creates qryData and dsData, binds
 * the query events to its handlers and registers both in its own DataModuleCreate. SaveData runs
 * validate, apply inside a connection transaction, accept, refresh and lookup refresh, in that
 * order.
 */
#include "app/DMBasic.h"

#include "data/ConnectionManager.h"
#include "data/ZMPUniQuery.h"
#include "platform/core/Guid.h"
#include "platform/core/ZMPCommon.h"

#include <algorithm>
#include <unordered_set>

namespace {

// Every data source whose state event is hooked to a module. The hook's Sender is untyped:
// it is a data source exactly when it is one of these (a query reports its deletes too, and
// a detail module forwards the reports of its own sources to its master).
std::unordered_set<const void*>& HookedDataSources()
{
    // One set shared by every module; a pointer is in it from RegisterDataSource until its
    // module's DataModuleDestroy.
    static std::unordered_set<const void*> set;
    return set;
}

// Only these two states count as editing; dsBrowse and dsInactive never keep the module in edit.
bool IsEditState(TDataSetState s) { return s == dsEdit || s == dsInsert; }

} // namespace

// =============================================================================== TDMBasic

TDMBasic::TDMBasic(QObject* Owner) : QObject(Owner) { DataModuleCreate(); }

TDMBasic::~TDMBasic() { DataModuleDestroy(); }

void TDMBasic::DataModuleCreate()
{
    FState = dsInactive;
}

void TDMBasic::DataModuleDestroy()
{
    // The TDMBasicData destructor calls this and the TDMBasic destructor calls it again; the flag
    // makes the second call return at once.
    if (FDestroyed)
        return;
    FDestroyed = true;
    // The hooks installed on the components stop at once. The components are not touched:
    // those of a derived module may already be gone.
    FAlive.reset();
    // Without this, another object later found at the same address would be taken for a data
    // source when the static_cast test runs.
    for (TZMPDataSource* ds : FDataSources)
        HookedDataSources().erase(ds);
    FDataSources.clear();
    FQueries.clear();
}

void TDMBasic::RegisterDataSource(TZMPDataSource* DataSource)
{
    // A null or already registered source is ignored, so each source has one entry and one hook.
    if (!DataSource || std::find(FDataSources.begin(), FDataSources.end(), DataSource) != FDataSources.end())
        return;
    FDataSources.push_back(DataSource);
    HookedDataSources().insert(DataSource);
    // Assigning replaces whatever ZMPOnStateChange held before; the lambda keeps only a weak_ptr
    // to FAlive, never ownership.
    DataSource->ZMPOnStateChange = [this, alive = std::weak_ptr<int>(FAlive)](void* sender, TDataSetState newState) {
        if (!alive.expired())
            DataSourceStateChange(sender, newState);
    };
}

void TDMBasic::RegisterQuery(TZMPUniQuery* Query)
{
    if (!Query || std::find(FQueries.begin(), FQueries.end(), Query) != FQueries.end())
        return;
    FQueries.push_back(Query);
    // A query is never put in HookedDataSources, so its reports never count as coming from a
    // master.
    Query->ZMPOnAfterDeleteStateChange = [this, alive = std::weak_ptr<int>(FAlive)](void* sender,
                                                                                   TDataSetState newState) {
        if (!alive.expired())
            DataSourceStateChange(sender, newState);
    };
}

void TDMBasic::ValidateData() { DoValidateData(); }
void TDMBasic::RefreshData() { DoRefreshData(); }
void TDMBasic::UpdateBatch() { DoUpdateBatch(); }

void TDMBasic::CancelBatch()
{
    // The module leaves the edit state only here and in AcceptChanges, after the template step has
    // finished.
    DoCancelBatch();
    FState = dsBrowse;
    DoChangeState();
}

void TDMBasic::AcceptChanges()
{
    DoAcceptChanges();
    FState = dsBrowse;
    DoChangeState();
}

void TDMBasic::DoChangeState()
{
    if (OnChangeState)
        OnChangeState(this);
}

void TDMBasic::DataSourceStateChange(void* Sender, TDataSetState NewState)
{
    // Once the record is being changed, only CancelBatch or AcceptChanges end that.
    if (!IsEditState(FState) && NewState != FState) {
        // Sender is untyped, so it is cast only after the set proves it is a data source. Example:
        // the module is in browse and a detail source reports dsInsert; fromMaster is false, so
        // FState becomes dsEdit. A later dsBrowse from the master is then ignored until
        // CancelBatch or AcceptChanges.
        const bool fromMaster = HookedDataSources().count(Sender) != 0
                                && static_cast<TZMPDataSource*>(Sender)->MasterDataSource();
        if (fromMaster)
            FState = NewState;
        else if (IsEditState(NewState))
            FState = dsEdit;   // a detail row edited, inserted or deleted changes the record
        else if (FState == dsInactive && NewState == dsBrowse)
            FState = dsBrowse;
        // This also runs when no branch changed FState, for example when a detail reports
        // dsInactive while the module is in browse.
        DoChangeState();
    }
    // Forwarded for every report, even while the module stays in edit.
    if (DetailChangeDMState)
        DetailChangeDMState(Sender, NewState);
}

void TDMBasic::FillLookupField(TField* Field, TDataSet* LookupQuery)
{
    if (!Field || !Field->IsNull())
        return;
    TDataSet* lookupDataSet = Field->LookupDataSet();
    // The lookup is done on LookupQuery, not on Field's LookupDataSet, but both must be open.
    if (!lookupDataSet || !lookupDataSet->Active() || !LookupQuery || !LookupQuery->Active())
        return;
    TDataSet* own = Field->DataSet();
    TVariantArray keyValues;
    // The key values are taken from the field's own data set, in the order of KeyFields.
    for (TField* key : own->GetFieldList(Field->KeyFields()))
        keyValues.push_back(key->Value());
    Field->SetValue(LookupQuery->Lookup(Field->LookupKeyFields(), keyValues, Field->LookupResultField()));
}

// =========================================================================== TDMBasicData

TDMBasicData::TDMBasicData(QObject* Owner) : TDMBasic(Owner)
{
    // The components must exist before DataModuleCreate below registers them; the base
    // constructor's call only reset FState.
    FqryData = std::make_unique<TZMPUniQuery>();
    FqryData->SetName(QStringLiteral("qryData"));
    FqryData->SetConnection(ConnectionManager()->ADOConnection());
    // The handlers capture this; the destructor clears them before the query is released.
    FqryData->AfterOpen = [this](TDataSet* ds) { qryDataAfterOpen(ds); };
    FqryData->AfterClose = [this](TDataSet* ds) { qryDataAfterClose(ds); };
    FqryData->AfterCancel = [this](TDataSet* ds) { qryDataAfterCancel(ds); };
    FqryData->AfterScroll = [this](TDataSet* ds) { qryDataAfterScroll(ds); };
    FqryData->AfterRefresh = [this](TDataSet* ds) { qryDataAfterRefresh(ds); };
    FqryData->OnNewRecord = [this](TDataSet* ds) { qryDataNewRecord(ds); };

    FdsData = std::make_unique<TZMPDataSource>();
    FdsData->SetDataSet(FqryData.get());

    // Registers dsData before qryData and installs the description-field hook if qryData already
    // has that field.
    DataModuleCreate();
}

TDMBasicData::~TDMBasicData()
{
    // The hooks go before the components, so that closing them reports to nobody.
    TDMBasic::DataModuleDestroy();
    // With the hooks already silent, the query events are cleared so that closing the query on
    // release runs no handler of this half-destroyed module.
    FqryData->AfterOpen = nullptr;
    FqryData->AfterClose = nullptr;
    FqryData->AfterCancel = nullptr;
    FqryData->AfterScroll = nullptr;
    FqryData->AfterRefresh = nullptr;
    FqryData->OnNewRecord = nullptr;
    // The data source is detached from the query and released first, because it points to the
    // query.
    FdsData->SetDataSet(nullptr);
    FdsData.reset();
    FqryData.reset();
}

void TDMBasicData::DataModuleCreate()
{
    RegisterDataSource(FdsData.get());
    RegisterQuery(FqryData.get());
    FEnableChangePosition = true;
    FCurrentID = Variant::Null();
    FActive = false;
    FTableName.clear();
    SetFieldDescriptionName(QStringLiteral("DESIGNATION"));
    FAutoRefresh = true;
    FDataReadOnly = false;
}

TZMPCustomRESTConnection* TDMBasicData::Connection() const
{
    // Null when the connection is not a REST connection; SaveData then raises EDatabaseError.
    return dynamic_cast<TZMPCustomRESTConnection*>(FqryData->Connection());
}

void TDMBasicData::FireNotify(const TNotifyEvent& Event)
{
    if (Event)
        Event(this);
}

bool TDMBasicData::HasCurrentRow() const
{
    return FqryData->Active() && !FqryData->IsEmpty();
}

Variant TDMBasicData::CurrentRowNR() const
{
    if (!HasCurrentRow())
        return Variant::Null();
    TField* nr = FqryData->FindField(QStringLiteral("NR"));
    return nr ? nr->Value() : Variant::Null();
}

// ----------------------------------------------------------------------------- properties

void TDMBasicData::SetCurrentID(const Variant& Value)
{
    // An equal value fires nothing, so repeated scrolls to the same row do not reset read-only.
    if (Value == FCurrentID)
        return;
    FCurrentID = Value;
    // By default this calls UpdateDataReadOnly, which clears read-only, before OnChangeCurrentID
    // runs.
    DoChangeCurrentID();
    FireNotify(OnChangeCurrentID);
}

Variant TDMBasicData::ParamCurrentID() const
{
    return FqryData->ParamByName(QStringLiteral("NR"))->Value();
}

void TDMBasicData::SetParamCurrentID(const Variant& Value)
{
    TUniParameter* p = FqryData->ParamByName(QStringLiteral("NR"));
    if (p->Value() == Value)
        return;
    p->SetValue(Value);
    // A closed module only stores the key; an open one reopens and goes back to its current row by
    // NR.
    if (FActive && FAutoRefresh)
        ReOpenData(true);
}

void TDMBasicData::SetAutoRefresh(bool Value)
{
    if (Value == FAutoRefresh)
        return;
    if (Value) {
        // Turning AutoRefresh on reopens qryData at once, and FActive follows whether it really
        // opened; turning it off changes nothing else.
        FqryData->ReOpen(QStringList(), TVariantArray(), false);
        FActive = FqryData->Active();
    }
    FAutoRefresh = Value;
}

void TDMBasicData::SetActive(bool Value)
{
    if (Value == FActive)
        return;
    if (Value)
        DoOpenData();
    else
        DoCloseData();
    // Set only after DoOpenData or DoCloseData returns, so an exception leaves FActive unchanged.
    FActive = Value;
}

void TDMBasicData::SetDataReadOnly(bool Value)
{
    if (Value == FDataReadOnly)
        return;
    FqryData->DisableControls();
    // Controls are enabled again on both paths; on failure FDataReadOnly and the notifications
    // stay untouched.
    try {
        for (const auto& f : FqryData->Fields())
            f->SetReadOnly(Value);
    } catch (...) {
        FqryData->EnableControls();
        throw;
    }
    FqryData->EnableControls();
    FDataReadOnly = Value;
    DoChangeDataReadOnly();
    FireNotify(OnChangeDataReadOnly);
}

bool TDMBasicData::IsMasterDataSource() const { return FdsData->MasterDataSource(); }
void TDMBasicData::SetIsMasterDataSource(bool Value) { FdsData->SetMasterDataSource(Value); }

TCursorRecordPosition TDMBasicData::RecordPosition() const
{
    if (!HasCurrentRow())
        return crpUnknow;
    // Checked before Bof and Eof, so a one-row set reports crpFirstLast rather than crpFirst.
    if (FqryData->RecordCount() == 1)
        return crpFirstLast;
    if (FqryData->Bof())
        return crpFirst;
    if (FqryData->Eof())
        return crpLast;
    return crpMiddle;
}

QString TDMBasicData::CurrentTitle() const
{
    if (FFieldDescriptionName.isEmpty() || !HasCurrentRow())
        return QString();
    TField* f = FqryData->FindField(FFieldDescriptionName);
    if (!f)
        return QString();
    const QString text = f->AsString();
    // Example: a 40-character designation becomes its first 27 characters plus "...", 30 in all.
    if (text.length() > 30)
        return text.left(27) + QStringLiteral("...");
    return text;
}

// ----------------------------------------------------------------------------- operations

void TDMBasicData::InsertData() { FqryData->Append(); }

void TDMBasicData::EditData()
{
    // A row being appended stays in insert rather than being switched to edit.
    if (!IsEditState(FqryData->State()))
        FqryData->Edit();
}

void TDMBasicData::PostData()
{
    if (IsEditState(FqryData->State()))
        FqryData->Post();
}

void TDMBasicData::SaveData()
{
    // A validation exception stops the save before any transaction is begun.
    ValidateData();
    TZMPCustomRESTConnection* connection = Connection();
    if (!connection)
        throw EDatabaseError(QStringLiteral("qryData: no connection to save through"));
    // A transaction already open is joined, and the commit below then ends it too.
    if (!connection->InTransaction())
        connection->BeginTrans();
    try {
        UpdateBatch();
        connection->CommitTrans();
    } catch (...) {
        // The queue is dropped; the rows keep what the user entered and stay pending, so the
        // module stays in edit and the user can save again.
        if (connection->InTransaction())
            connection->RollbackTrans();
        throw;
    }
    // Reached only after a commit: the module returns to browse, qryData is refreshed on the same
    // NR, and then the lookup caches are refreshed.
    AcceptChanges();
    RefreshData();
    RefreshLookupData();
}

void TDMBasicData::NextData() { FqryData->Next(); }
void TDMBasicData::PriorData() { FqryData->Prior(); }
void TDMBasicData::FirstData() { FqryData->First(); }

// 0 when qryData is closed, instead of asking a closed query for its count.
int TDMBasicData::RecordCountData() const { return FqryData->Active() ? FqryData->RecordCount() : 0; }
bool TDMBasicData::EOFData() const { return FqryData->Eof(); }
bool TDMBasicData::BOFData() const { return FqryData->Bof(); }
bool TDMBasicData::IsEmptyData() const { return !HasCurrentRow(); }
TUpdateStatus TDMBasicData::UpdateStatus() const { return FqryData->UpdateStatus(); }

bool TDMBasicData::LocateData(const QString& KeyFields, const TVariantArray& KeyValues, TLocateOptions Options)
{
    return FqryData->Locate(KeyFields, KeyValues, Options);
}

TBookmark TDMBasicData::GetBookmark() const
{
    return FqryData->Active() ? FqryData->GetBookmark() : TBookmark();
}

void TDMBasicData::GotoBookmark(const TBookmark& CurrentRow)
{
    // An invalid bookmark is ignored and the cursor stays where it is.
    if (FqryData->Active() && FqryData->BookmarkValid(CurrentRow))
        FqryData->GotoBookmark(CurrentRow);
}

void TDMBasicData::FreeBookmark(TBookmark& CurrentRow)
{
    if (FqryData->Active())
        FqryData->FreeBookmark(CurrentRow);
}

void TDMBasicData::DisableControls()
{
    if (FqryData->Active())
        FqryData->DisableControls();
}

void TDMBasicData::EnableControls()
{
    if (FqryData->Active())
        FqryData->EnableControls();
}

void TDMBasicData::RefreshLookupData()
{
    if (FRefreshMethod)
        FRefreshMethod();
}

// --------------------------------------------------------------------------- template steps

void TDMBasicData::DoValidateData()
{
    TDMBasic::DoValidateData();
    // The handler runs before the query's own validation; an exception from it stops SaveData.
    FireNotify(OnValidateData);
    if (FqryData->Active())
        FqryData->ValidateData();
}

void TDMBasicData::DoUpdateBatch()
{
    TDMBasic::DoUpdateBatch();
    if (FqryData->Active())
        FqryData->UpdateBatch();
}

void TDMBasicData::DoCancelBatch()
{
    TDMBasic::DoCancelBatch();
    if (FqryData->Active()) {
        FqryData->CancelBatch();
        // Cancelling can move or drop the row, so CurrentID is read again from the row now
        // current.
        if (FqryData->FindField(QStringLiteral("NR")))
            SetCurrentID(CurrentRowNR());
    }
}

void TDMBasicData::DoAcceptChanges()
{
    TDMBasic::DoAcceptChanges();
    if (FqryData->Active())
        FqryData->AcceptChanges();
}

void TDMBasicData::DoRefreshData()
{
    if (!FqryData->Active())
        return;
    // NR is read before Refresh and located again after it; if that row is gone, the cursor stays
    // where Refresh left it.
    const Variant nr = CurrentRowNR();
    FqryData->Refresh();
    if (!nr.IsNull())
        FqryData->Locate(QStringLiteral("NR"), nr);
}

void TDMBasicData::DoOpenData() { FqryData->Open(); }

void TDMBasicData::DoCloseData()
{
    FqryData->Close();
    CloseOtherDetail();
}

void TDMBasicData::DoReOpenData(bool Force)
{
    (void)Force;
    const Variant nr = CurrentRowNR();
    FqryData->Close();
    FqryData->Open();
    FActive = true;
    if (!nr.IsNull())
        FqryData->Locate(QStringLiteral("NR"), nr);
}

void TDMBasicData::DoDeleteData()
{
    if (HasCurrentRow())
        FqryData->Delete();
}

void TDMBasicData::DoChangeCurrentID() { UpdateDataReadOnly(); }

// The default clears read-only on every key change; derived modules override this to decide from
// the row.
void TDMBasicData::UpdateDataReadOnly() { SetDataReadOnly(false); }

// ------------------------------------------------------------------------------- helpers

void TDMBasicData::SetParamValue(const QString& Name, const Variant& Value)
{
    FqryData->ParamByName(Name)->SetValue(Value);
}

Variant TDMBasicData::GetParamValue(const QString& Name) const
{
    return FqryData->ParamByName(Name)->Value();
}

void TDMBasicData::SetFieldValue(const QString& Name, const Variant& Value)
{
    FqryData->FieldByName(Name)->SetValue(Value);
}

Variant TDMBasicData::GetFieldValue(const QString& Name) const
{
    return FqryData->FieldByName(Name)->Value();
}

void TDMBasicData::SetFieldValueAllRecords(const QString& Name, const Variant& Value)
{
    if (!HasCurrentRow())
        return;
    TBookmark bookmark = FqryData->GetBookmark();
    bool edited = false;
    // Runs on both the normal and the exception path: it returns to the saved row when that is
    // still valid, frees the bookmark and enables controls.
    auto finish = [&] {
        if (FqryData->BookmarkValid(bookmark))
            FqryData->GotoBookmark(bookmark);
        FqryData->FreeBookmark(bookmark);
        FqryData->EnableControls();
        // The data sources hear nothing while controls are disabled: the rows put in edit
        // make the record changed all the same.
        if (edited)
            DataSourceStateChange(FdsData.get(), dsEdit);
    };
    FqryData->DisableControls();
    try {
        FqryData->First();
        while (!FqryData->Eof()) {
            FqryData->Edit();
            // Set right after Edit, so a row put in edit counts even when the assignment below
            // throws.
            edited = true;
            FqryData->FieldByName(Name)->SetValue(Value);
            FqryData->Next();
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void TDMBasicData::SetFieldDescriptionName(const QString& Name)
{
    if (Name == FFieldDescriptionName)
        return;
    // The old field gets its own OnChange back before the new name is hooked.
    UnhookDescriptionField();
    FFieldDescriptionName = Name;
    HookDescriptionField();
}

bool TDMBasicData::OwnsField(const TField* Field) const
{
    // Compares by pointer only, so a field freed at close is recognised as foreign and not
    // dereferenced.
    return Field && FqryData->Fields().IndexOf(Field) >= 0;
}

void TDMBasicData::UnhookDescriptionField()
{
    if (OwnsField(FHookedField))
        FHookedField->OnChange = FOriginalDescriptionFieldOnChangeEvent;
    FHookedField = nullptr;
    FOriginalDescriptionFieldOnChangeEvent = nullptr;
}

// Fields made at open from the columns go at close: the hook is installed on the field of
// the description name whenever the query has one that is not hooked yet.
void TDMBasicData::HookDescriptionField()
{
    if (FFieldDescriptionName.isEmpty())
        return;
    TField* f = FqryData->FindField(FFieldDescriptionName);
    // A field already hooked is skipped, so the saved original handler is never the title hook
    // itself.
    if (!f || f == FHookedField)
        return;
    FOriginalDescriptionFieldOnChangeEvent = f->OnChange;
    f->OnChange = [this](TField* sender) { DescriptionFieldChange(sender); };
    FHookedField = f;
}

void TDMBasicData::DescriptionFieldChange(TField* Sender)
{
    // The title notice goes out first, then the field's own handler runs.
    FireNotify(OnChangeTitle);
    if (FOriginalDescriptionFieldOnChangeEvent)
        FOriginalDescriptionFieldOnChangeEvent(Sender);
}

// ------------------------------------------------------------------------- qryData events

void TDMBasicData::CurrentIDFromRow()
{
    // Without an NR field the current key stays as it was.
    if (FqryData->FindField(QStringLiteral("NR")))
        SetCurrentID(CurrentRowNR());
}

void TDMBasicData::qryDataAfterOpen(TDataSet*)
{
    // Cleared directly, so OnChangeCurrentID does not fire for the open itself.
    FCurrentID = Variant::Null();
    // Fields from the previous open are gone; the hook is forgotten without touching the old
    // field.
    if (!OwnsField(FHookedField)) {
        FHookedField = nullptr;
        FOriginalDescriptionFieldOnChangeEvent = nullptr;
    }
    HookDescriptionField();
    // Fields made at this open follow the module's read-only switch too.
    if (FDataReadOnly)
        for (const auto& f : FqryData->Fields())
            f->SetReadOnly(true);
}

void TDMBasicData::qryDataAfterClose(TDataSet*)
{
    if (!OwnsField(FHookedField)) {
        FHookedField = nullptr;
        FOriginalDescriptionFieldOnChangeEvent = nullptr;
    }
    // After a close, listeners hear of the position and title once, unless position notices are
    // disabled.
    if (FEnableChangePosition)
        FireNotify(OnChangePosition);
    FireNotify(OnChangeTitle);
}

void TDMBasicData::qryDataAfterCancel(TDataSet*) { CurrentIDFromRow(); }

void TDMBasicData::qryDataAfterScroll(TDataSet*)
{
    CurrentIDFromRow();
    if (FEnableChangePosition)
        FireNotify(OnChangePosition);
    FireNotify(OnChangeTitle);
}

void TDMBasicData::qryDataAfterRefresh(TDataSet*) { FireNotify(OnChangeTitle); }

void TDMBasicData::qryDataNewRecord(TDataSet*)
{
    // A new row must be editable, and it gets a fresh GUID as NR and STATUS 1; both fields must
    // exist, or FieldByName fails.
    SetDataReadOnly(false);
    SetFieldValue(QStringLiteral("NR"), GUIDToVariant(NewGUID()));
    SetFieldValue(QStringLiteral("STATUS"), 1);
}
