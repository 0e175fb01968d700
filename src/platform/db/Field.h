#pragma once
// Field definitions (the columns a dataset holds) and fields (the typed view of one column or
// computed value of the current record, with display and edit text).
#include "DB.h"
#include <QString>
#include <memory>
#include <vector>

// A column of a dataset: name, type, size, precision, required and read-only.
struct TFieldDef {
    QString Name;
    TFieldType DataType = ftUnknown;
    int Size = 0;          // characters of text types, scale of ftBCD/ftFMTBcd, 38 for ftGuid
    int Precision = 0;
    bool Required = false;
    bool ReadOnly = false;
    bool InKey = false;    // part of the key the provider locates rows by (pfInKey on the field)
    int FieldNo = 0;       // 1-based position among the definitions

    TFieldDef() = default;
    TFieldDef(const QString& name, TFieldType type, int size = 0, bool required = false)
        : Name(name), DataType(type), Size(size), Required(required) {}
};

class TFieldDefs {
public:
    int Count() const { return int(FItems.size()); }
    TFieldDef& operator[](int i) { return FItems.at(size_t(i)); }
    const TFieldDef& operator[](int i) const { return FItems.at(size_t(i)); }
    // Appends a definition; FieldNo becomes its position.
    TFieldDef& Add(const QString& name, TFieldType type, int size = 0, bool required = false);
    TFieldDef& Add(const TFieldDef& def);
    void Clear() { FItems.clear(); }
    // Position of the definition of that name (case-insensitive), or -1.
    int IndexOf(const QString& name) const;
    const TFieldDef* Find(const QString& name) const;
    const std::vector<TFieldDef>& Items() const { return FItems; }
    void Assign(const std::vector<TFieldDef>& defs);
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<TFieldDef> FItems;
};

// One field of a dataset. Data fields read and write the current record of their dataset;
// calculated fields hold what OnCalcFields puts in them; lookup fields look their value up in
// another dataset by key. Reading a field of a closed dataset gives Null.
class TField {
public:
    TField(const QString& fieldName, TFieldType dataType, int size = 0, TFieldKind kind = fkData);
    virtual ~TField();
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    TDataSet* DataSet() const { return FDataSet; }
    const QString& FieldName() const { return FFieldName; }
    TFieldType DataType() const { return FDataType; }
    TFieldKind FieldKind() const { return FFieldKind; }
    bool Calculated() const { return FFieldKind == fkCalculated || FFieldKind == fkInternalCalc; }
    bool Lookup() const { return FFieldKind == fkLookup; }
    bool IsBlob() const { return IsBlobFieldType(FDataType); }
    // 1-based position of the column it reads (0 for calculated and lookup fields).
    int FieldNo() const { return FFieldNo; }
    // Position among the dataset's fields.
    int Index() const;

    int Size() const { return FSize; }
    void SetSize(int v) { FSize = v; }
    int Precision() const { return FPrecision; }
    void SetPrecision(int v) { FPrecision = v; }
    bool Required() const { return FRequired; }
    void SetRequired(bool v) { FRequired = v; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool v) { FReadOnly = v; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool v) { FVisible = v; }
    TProviderFlags ProviderFlags() const { return FProviderFlags; }
    void SetProviderFlags(TProviderFlags v) { FProviderFlags = v; }
    int DisplayWidth() const;
    void SetDisplayWidth(int v) { FDisplayWidth = v; }

    // The label shown to the user; the field name until one is set.
    QString DisplayLabel() const { return FDisplayLabel.isEmpty() ? FFieldName : FDisplayLabel; }
    void SetDisplayLabel(const QString& v) { FDisplayLabel = v; }
    QString DisplayName() const { return DisplayLabel(); }
    // A free number of the field's owner; grids read a non-zero Tag as a fixed column width.
    int Tag() const { return FTag; }
    void SetTag(int v) { FTag = v; }
    // Display and edit formats of numbers and dates ("#,##0.00", "dd.mm.yyyy", ...).
    const QString& DisplayFormat() const { return FDisplayFormat; }
    void SetDisplayFormat(const QString& v) { FDisplayFormat = v; }
    const QString& EditFormat() const { return FEditFormat; }
    void SetEditFormat(const QString& v) { FEditFormat = v; }
    // Numeric fields shown as amounts with two decimals.
    bool Currency() const { return FCurrency; }
    void SetCurrency(bool v) { FCurrency = v; }

    // Lookup fields: KeyFields of this dataset are looked up as LookupKeyFields in
    // LookupDataSet, and LookupResultField of the row found is the value.
    const QString& KeyFields() const { return FKeyFields; }
    void SetKeyFields(const QString& v) { FKeyFields = v; }
    TDataSet* LookupDataSet() const { return FLookupDataSet; }
    void SetLookupDataSet(TDataSet* v) { FLookupDataSet = v; }
    const QString& LookupKeyFields() const { return FLookupKeyFields; }
    void SetLookupKeyFields(const QString& v) { FLookupKeyFields = v; }
    const QString& LookupResultField() const { return FLookupResultField; }
    void SetLookupResultField(const QString& v) { FLookupResultField = v; }

    // Value of the current record. Null when there is none.
    Variant Value() const;
    // Writes into the record being edited; raises EDatabaseError when the dataset is not in
    // an editing state or the field cannot be modified, EConvertError when the value does not
    // fit the type. An Empty value is stored as Null.
    void SetValue(const Variant& v);
    Variant AsVariant() const { return Value(); }
    void SetAsVariant(const Variant& v) { SetValue(v); }
    bool IsNull() const { return Value().IsNullOrEmpty(); }
    void Clear() { SetValue(Variant::Null()); }

    // Typed reads: Null reads as "", 0, 0.0, False, 0 date.
    QString AsString() const;
    int32_t AsInteger() const;
    int64_t AsLargeInt() const;
    double AsFloat() const;
    ::Currency AsCurrency() const;
    TDateTime AsDateTime() const;
    bool AsBoolean() const;
    QByteArray AsBytes() const;
    // Typed writes: text is converted to the field's type (EConvertError when it is not one).
    void SetAsString(const QString& v);
    void SetAsInteger(int32_t v) { SetValue(Variant(v)); }
    void SetAsLargeInt(int64_t v) { SetValue(Variant(static_cast<long long>(v))); }
    void SetAsFloat(double v) { SetValue(Variant(v)); }
    void SetAsCurrency(::Currency v) { SetValue(Variant(v)); }
    void SetAsDateTime(TDateTime v) { SetValue(Variant(v)); }
    void SetAsBoolean(bool v) { SetValue(Variant(v)); }
    void SetAsBytes(const QByteArray& v) { SetValue(Variant(v)); }

    // The value as loaded (before the pending change of the row) and the changed value
    // (Empty when the row left the field unchanged).
    Variant OldValue() const;
    Variant NewValue() const;
    // Changes the value that a provider will send for the row (only while the dataset is a
    // delta handed to BeforeUpdateRecord).
    void SetNewValue(const Variant& v);

    // Text shown by controls (DisplayFormat, OnGetText) and edited by them (EditFormat,
    // OnSetText). Null shows as "".
    QString DisplayText() const;
    QString Text() const;
    void SetText(const QString& v);

    // True when the dataset can modify this field now (writable field, dataset can edit).
    bool CanModify() const;
    // Raises the error a write to this field would raise now; nothing when it can be written.
    void CheckCanModify() const;
    // Converts a value to this field's type, as SetValue stores it; raises EConvertError.
    Variant ConvertValue(const Variant& v) const;

    TFieldNotifyEvent OnChange;
    TFieldNotifyEvent OnValidate;
    TFieldGetTextEvent OnGetText;
    TFieldSetTextEvent OnSetText;

private:
    friend class TDataSet;
    friend class TFields;
    QString FormatValue(const Variant& v, bool display) const;

    TDataSet* FDataSet = nullptr;
    QString FFieldName;
    TFieldType FDataType;
    TFieldKind FFieldKind;
    int FFieldNo = 0;
    int FColumn = -1;          // column of the data store, -1 when none
    int FSize = 0;
    int FPrecision = 0;
    int FDisplayWidth = 0;
    bool FRequired = false;
    bool FReadOnly = false;
    bool FVisible = true;
    bool FCurrency = false;
    TProviderFlags FProviderFlags = pfInUpdate | pfInWhere;
    QString FDisplayLabel, FDisplayFormat, FEditFormat;
    int FTag = 0;
    QString FKeyFields, FLookupKeyFields, FLookupResultField;
    TDataSet* FLookupDataSet = nullptr;
};

// The fields of a dataset, in order. Owns them.
class TFields {
public:
    int Count() const { return int(FItems.size()); }
    TField* operator[](int i) const { return FItems.at(size_t(i)).get(); }
    TField* Fields(int i) const { return (*this)[i]; }
    // By name without regard to case; nullptr when absent.
    TField* FindField(const QString& name) const;
    int IndexOf(const TField* f) const;
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    friend class TDataSet;
    std::vector<std::unique_ptr<TField>> FItems;
};
