/*
 * Stores a client dataset's rows column by column. Each TColumn keeps the one typed vector that
 * ColumnKindOf picks for its field type, plus one state byte per cell that tells a value, Null and
 * unassigned apart; Get and Set translate between those vectors and Variants. TDataStore adds a
 * per-row status, the natural order of live rows, and the change log. Define must run before
 * NewRow grows every column in step. LogChange saves a row before its first change, and Merge,
 * MergeRow or RevertRow later resolve it: they either accept the change, turning deleted rows into
 * rsDead, or restore the saved values.
 */
#include "DataStore.h"
#include "ClientDataSet.h"
#include <algorithm>
#include <cmath>

TColKind ColumnKindOf(TFieldType t)
{
    // Every field type maps to exactly one storage vector, and any type not listed falls to Var,
    // which keeps the whole Variant.
    switch (t) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftShortint: case ftByte: case ftLargeint:
    case ftLongWord:
        return TColKind::Int;
    // Date and time types are stored as the TDateTime double and are turned back into TDateTime by
    // Get through IsDateType.
    case ftFloat: case ftFMTBcd: case ftSingle: case ftExtended: case ftDate: case ftTime: case ftDateTime:
    case ftTimeStamp:
        return TColKind::Float;
    // BCD and currency keep the raw int64 of Currency, so comparing and storing them is exact
    // integer work.
    case ftBCD: case ftCurrency:
        return TColKind::Curr;
    case ftBoolean:
        return TColKind::Bool;
    case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar: case ftMemo: case ftWideMemo:
    case ftFmtMemo: case ftGuid: case ftOraClob:
        return TColKind::Str;
    case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftTypedBinary: case ftOraBlob:
    case ftParadoxOle: case ftDBaseOle: case ftStream:
        return TColKind::Bytes;
    default:
        return TColKind::Var;
    }
}

static bool IsDateType(TFieldType t)
{
    return t == ftDate || t == ftTime || t == ftDateTime || t == ftTimeStamp;
}

static bool IsSmallIntType(TFieldType t)
{
    // Only reached for Int-kind columns, so every Int type except the two 64-bit ones is handed
    // out as int.
    return t != ftLargeint && t != ftLongWord;
}

void TColumn::Init(const TFieldDef& def)
{
    Type = def.DataType;
    Kind = ColumnKindOf(def.DataType);
}

void TColumn::Resize(size_t n)
{
    // New cells start unassigned, and only the vector that matches Kind grows; the vectors of
    // other kinds stay empty for this column.
    State.resize(n, csUnassigned);
    switch (Kind) {
    case TColKind::Int: case TColKind::Curr: case TColKind::Bool: I.resize(n); break;
    case TColKind::Float: D.resize(n); break;
    case TColKind::Str: S.resize(n); break;
    case TColKind::Bytes: B.resize(n); break;
    case TColKind::Var: V.resize(n); break;
    }
}

void TColumn::Reserve(size_t n)
{
    // Only reserves capacity; rows still have to be created through Resize.
    State.reserve(n);
    switch (Kind) {
    case TColKind::Int: case TColKind::Curr: case TColKind::Bool: I.reserve(n); break;
    case TColKind::Float: D.reserve(n); break;
    case TColKind::Str: S.reserve(n); break;
    case TColKind::Bytes: B.reserve(n); break;
    case TColKind::Var: V.reserve(n); break;
    }
}

Variant TColumn::Get(int32_t row) const
{
    // No bounds check is made: row must be below the column's length.
    const size_t r = size_t(row);
    uint8_t st = State[r];
    if (st == csUnassigned) return Variant();
    if (st == csNull) return Variant::Null();
    switch (Kind) {
    case TColKind::Int:
        if (IsSmallIntType(Type)) return Variant(int(I[r]));
        return Variant(static_cast<long long>(I[r]));
    case TColKind::Curr: return Variant(Currency::FromRaw(I[r]));
    case TColKind::Bool: return Variant(I[r] != 0);
    case TColKind::Float:
        if (IsDateType(Type)) return Variant(TDateTime(D[r]));
        return Variant(D[r]);
    case TColKind::Str: return Variant(S[r]);
    case TColKind::Bytes: return Variant(B[r]);
    case TColKind::Var: return V[r];
    }
    return Variant::Null();
}

void TColumn::Set(int32_t row, const Variant& v)
{
    const size_t r = size_t(row);
    // Empty only marks the cell unassigned; the old data stays in the vector, but Get ignores it
    // because of the state.
    if (v.IsEmpty()) { State[r] = csUnassigned; return; }
    if (v.IsNull()) {
        State[r] = csNull;
        // Heap-backed cells are emptied on Null so their memory is released and DataSize drops;
        // numeric cells keep their bits, which the state then hides.
        if (Kind == TColKind::Str) S[r] = QString();
        else if (Kind == TColKind::Bytes) B[r] = QByteArray();
        else if (Kind == TColKind::Var) V[r] = Variant::Null();
        return;
    }
    switch (Kind) {
    case TColKind::Int: I[r] = v.AsInt64(); break;
    case TColKind::Curr: I[r] = v.AsCurrency().Raw(); break;
    case TColKind::Bool: I[r] = v.AsBoolean() ? 1 : 0; break;
    case TColKind::Float: D[r] = IsDateType(Type) ? v.AsDateTime().Value() : v.AsDouble(); break;
    case TColKind::Str: S[r] = v.AsString(); break;
    case TColKind::Bytes: B[r] = v.AsBytes(); break;
    case TColKind::Var: V[r] = v; break;
    }
    // The state is written last, so if a conversion above throws, the cell keeps both its old
    // value and its old state.
    State[r] = csValue;
}

void TColumn::SetConverted(int32_t row, const Variant& v)
{
    // Null and Empty skip conversion, so an unassigned cell stays unassigned.
    if (v.IsNullOrEmpty()) { Set(row, v); return; }
    switch (Type) {
    case ftGuid: {
        QString s = v.AsString();
        Set(row, s.isEmpty() ? Variant::Null() : Variant(s));
        return;
    }
    case ftDate:
        // The day is kept by flooring, for example 45000.75 becomes 45000.
        Set(row, Variant(TDateTime(std::floor(v.AsDateTime().Value()))));
        return;
    case ftTime:
        Set(row, Variant(v.AsDateTime().TimeOf()));
        return;
    default:
        Set(row, v);
    }
}

// Uses only operator<, so it serves int64, double and QByteArray alike; two NaNs compare as 0.
static inline int Cmp3(auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); }

int TColumn::Compare(int32_t a, int32_t b, bool caseIns) const
{
    const uint8_t sa = State[size_t(a)], sb = State[size_t(b)];
    const bool na = sa != csValue, nb = sb != csValue;
    // Null and unassigned count as equal and sort before any value: a Null against a value gives
    // -1.
    if (na || nb) return na == nb ? 0 : (na ? -1 : 1);
    switch (Kind) {
    case TColKind::Int: case TColKind::Curr: case TColKind::Bool: return Cmp3(I[size_t(a)], I[size_t(b)]);
    case TColKind::Float: return Cmp3(D[size_t(a)], D[size_t(b)]);
    case TColKind::Str: {
        int c = QString::compare(S[size_t(a)], S[size_t(b)], caseIns ? Qt::CaseInsensitive : Qt::CaseSensitive);
        // QString::compare may return any magnitude, so the result is clamped to -1, 0 or 1.
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case TColKind::Bytes: return Cmp3(B[size_t(a)], B[size_t(b)]);
    case TColKind::Var: return Variant::Compare(V[size_t(a)], V[size_t(b)], caseIns);
    }
    return 0;
}

size_t TColumn::DataSize() const
{
    // Gives an estimate: vector capacities times element size, plus for each non-null string a
    // 16-byte header and 2 bytes per UTF-16 unit with a terminator (capacity 10 gives 38 bytes),
    // and likewise for byte arrays at 1 byte each.
    size_t n = State.capacity() + I.capacity() * sizeof(int64_t) + D.capacity() * sizeof(double) +
               S.capacity() * sizeof(QString) + B.capacity() * sizeof(QByteArray) + V.capacity() * sizeof(Variant);
    for (const QString& s : S)
        if (!s.isNull()) n += 16 + size_t(s.capacity()) * 2 + 2;   // header, characters, terminator
    for (const QByteArray& b : B)
        if (!b.isNull()) n += 16 + size_t(b.capacity()) + 1;
    return n;
}

// ---------------------------------------------------------------- TDataStore

void TDataStore::Define(const std::vector<TFieldDef>& defs)
{
    Defs = defs;
    // FieldNo is renumbered from 1 in position order, whatever the incoming defs held.
    for (size_t i = 0; i < Defs.size(); ++i) Defs[i].FieldNo = int(i + 1);
    // Columns are reset to the default before Init sets each one's kind and type from its def.
    Cols.assign(Defs.size(), TColumn());
    for (size_t i = 0; i < Defs.size(); ++i) Cols[i].Init(Defs[i]);
    // Leaves Defs, the column count, LogChanges and Cursors as they are; only row data and the
    // change tracking are emptied.
    Clear();
}

void TDataStore::Clear()
{
    for (auto& c : Cols) {
        c.State.clear(); c.I.clear(); c.D.clear(); c.S.clear(); c.B.clear(); c.V.clear();
    }
    RowStatus.clear();
    Order.clear();
    Originals.clear();
    ChangeLog.clear();
    Errors.clear();
}

int32_t TDataStore::NewRow()
{
    // The new row's number equals the old count, and every column grows with RowStatus so all
    // vectors keep one length.
    const size_t n = RowStatus.size() + 1;
    for (auto& c : Cols) c.Resize(n);
    RowStatus.push_back(usUnmodified);
    return int32_t(n - 1);
}

std::vector<Variant> TDataStore::RowValues(int32_t row) const
{
    std::vector<Variant> v;
    v.reserve(Cols.size());
    for (const auto& c : Cols) v.push_back(c.Get(row));
    return v;
}

void TDataStore::LogChange(int32_t row, TUpdateStatus newStatus)
{
    // With logging off, neither the status nor any originals are recorded, so such edits cannot be
    // reverted.
    if (!LogChanges) return;
    uint8_t& st = RowStatus[size_t(row)];
    if (st == usUnmodified) {
        // Inserted rows save no originals; RevertRow removes them instead of restoring them.
        if (newStatus != usInserted) Originals[row] = RowValues(row);
        ChangeLog.push_back(row);
        st = newStatus;
    } else if (st == usModified && newStatus == usDeleted) {
        st = usDeleted;
    }
    // An inserted row stays inserted when modified; deleting it is handled by the caller.
}

void TDataStore::RemoveFromChangeLog(int32_t row)
{
    // Removes every occurrence of the row, together with its saved values and its reconcile error.
    ChangeLog.erase(std::remove(ChangeLog.begin(), ChangeLog.end(), row), ChangeLog.end());
    Originals.erase(row);
    Errors.erase(row);
}

void TDataStore::MergeRow(int32_t row)
{
    uint8_t& st = RowStatus[size_t(row)];
    // A deleted row is dropped from Order and its cells are nulled to free memory; its number
    // stays taken as rsDead, because NewRow only appends.
    if (st == usDeleted) {
        st = rsDead;
        Order.erase(std::remove(Order.begin(), Order.end(), row), Order.end());
        for (auto& c : Cols) c.Set(row, Variant::Null());
    } else if (st == usModified || st == usInserted) {
        st = usUnmodified;
        for (auto& c : Cols)
            if (c.State[size_t(row)] == csUnassigned) c.State[size_t(row)] = csNull;
    }
    RemoveFromChangeLog(row);
}

void TDataStore::Merge()
{
    bool anyDeleted = false;
    // Same outcome as MergeRow for each logged row, but Order is filtered in one pass at the end
    // instead of once per row.
    for (int32_t row : ChangeLog) {
        uint8_t& st = RowStatus[size_t(row)];
        if (st == usDeleted) {
            st = rsDead;
            anyDeleted = true;
            for (auto& c : Cols) c.Set(row, Variant::Null());
        } else if (st != rsDead) {
            st = usUnmodified;
            for (auto& c : Cols)
                if (c.State[size_t(row)] == csUnassigned) c.State[size_t(row)] = csNull;
        }
    }
    if (anyDeleted)
        Order.erase(std::remove_if(Order.begin(), Order.end(), [this](int32_t r) { return RowStatus[size_t(r)] == rsDead; }),
                    Order.end());
    ChangeLog.clear();
    Originals.clear();
    Errors.clear();
}

int TDataStore::RevertRow(int32_t row)
{
    uint8_t& st = RowStatus[size_t(row)];
    int result = 0;
    // An inserted row has nothing to go back to, so it becomes dead and leaves Order.
    if (st == usInserted) {
        st = rsDead;
        Order.erase(std::remove(Order.begin(), Order.end(), row), Order.end());
        for (auto& c : Cols) c.Set(row, Variant::Null());
        result = 2;
    } else if (st == usModified || st == usDeleted) {
        auto it = Originals.find(row);
        // When no originals were saved, for example because logging was off, the values stay as
        // they are, but the status still returns to unmodified.
        if (it != Originals.end())
            for (size_t i = 0; i < Cols.size(); ++i) Cols[i].Set(row, it->second[i]);
        // The result is chosen before st is reset, so a deleted row reports 3.
        result = st == usDeleted ? 3 : 1;
        st = usUnmodified;
    }
    RemoveFromChangeLog(row);
    return result;
}

size_t TDataStore::DataSize() const
{
    size_t n = RowStatus.capacity() + Order.capacity() * sizeof(int32_t) + ChangeLog.capacity() * sizeof(int32_t);
    for (const auto& c : Cols) n += c.DataSize();
    // Each saved row is counted as a flat 48 bytes of map overhead plus its vector capacity.
    for (const auto& [row, vals] : Originals) n += 48 + vals.capacity() * sizeof(Variant);
    return n;
}
