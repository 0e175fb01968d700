#pragma once
// A client dataset that remembers the datasets cloned from it and turns a reconcile error into
// an exception; used as a throw-away clone to walk the rows of another dataset.
#include "platform/core/Exception.h"
#include "platform/db/ClientDataSet.h"
#include <vector>

class EZMPClientDatasetError : public Exception {
public:
    EZMPClientDatasetError(int nativeError, const QString& errorMessage) : Exception(errorMessage), FNativeError(nativeError) {}
    QString ClassName() const override { return QStringLiteral("EZMPClientDatasetError"); }
    int NativeError() const { return FNativeError; }

private:
    int FNativeError;
};

class TZMPClientDataset : public TClientDataSet {
public:
    TZMPClientDataset();
    ~TZMPClientDataset() override;
    QString ClassName() const override { return QStringLiteral("TZMPClientDataset"); }

    // The platform clone; a TZMPClientDataset source then registers this dataset.
    void CloneCursor(TClientDataSet* source, bool reset, bool keepSettings = false);
    // Adds item once; a destroyed item leaves the list.
    void AddClone(TZMPClientDataset* item);
    // Refreshes every registered clone, first to last.
    void RefreshClones();
    int CloneCount() const { return int(FCloneList.size()); }

    void AcceptChanges() { MergeChangeLog(); }
    void CancelBatch() { CancelUpdates(); }
    // Applies the change log through the provider with at most one error, without merging it;
    // raises EZMPClientDatasetError when an error code other than 0 was recorded.
    void UpdateBatch();

    int ApplyUpdatesErrorCode() const { return FApplyUpdatesErrorCode; }
    const QString& ApplyUpdatesErrorMessage() const { return FApplyUpdatesErrorMessage; }

private:
    std::vector<TZMPClientDataset*> FCloneList;
    std::vector<TZMPClientDataset*> FCloneSources;
    int FApplyUpdatesErrorCode = 0;
    QString FApplyUpdatesErrorMessage;
};
