#pragma once
// Columns and rows of an open answer of the SQL interface.
//
// A row keeps its values packed in one allocation: a small header, an offset table and one
// tagged cell per column (texts as UTF-8, GUID keys as their 16 bytes, numbers and date-times as
// 4 or 8 bytes). Values are turned into Variants only when they are read, so that an open of
// 100,000 rows costs about as much memory as the answer's text.
#include "platform/core/Variant.h"
#include <QString>
#include <cstdint>
#include <vector>

// Column type codes of the wire protocol.
enum TRemoteDataType : int {
    dtUnknown = 0,
    dtNChar = 1,
    dtNVarChar = 2,
    dtChar = 3,
    dtVarChar = 4,
    dtBinary = 5,
    dtVarBinary = 6,
    dtImage = 7,
    dtBit = 8,
    dtTinyInt = 9,
    dtSmallInt = 10,
    dtInt = 11,
    dtBigInt = 12,
    dtFloat = 13,
    dtReal = 14,
    dtDecimal = 15,
    dtSmallMoney = 16,
    dtMoney = 17,
    dtSmallDateTime = 18,
    dtDateTime = 19,
    dtDateTime2 = 20,
    dtDate = 21,
    dtTime = 22,
    dtDateTimeOffset = 23,
    dtTimestamp = 24,
    dtUniqueIdentifier = 25,
    dtXml = 26,
};

// One column as the service describes it.
class TRemoteField {
public:
    QString Name;
    int DataType = dtUnknown;   // the code as received (may lie outside 0..26)
    bool AllowDBNull = false;
    int ColumnSize = 0;
    int NumericPrecision = 0;
    int NumericScale = 0;
    bool IsLong = false;
    bool IsKey = false;
    QString BaseTableName;
    QString BaseColumnName;

    void Assign(const TRemoteField& source) { *this = source; }
};

class TRemoteFields {
public:
    int Count() const { return int(FItems.size()); }
    TRemoteField& operator[](int i) { return FItems[size_t(i)]; }
    const TRemoteField& operator[](int i) const { return FItems[size_t(i)]; }
    TRemoteField& Add() { return FItems.emplace_back(); }
    void Clear() { FItems.clear(); }
    // Position of the first column of that name (case-insensitive), or -1.
    int FieldIndex(const QString& fieldName) const;
    void Assign(const TRemoteFields& source) { FItems = source.FItems; }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<TRemoteField> FItems;
};

enum class TRESTRowState : uint8_t { rsUnmodified, rsModified, rsNew, rsDeleted };

class TRowBuilder;

// One row: one value per column. A value never assigned reads as Null.
class TRowData {
public:
    TRowData() = default;
    // A row of `count` unassigned values.
    explicit TRowData(int count);
    TRowData(const TRowData& o);
    TRowData& operator=(const TRowData& o);
    TRowData(TRowData&& o) noexcept : RowState(o.RowState), FData(o.FData), FCount(o.FCount) { o.FData = nullptr; o.FCount = 0; }
    TRowData& operator=(TRowData&& o) noexcept;
    ~TRowData();

    int Count() const { return int(FCount); }
    // The value at a column; Null for an unassigned one. Raises EArgumentError out of range.
    Variant Value(int index) const;
    // True when the value was assigned (a Null value counts as assigned).
    bool IsAssigned(int index) const;
    void SetValue(int index, const Variant& value);
    // Every value in column order.
    std::vector<Variant> RowArray() const;
    // Bytes held by the row's packed values.
    size_t DataSize() const;

    TRESTRowState RowState = TRESTRowState::rsUnmodified;

private:
    friend class TRowBuilder;
    uint8_t* FData = nullptr;
    uint32_t FCount = 0;
};

// The rows of an open, and the rows deleted from them since.
class TRows {
public:
    int Count() const { return int(FItems.size()); }
    TRowData& operator[](int i) { return FItems[size_t(i)]; }
    const TRowData& operator[](int i) const { return FItems[size_t(i)]; }
    TRowData& Add(TRowData&& row) { return FItems.emplace_back(std::move(row)); }
    // Marks the row deleted and moves it to DeletedRows.
    void Delete(int index);
    void Clear() { FItems.clear(); FDeletedRows.clear(); }
    void Reserve(size_t n) { FItems.reserve(n); }
    const std::vector<TRowData>& DeletedRows() const { return FDeletedRows; }
    void Swap(TRows& o) noexcept { FItems.swap(o.FItems); FDeletedRows.swap(o.FDeletedRows); }

private:
    std::vector<TRowData> FItems;
    std::vector<TRowData> FDeletedRows;
};

// Builds one row cell by cell, in column order; cells not given stay unassigned.
class TRowBuilder {
public:
    void Begin(int count);
    int Position() const { return FPos; }
    void AddNull();
    void AddBoolean(bool v);
    void AddInteger(int32_t v);
    void AddInt64(int64_t v);
    void AddDouble(double v);
    void AddCurrency(Currency v);
    void AddDateTime(TDateTime v);
    // UTF-8 text; a GUID in its braced upper-case form is kept as its 16 bytes.
    void AddUtf8(const char* s, size_t len, bool maybeGuid = false);
    void AddBytes(const char* s, size_t len);
    void AddVariant(const Variant& v);
    TRowData Finish();

private:
    friend class TRowData;
    void StartCell();
    void AddRawCell(const uint8_t* p, size_t len);
    std::vector<uint8_t> FBuf;
    std::vector<uint32_t> FOffsets;
    int FCount = 0;
    int FPos = 0;
};

// Parses the braced upper-case 38-character GUID text into its 16 bytes; false otherwise.
bool ParseCanonicalGuid(const char* s, size_t len, uint8_t out[16]);
