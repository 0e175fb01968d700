/*
 * Gives client datasets clone tracking, sorting, row swapping, batch updates and cursor keeping
 * across refreshes. A dataset cloned with Clone from one of this family is registered in the
 * source's FCloneList and lists the source in its FCloneSources; RefreshClones walks this tree to
 * renew the clones, and the destructor unhooks both lists. UpdateBatch relies on the reconcile
 * handler set in the constructor to collect the error of a failed row. The key fields found at
 * open are what DoBeforeRefresh saves and DoAfterRefresh locates again.
 */
#include "data/ZMPUniDataSet.h"
#include "platform/core/ZMPExceptions.h"
#include "platform/db/DataLink.h"
#include <algorithm>

TZMPCustomUniDataSetClientDataSet::TZMPCustomUniDataSetClientDataSet()
{
    // The reconcile error of the last failed row is kept; the row stays in the change log.
    OnReconcileError = [this](TClientDataSet*, const EUpdateError& e, TUpdateKind, TReconcileAction& action) {
        FApplyUpdatesErrorCode = e.ErrorCode();
        FApplyUpdatesErrorMessage = e.Message();
        // raSkip leaves the row unapplied and in the change log, so a later UpdateBatch tries it
        // again.
        action = raSkip;
    };
}

TZMPCustomUniDataSetClientDataSet::~TZMPCustomUniDataSetClientDataSet()
{
    // Removing this dataset from both sides keeps sources and clones from holding a pointer to it
    // after destruction.
    for (auto* source : FCloneSources) {
        auto& list = source->FCloneList;
        list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& e) { return e.first == this; }), list.end());
    }
    for (auto& [clone, keep] : FCloneList) {
        auto& sources = clone->FCloneSources;
        sources.erase(std::remove(sources.begin(), sources.end(), this), sources.end());
    }
}

void TZMPCustomUniDataSetClientDataSet::Clone(TClientDataSet* source, bool keepSettings)
{
    CloneCursor(source, false, keepSettings);
    ReapplyFilterAndLinks();
    // Only sources of this family track clones; others are cloned without registration.
    if (auto* family = dynamic_cast<TZMPCustomUniDataSetClientDataSet*>(source)) family->AddClone(this, keepSettings);
}

void TZMPCustomUniDataSetClientDataSet::AddClone(TZMPCustomUniDataSetClientDataSet* clone, bool keepSettings)
{
    if (!clone || clone == this) return;
    for (const auto& e : FCloneList)
        if (e.first == clone) return;
    FCloneList.emplace_back(clone, keepSettings);
    clone->FCloneSources.push_back(this);
}

void TZMPCustomUniDataSetClientDataSet::RefreshClones()
{
    // Works on a copy because renewing one clone can change this list; clones no longer registered
    // are skipped.
    auto list = FCloneList;
    for (auto& [clone, keep] : list) {
        if (std::none_of(FCloneList.begin(), FCloneList.end(), [c = clone](const auto& e) { return e.first == c; })) continue;
        clone->CloneCursor(this, false, keep);
        clone->ReapplyFilterAndLinks();
        clone->RefreshClones();
    }
}

void TZMPCustomUniDataSetClientDataSet::ReapplyFilterAndLinks()
{
    // Without an active filter nothing is done, including the data-source re-attach.
    if (!Filtered()) return;
    SetFiltered(false);
    SetFiltered(true);
    auto sources = DataSources();
    for (TDataSource* s : sources) {
        s->SetDataSet(nullptr);
        s->SetDataSet(this);
    }
}

void TZMPCustomUniDataSetClientDataSet::SortBy(const TSortInfoArray& orders)
{
    std::vector<TSortField> fields;
    fields.reserve(orders.size());
    for (const TSortInfo& s : orders) fields.push_back(TSortField{s.FieldName, s.SortMode == smDescending});
    TClientDataSet::SortBy(fields);
}

void TZMPCustomUniDataSetClientDataSet::Up(const QString& sortFieldName) { Swap(sortFieldName, true); }
void TZMPCustomUniDataSetClientDataSet::Down(const QString& sortFieldName) { Swap(sortFieldName, false); }

void TZMPCustomUniDataSetClientDataSet::Swap(const QString& sortFieldName, bool up)
{
    if (!Active()) return;
    CheckBrowseMode();
    if (IsEmpty() || !GetBookmark().IsValid()) return;
    TField* field = FieldByName(sortFieldName);
    const Variant kept = field->Value();
    TClientDataSet neighbour;
    // A throwaway cursor on the same data reaches the neighbouring row without moving this
    // dataset's cursor.
    neighbour.CloneCursor(this, false, false);
    neighbour.GotoBookmark(GetBookmark());
    if (up) neighbour.Prior();
    else neighbour.Next();
    TField* other = neighbour.FieldByName(sortFieldName);
    const Variant neighbourValue = other->Value();
    Edit();
    field->SetValue(neighbourValue);
    // The current row is posted before the neighbour is edited, so the values change places in two
    // posts.
    Post();
    neighbour.Edit();
    other->SetValue(kept);
    neighbour.Post();
}

void TZMPCustomUniDataSetClientDataSet::UpdateBatch()
{
    FApplyUpdatesErrorCode = 0;
    FApplyUpdatesErrorMessage.clear();
    if (Active()) CheckBrowseMode();
    // ApplyUpdates is called with 1, tolerating one failed row; its error is what the reconcile
    // handler stored.
    if (ChangeCount() > 0) ApplyUpdates(1);
    if (FApplyUpdatesErrorCode != 0) throw EZMPSqlError(FApplyUpdatesErrorCode, FApplyUpdatesErrorMessage);
}

void TZMPCustomUniDataSetClientDataSet::CancelBatch()
{
    CancelUpdates();
}

void TZMPCustomUniDataSetClientDataSet::AcceptChanges()
{
    MergeChangeLog();
}

void TZMPCustomUniDataSetClientDataSet::DoAfterOpen()
{
    FKeyFields.clear();
    for (const auto& f : Fields())
        if (f->FieldKind() == fkData && (f->ProviderFlags() & pfInKey)) FKeyFields << f->FieldName();
    TClientDataSet::DoAfterOpen();
}

void TZMPCustomUniDataSetClientDataSet::DoBeforeRefresh()
{
    TClientDataSet::DoBeforeRefresh();
    FCurrentRecordKeyValues.clear();
    // Saved before the refresh so DoAfterRefresh can return to the same record by its keys.
    for (const QString& k : FKeyFields) FCurrentRecordKeyValues.push_back(FieldByName(k)->Value());
}

void TZMPCustomUniDataSetClientDataSet::DoAfterRefresh()
{
    TClientDataSet::DoAfterRefresh();
    // Locate runs only when every key value was saved; otherwise the cursor stays where the
    // refresh left it.
    if (!FKeyFields.isEmpty() && FCurrentRecordKeyValues.size() == size_t(FKeyFields.size()))
        Locate(FKeyFields.join(QLatin1Char(';')), FCurrentRecordKeyValues, 0);
}
