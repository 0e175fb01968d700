#pragma once
// Non-visual links a window drops in to follow a data source: one field (its value and its
// changes) or the whole dataset (its state notifications as events).
#include "platform/db/DataLink.h"
#include <functional>
#include <memory>

// Follows one field of a data source.
class TZMPDataLinkComponent {
public:
    TZMPDataLinkComponent();
    ~TZMPDataLinkComponent();

    TDataSource* DataSource() const { return FDataLink->DataSource(); }
    void SetDataSource(TDataSource* v) { FDataLink->SetDataSource(v); }
    const QString& DataField() const { return FDataLink->FieldName(); }
    void SetDataField(const QString& v) { FDataLink->SetFieldName(v); }
    // The field's value; Null while the link has no field.
    Variant Value() const;
    // Only when the link can modify its field: puts the dataset into edit and assigns the value.
    void SetValue(const Variant& v);

    std::function<void(TZMPDataLinkComponent* sender, TField* field)> OnDataChange;

private:
    std::unique_ptr<TFieldDataLink> FDataLink;
    bool FDestroying = false;
};

// A data link that forwards its four notifications as events.
class TDataSetLink : public TDataLink {
public:
    std::function<void()> FOnActiveChange;
    std::function<void()> FOnDataSetChanged;
    std::function<void(int distance)> FOnDataSetScrolled;
    std::function<void(TField* field)> FOnRecordChanged;

protected:
    void ActiveChanged() override;
    void DataSetChanged() override;
    void DataSetScrolled(int distance) override;
    void RecordChanged(TField* field) override;
};

// Forwards the state notifications of a whole data source.
class TZMPDataSetLinkComponent {
public:
    TZMPDataSetLinkComponent();
    ~TZMPDataSetLinkComponent();

    TDataSource* DataSource() const { return FDataLink->DataSource(); }
    void SetDataSource(TDataSource* v) { FDataLink->SetDataSource(v); }

    std::function<void(TZMPDataSetLinkComponent* sender)> OnActiveChange;
    std::function<void(TZMPDataSetLinkComponent* sender)> OnDataSetChanged;
    std::function<void(TZMPDataSetLinkComponent* sender, int distance)> OnDataSetScrolled;
    std::function<void(TZMPDataSetLinkComponent* sender, TField* field)> OnRecordChanged;

private:
    std::unique_ptr<TDataSetLink> FDataLink;
    bool FDestroying = false;
};
