/*
 * Client dataset that links its clones to their source in both directions and turns reconcile
 * errors of a batch apply into an exception. CloneCursor and AddClone record each link on both
 * datasets, the destructor removes it from both, and RefreshClones walks the links. The
 * constructor's reconcile handler and UpdateBatch share the recorded error code and message, which
 * UpdateBatch clears before each apply.
 */
#include "data/ZMPClientDataset.h"
#include "platform/db/Provider.h"
#include <algorithm>

TZMPClientDataset::TZMPClientDataset()
{
    // Skips the failed row and records its code and message; a later error overwrites an earlier
    // one.
    OnReconcileError = [this](TClientDataSet*, const EUpdateError& e, TUpdateKind, TReconcileAction& action) {
        action = raSkip;
        FApplyUpdatesErrorCode = e.ErrorCode();
        FApplyUpdatesErrorMessage = e.Message();
    };
}

TZMPClientDataset::~TZMPClientDataset()
{
    // Unlinking on both sides leaves no other dataset holding a pointer to this one.
    for (auto* source : FCloneSources) {
        auto& list = source->FCloneList;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    for (auto* clone : FCloneList) {
        auto& sources = clone->FCloneSources;
        sources.erase(std::remove(sources.begin(), sources.end(), this), sources.end());
    }
}

void TZMPClientDataset::CloneCursor(TClientDataSet* source, bool reset, bool keepSettings)
{
    TClientDataSet::CloneCursor(source, reset, keepSettings);
    if (auto* zmp = dynamic_cast<TZMPClientDataset*>(source)) zmp->AddClone(this);
}

void TZMPClientDataset::AddClone(TZMPClientDataset* item)
{
    // Null, self and an already listed item are ignored, so each link is recorded once.
    if (!item || item == this || std::find(FCloneList.begin(), FCloneList.end(), item) != FCloneList.end()) return;
    FCloneList.push_back(item);
    item->FCloneSources.push_back(this);
}

void TZMPClientDataset::RefreshClones()
{
    // Walks a copy and looks each clone up in the live list first, so a clone that left the list
    // during an earlier Refresh is skipped.
    auto list = FCloneList;
    for (auto* clone : list)
        if (std::find(FCloneList.begin(), FCloneList.end(), clone) != FCloneList.end() && clone->Active()) clone->Refresh();
}

void TZMPClientDataset::UpdateBatch()
{
    FApplyUpdatesErrorCode = 0;
    FApplyUpdatesErrorMessage.clear();
    // Posts a pending edit so it enters the change log before ChangeCount is read.
    if (Active()) CheckBrowseMode();
    if (ChangeCount() > 0) {
        if (!Provider()) DatabaseError(QStringLiteral("Missing data provider or data packet"), this);
        auto result = Provider()->ApplyUpdates(this, 1);
        for (const auto& e : result.Errors) {
            SetReconcileError(e.Row, e.Error.ErrorCode(), e.Error.Message());
            TReconcileAction action = raSkip;
            // Only this handler records the code; a replacement that does not set it leaves the
            // code 0, and no exception follows.
            if (OnReconcileError) OnReconcileError(this, e.Error, e.UpdateKind, action);
        }
    }
    if (FApplyUpdatesErrorCode != 0) throw EZMPClientDatasetError(FApplyUpdatesErrorCode, FApplyUpdatesErrorMessage);
}
