#pragma once
// The rows of a client dataset, shared by its clones: one typed vector per column with a state
// byte per cell, the natural order of the rows, and the change log.
// Internal to the engine (ClientDataSet.cpp, FilterExpr.cpp, Provider.cpp).
#include "Field.h"
#include <QString>
#include <unordered_map>
#include <vector>

class TClientDataSet;

enum class TColKind : uint8_t { Int, Float, Curr, Bool, Str, Bytes, Var };

// Cell states.
enum : uint8_t { csValue = 0, csNull = 1, csUnassigned = 2 };

TColKind ColumnKindOf(TFieldType t);

struct TColumn {
    TColKind Kind = TColKind::Var;
    TFieldType Type = ftUnknown;
    std::vector<uint8_t> State;
    std::vector<int64_t> I;      // Int, Curr (raw), Bool
    std::vector<double> D;       // Float (and date-times)
    std::vector<QString> S;
    std::vector<QByteArray> B;
    std::vector<Variant> V;

    void Init(const TFieldDef& def);
    void Resize(size_t n);
    void Reserve(size_t n);
    bool IsNull(int32_t row) const { return State[size_t(row)] != csValue; }
    // Empty for an unassigned cell, Null for a Null one.
    Variant Get(int32_t row) const;
    // Stores an already converted value (TField::ConvertValue form); Empty = unassigned.
    void Set(int32_t row, const Variant& v);
    // Converts any value to the column's type (EConvertError) and stores it.
    void SetConverted(int32_t row, const Variant& v);
    // <0, 0, >0; Null first. Texts optionally without regard to case.
    int Compare(int32_t a, int32_t b, bool caseIns) const;
    size_t DataSize() const;
};

// Row states (per row): the TUpdateStatus values, and rsDead for a row that is gone for good.
enum : uint8_t { rsDead = 0xFF };

class TDataStore {
public:
    std::vector<TFieldDef> Defs;
    std::vector<TColumn> Cols;
    std::vector<uint8_t> RowStatus;               // TUpdateStatus or rsDead, per row
    std::vector<int32_t> Order;                   // natural order of the rows that are not dead
    std::unordered_map<int32_t, std::vector<Variant>> Originals;   // saved values of changed rows
    std::vector<int32_t> ChangeLog;               // rows in order of their first change
    std::unordered_map<int32_t, std::pair<int, QString>> Errors;   // reconcile errors
    bool LogChanges = true;
    std::vector<TClientDataSet*> Cursors;

    int32_t RowCount() const { return int32_t(RowStatus.size()); }
    int ColumnCount() const { return int(Cols.size()); }
    bool Visible(int32_t row) const { uint8_t s = RowStatus[size_t(row)]; return s != usDeleted && s != rsDead; }

    void Define(const std::vector<TFieldDef>& defs);
    void Clear();
    // A new row with every cell unassigned; returns its number (not yet in Order).
    int32_t NewRow();
    std::vector<Variant> RowValues(int32_t row) const;
    // Records the saved values of a row before its first change; adds it to the change log.
    void LogChange(int32_t row, TUpdateStatus newStatus);
    void RemoveFromChangeLog(int32_t row);
    void Merge();
    void MergeRow(int32_t row);
    // Restores one row to its saved values; returns what happened to it:
    // 0 nothing, 1 values restored (modified), 2 row gone (was inserted), 3 row back (was deleted).
    int RevertRow(int32_t row);
    int ChangeCount() const { return int(ChangeLog.size()); }
    size_t DataSize() const;
};
