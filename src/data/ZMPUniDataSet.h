#pragma once
// The client datasets of the data modules: the common base (clones renewed with their source,
// SortBy, Up/Down, key values kept across a refresh, UpdateBatch/CancelBatch/AcceptChanges
// with the reconcile error kept) and the plain in-memory TZMPUniDataSet that modules fill.
#include "data/ZMPDataTypes.h"
#include "platform/db/ClientDataSet.h"
#include <QString>
#include <QStringList>
#include <vector>

class TZMPCustomUniDataSetClientDataSet : public TClientDataSet, public IValidateData, public IRequiredField {
public:
    TZMPCustomUniDataSetClientDataSet();
    ~TZMPCustomUniDataSetClientDataSet() override;
    QString ClassName() const override { return QStringLiteral("TZMPCustomUniDataSetClientDataSet"); }

    // Makes this dataset a cloned cursor of source (with keepSettings it keeps its own filter
    // and index), re-applies its filter and data-source links, and registers with source when
    // source belongs to this family, so that source.RefreshClones() renews it.
    void Clone(TClientDataSet* source, bool keepSettings);
    // Registers a clone once; a destroyed clone leaves the list.
    void AddClone(TZMPCustomUniDataSetClientDataSet* clone, bool keepSettings);
    // Clones every registered clone again from this dataset, re-applies its filter and links,
    // then lets it renew its own clones.
    void RefreshClones();
    int CloneCount() const { return int(FCloneList.size()); }

    // Orders the rows by the fields, each ascending or descending, texts without regard to case.
    void SortBy(const TSortInfoArray& orders);
    using TClientDataSet::SortBy;
    // Swap the field's value between the current row and the row before (Up) or after (Down).
    void Up(const QString& sortFieldName);
    void Down(const QString& sortFieldName);

    bool IsRequiredField(const TField* field) override { (void)field; return false; }
    bool IsRequiredField(const QString& fieldName) override { (void)fieldName; return false; }
    void SetValidateDataEvent(TZMPValidateDataEvent validateEvent) override { FValidateDataEvent = std::move(validateEvent); }

    // Sends the pending changes through the provider (one failed row tolerated); raises
    // EZMPSqlError with the reconcile error when a row failed with a number other than 0.
    // When the provider ran its own transaction and committed, the applied rows are merged;
    // inside a caller's transaction every change stays pending until AcceptChanges, so that a
    // commit the service refuses loses nothing.
    void UpdateBatch();
    // Drops every pending change.
    void CancelBatch();
    // The current values become the saved ones; nothing is sent.
    void AcceptChanges();

    int ApplyUpdatesErrorCode() const { return FApplyUpdatesErrorCode; }
    const QString& ApplyUpdatesErrorMessage() const { return FApplyUpdatesErrorMessage; }
    // Names of the key fields, filled at each open.
    const QStringList& KeyFields() const { return FKeyFields; }

protected:
    void DoAfterOpen() override;
    void DoBeforeRefresh() override;
    void DoAfterRefresh() override;
    // Switches the filter off and on and re-attaches the data sources, so that their controls
    // show the new rows.
    void ReapplyFilterAndLinks();

    int FApplyUpdatesErrorCode = 0;
    QString FApplyUpdatesErrorMessage;
    QStringList FKeyFields;
    TVariantArray FCurrentRecordKeyValues;
    TZMPValidateDataEvent FValidateDataEvent;

private:
    void Swap(const QString& sortFieldName, bool up);
    std::vector<std::pair<TZMPCustomUniDataSetClientDataSet*, bool>> FCloneList;
    std::vector<TZMPCustomUniDataSetClientDataSet*> FCloneSources;
};

class TZMPUniDataSetClientDataSet : public TZMPCustomUniDataSetClientDataSet {
public:
    QString ClassName() const override { return QStringLiteral("TZMPUniDataSetClientDataSet"); }
};

// The plain in-memory dataset of the modules; it has no provider.
class TZMPUniDataSet : public TZMPUniDataSetClientDataSet {
public:
    QString ClassName() const override { return QStringLiteral("TZMPUniDataSet"); }
};
