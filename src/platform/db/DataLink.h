#pragma once
// Data sources and data links: how controls and other modules follow a dataset.
// A TDataSource is attached to one dataset; TDataLinks attach to a data source and are told
// when the dataset opens or closes, scrolls, changes state or changes a field.
#include "DataSet.h"
#include <QString>
#include <functional>
#include <vector>

class TDataSource {
public:
    TDataSource() = default;
    virtual ~TDataSource();
    TDataSource(const TDataSource&) = delete;
    TDataSource& operator=(const TDataSource&) = delete;

    TDataSet* DataSet() const { return FDataSet; }
    // Detaches from the old dataset and attaches to the new one; links are told.
    void SetDataSet(TDataSet* v);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool v);
    bool AutoEdit() const { return FAutoEdit; }
    void SetAutoEdit(bool v) { FAutoEdit = v; }
    // The dataset's state, dsInactive without dataset or while disabled.
    TDataSetState State() const;
    // Puts the dataset into edit when AutoEdit and it is browsing.
    void Edit();
    bool IsLinkedTo(const TDataSet* ds) const { return FDataSet == ds; }
    const std::vector<TDataLink*>& DataLinks() const { return FDataLinks; }

    std::function<void(TDataSource* sender)> OnStateChange;
    std::function<void(TDataSource* sender, TField* field)> OnDataChange;
    std::function<void(TDataSource* sender)> OnUpdateData;

protected:
    virtual void DataEvent(TDataEvent event, TField* field);

private:
    friend class TDataSet;
    friend class TDataLink;
    void NotifyLinks(TDataEvent event, TField* field);
    void AddLink(TDataLink* l);
    void RemoveLink(TDataLink* l);
    TDataSet* FDataSet = nullptr;
    bool FEnabled = true;
    bool FAutoEdit = true;
    TDataSetState FLastState = dsInactive;
    std::vector<TDataLink*> FDataLinks;
};

class TDataLink {
public:
    TDataLink() = default;
    virtual ~TDataLink();
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    TDataSource* DataSource() const { return FDataSource; }
    void SetDataSource(TDataSource* v);
    TDataSet* DataSet() const;
    // The data source has an open dataset.
    bool Active() const { return FActive; }
    // The dataset is in edit or insert (through this link's source).
    bool Editing() const { return FEditing; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool v);
    // Puts the dataset into edit (unless read-only); true when it is editing afterwards.
    bool Edit();
    // Asks this link to write its control's value into the record (UpdateData).
    void UpdateRecord();

protected:
    virtual void ActiveChanged() {}
    // Default: RecordChanged(nullptr).
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    virtual void DataSetScrolled(int distance) { (void)distance; DataSetChanged(); }
    virtual void RecordChanged(TField* field) { (void)field; }
    virtual void EditingChanged() {}
    virtual void LayoutChanged() { DataSetChanged(); }
    virtual void CheckBrowseMode() {}
    virtual void UpdateData() {}
    virtual void FocusControl(TField* field) { (void)field; }
    // Dispatches one notification to the operations above.
    virtual void DataEvent(TDataEvent event, TField* field);

private:
    friend class TDataSource;
    void UpdateState();
    TDataSource* FDataSource = nullptr;
    bool FActive = false;
    bool FEditing = false;
    bool FReadOnly = false;
    bool FUpdating = false;
};

// A link to one field of a data source.
class TFieldDataLink : public TDataLink {
public:
    const QString& FieldName() const { return FFieldName; }
    void SetFieldName(const QString& v);
    // The field of that name while the dataset is open; nullptr otherwise.
    TField* Field() const { return FField; }
    // The link can write its field now (field writable, dataset can modify, link not read-only).
    bool CanModify() const;
    // The control's value changed and must be written at the next UpdateRecord.
    void Modified() { FModified = true; }
    void Reset();

    std::function<void()> OnDataChange;
    std::function<void()> OnActiveChange;
    std::function<void()> OnEditingChange;
    std::function<void()> OnUpdateData;

protected:
    void ActiveChanged() override;
    void RecordChanged(TField* field) override;
    void EditingChanged() override;
    void LayoutChanged() override;
    void UpdateData() override;

private:
    void UpdateField();
    QString FFieldName;
    TField* FField = nullptr;
    bool FModified = false;
};
