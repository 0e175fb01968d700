/*
 * Runs one request of a remote SQL interface through a connection and keeps the returned columns
 * and rows in memory as a browsable, editable dataset, with query and stored-procedure variants
 * and a blob stream over field values. InternalOpen fetches columns and rows once per open and
 * BuildFieldDefs maps the usable columns to field definitions through FDefColumns, which every
 * value read, post and search then uses to find a field's column. Edits and inserts change the
 * in-memory rows and their row state; nothing is sent until a provider executes statements through
 * the PS methods. Close drops the rows so that the next open fetches again.
 */
#include "data/ZMPRESTDataSet.h"

#include "platform/core/ZMPExceptions.h"
#include "platform/db/Field.h"
#include <QRegularExpression>
#include <QtGlobal>

TZMPCustomRESTDataSet::TZMPCustomRESTDataSet() : FParameters(this) {}

TZMPCustomRESTDataSet::~TZMPCustomRESTDataSet() = default;

bool TZMPCustomRESTDataSet::IsRequiredField(const QString& fieldName) const
{
    return FRequiredFields.contains(fieldName, Qt::CaseInsensitive);
}

void TZMPCustomRESTDataSet::SetOutputParamsValue()
{
    if (FSetOutputParamsValueMethod)
        FSetOutputParamsValueMethod();
}

// ---------------------------------------------------------------- open / close

void TZMPCustomRESTDataSet::InternalOpen()
{
    // Filtering is refused both here and in InternalFilterChanged, so a dataset can neither open
    // nor become filtered with a filter active.
    if (FilterActive())
        DatabaseError(QStringLiteral("Filtering is not supported by %1").arg(ClassName()), this);
    // FLoaded lets a reopen without a close reuse the rows already fetched; InternalClose clears
    // it so the next open asks the connection again.
    if (!FLoaded) {
        TZMPCustomRESTConnection* connection = Connection();
        if (!connection)
            throw ERESTDataSetError(QStringLiteral("No connection"));
        TRemoteFields fields;
        TRows rows;
        // Results go into locals first, so a failing request leaves the previous columns and rows
        // untouched.
        connection->OpenDataSet(FCommandType, FCommandText, FParameters, fields, rows, FCommandTimeout);
        FRemoteFields = std::move(fields);
        FRemoteData.Swap(rows);
        FLoaded = true;
    }
    BuildFieldDefs();
}

void TZMPCustomRESTDataSet::BuildFieldDefs()
{
    TFieldDefs& defs = FieldDefs();
    defs.Clear();
    FDefColumns.clear();
    // Columns of unknown type get no definition, so definition and column indexes can differ: with
    // column 0 unknown, definition 0 maps to column 1.
    for (int col = 0; col < FRemoteFields.Count(); ++col) {
        const TRemoteField& c = FRemoteFields[col];
        TFieldType type = RemoteTypeToFieldType(c.DataType, c.NumericPrecision, c.NumericScale, c.IsLong);
        // A decimal without scale and with fewer than 10 digits fits an integer; DECIMAL(9,0)
        // becomes ftInteger, DECIMAL(10,0) keeps the mapped type.
        if (c.DataType == dtDecimal && c.NumericScale == 0 && c.NumericPrecision < 10)
            type = ftInteger;
        if (type == ftUnknown)
            continue;
        int size = 0, precision = 0;
        switch (type) {
        case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar: case ftBytes: case ftVarBytes:
            size = c.ColumnSize;
            break;
        case ftBCD: case ftFMTBcd:
            // The scale is read as a signed byte: a scale of 2 gives size 2, a scale of 255 reads
            // as -1 and falls back to size 4.
            size = int8_t(uint8_t(c.NumericScale));
            if (size < 0)
                size = 4;
            precision = c.NumericPrecision;
            break;
        case ftGuid:
            size = 38;
            break;
        default:
            break;
        }
        QString name = c.Name;
        // Unnamed or repeated column names get the first free suffix: a second "ID" becomes "ID_1"
        // (or "ID_2" if that exists), an unnamed column "COLUMN1", "COLUMN2"...
        if (name.isEmpty() || defs.IndexOf(name) >= 0) {
            for (int n = 1;; ++n) {
                const QString candidate = c.Name.isEmpty() ? QStringLiteral("COLUMN%1").arg(n)
                                                           : QStringLiteral("%1_%2").arg(c.Name).arg(n);
                if (defs.IndexOf(candidate) < 0) {
                    name = candidate;
                    break;
                }
            }
        }
        TFieldDef& def = defs.Add(name, type, size);
        def.Precision = precision;
        // Kept in step with defs.Add, so entry k is the column of definition k.
        FDefColumns.push_back(col);
    }
    FRequiredFields.clear();
    // A definition is required when the remote column found by its name does not allow nulls.
    for (const TFieldDef& d : defs) {
        const int col = FRemoteFields.FieldIndex(d.Name);
        if (col >= 0 && !FRemoteFields[col].AllowDBNull)
            FRequiredFields << d.Name;
    }
}

void TZMPCustomRESTDataSet::InternalClose()
{
    FRemoteData.Clear();
    FRemoteFields.Clear();
    FDefColumns.clear();
    FLoaded = false;
}

// ---------------------------------------------------------------- values

const TRowData* TZMPCustomRESTDataSet::CurrentRow() const
{
    const int pos = CurrentPos();
    // Covers an empty result and a position past the end; callers treat nullptr as no record.
    if (pos < 0 || pos >= FRemoteData.Count())
        return nullptr;
    return &FRemoteData[pos];
}

namespace {

// The value in the form a field of that type reads.
Variant NativeValue(const Variant& v, const TField* field)
{
    // Null and empty both read as Null, whatever the field type.
    if (v.IsNullOrEmpty())
        return Variant::Null();
    switch (field->DataType()) {
    case ftString: case ftFixedChar: case ftGuid: case ftWideString: case ftFixedWideChar:
        // Each branch returns the value as it is when it already has the field's variant type and
        // converts it otherwise, so a compare against a read value sees one form.
        return v.IsString() ? v : Variant(v.AsString());
    case ftSmallint: case ftWord: case ftInteger: case ftAutoInc: case ftShortint: case ftByte:
        return v.VarType() == TVarType::varInteger ? v : Variant(v.AsInteger());
    case ftLargeint: case ftLongWord:
        return v.VarType() == TVarType::varInt64 ? v : Variant(static_cast<long long>(v.AsInt64()));
    case ftBoolean:
        return v.VarType() == TVarType::varBoolean ? v : Variant(v.AsBoolean());
    case ftFloat: case ftFMTBcd: case ftSingle: case ftExtended:
        return v.VarType() == TVarType::varDouble ? v : Variant(v.AsDouble());
    case ftCurrency: case ftBCD:
        return v.VarType() == TVarType::varCurrency ? v : Variant(v.AsCurrency());
    case ftDate: case ftTime: case ftDateTime: case ftTimeStamp:
        return v.VarType() == TVarType::varDate ? v : Variant(v.AsDateTime());
    case ftBytes: case ftVarBytes:
        return v.VarType() == TVarType::varBytes ? v : Variant(v.AsBytes());
    case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo: case ftParadoxOle: case ftDBaseOle:
    case ftTypedBinary: case ftOraBlob: case ftOraClob: case ftWideMemo: case ftVariant:
    case ftInterface: case ftIDispatch:
        return v;
    default:
        DatabaseError(QStringLiteral("Unsupported field type (%1) in field %2")
                          .arg(FieldTypeName(field->DataType()), field->DisplayName()));
    }
}

} // namespace

Variant TZMPCustomRESTDataSet::InternalGetData(const TField* field) const
{
    const TRowData* row = CurrentRow();
    const int def = FieldColumn(field);
    // FieldColumn is used as a definition index and checked against FDefColumns, so calculated or
    // unmapped fields read Null instead of indexing out of range.
    if (!row || def < 0 || size_t(def) >= FDefColumns.size())
        return Variant::Null();
    return NativeValue(row->Value(FDefColumns[size_t(def)]), field);
}

void TZMPCustomRESTDataSet::InternalPost(const std::vector<Variant>& buffer, bool inserting, bool, int)
{
    try {
        TRowData updated;
        const TRowData* current = CurrentRow();
        if (inserting) {
            // A new row starts with one empty value per remote column and the rsNew state.
            updated = TRowData(FRemoteFields.Count());
            updated.RowState = TRESTRowState::rsNew;
        } else {
            if (!current)
                DatabaseError(QStringLiteral("No current record"), this);
            updated = *current;
        }
        bool changed = false;
        for (int i = 0; i < Fields().Count(); ++i) {
            const TField* f = Fields()[i];
            const int def = FieldColumn(f);
            // Only data fields that map to a column and whose buffer entry was set are written;
            // empty entries leave the column as it is.
            if (f->FieldKind() != fkData || def < 0 || size_t(i) >= buffer.size() || buffer[size_t(i)].IsEmpty())
                continue;
            // Unchanged values keep the form they were read in.
            if (!inserting && buffer[size_t(i)] == InternalGetData(f))
                continue;
            updated.SetValue(FDefColumns[size_t(def)], buffer[size_t(i)]);
            changed = true;
        }
        // Inserts always append and move the cursor to the last row, whatever append and insertPos
        // say.
        if (inserting) {
            FRemoteData.Add(std::move(updated));
            SetCurrentPosSilently(FRemoteData.Count() - 1);
        } else {
            // Only an unmodified row becomes rsModified; a row still rsNew keeps that state
            // through later edits.
            if (changed && updated.RowState == TRESTRowState::rsUnmodified)
                updated.RowState = TRESTRowState::rsModified;
            FRemoteData[CurrentPos()] = std::move(updated);
        }
    } catch (const EDatabaseError&) {
        throw;
    } catch (const Exception& e) {
        // Other library errors are rethrown as EDatabaseError so callers catch one type.
        throw EDatabaseError(e.Message());
    }
}

void TZMPCustomRESTDataSet::InternalDelete()
{
    // Without a current row nothing happens.
    if (CurrentRow())
        FRemoteData.Delete(CurrentPos());
}

int TZMPCustomRESTDataSet::InternalBookmarkPos(const TBookmark& b) const
{
    // A bookmark is the row position; an Id outside 0 to count-1 maps to -1, which BookmarkValid
    // treats as invalid.
    return b.Id >= 0 && b.Id < FRemoteData.Count() ? int(b.Id) : -1;
}

bool TZMPCustomRESTDataSet::BookmarkValid(const TBookmark& b) const
{
    return Active() && InternalBookmarkPos(b) >= 0;
}

void TZMPCustomRESTDataSet::InternalFilterChanged()
{
    if (FilterActive())
        DatabaseError(QStringLiteral("Filtering is not supported by %1").arg(ClassName()), this);
}

// ---------------------------------------------------------------- search

bool TZMPCustomRESTDataSet::MatchesRow(int row, const std::vector<TField*>& fields, const TVariantArray& values,
                                       TLocateOptions options) const
{
    // Compares the row's values, converted as a field would read them, with the wanted values in
    // field order; missing wanted values count as Null.
    const TRowData& r = FRemoteData[row];
    for (size_t k = 0; k < fields.size(); ++k) {
        const TField* f = fields[k];
        const int def = FieldColumn(f);
        const Variant v = def < 0 ? Variant::Null() : NativeValue(r.Value(FDefColumns[size_t(def)]), f);
        const Variant& want = k < values.size() ? values[k] : Variant::Null();
        if (want.IsNullOrEmpty() || v.IsNull()) {
            // A Null or empty wanted value matches only a Null column value, and a Null column
            // value matches only a Null or empty wanted value.
            if (want.IsNullOrEmpty() != v.IsNull())
                return false;
            continue;
        }
        // Text compare options apply only to string values: with loPartialKey and
        // loCaseInsensitive, "Smith" matches "sm"; other values need exact equality.
        if (v.IsString() && (options & (loCaseInsensitive | loPartialKey))) {
            const Qt::CaseSensitivity cs = options & loCaseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
            const QString s = v.AsString(), w = want.AsString();
            if (options & loPartialKey ? !s.startsWith(w, cs) : s.compare(w, cs) != 0)
                return false;
        } else if (!(v == want)) {
            return false;
        }
    }
    return true;
}

bool TZMPCustomRESTDataSet::Locate(const QString& keyFields, const TVariantArray& keyValues, TLocateOptions options)
{
    if (!Active())
        return false;
    // Pending edits are settled before the scan, since the scan reads the stored rows and not the
    // edit buffer.
    CheckBrowseMode();
    const std::vector<TField*> fields = GetFieldList(keyFields);
    for (int i = 0; i < FRemoteData.Count(); ++i)
        if (MatchesRow(i, fields, keyValues, options)) {
            // RecNo counts from 1, so row index 2 is record 3.
            SetRecNo(i + 1);
            return true;
        }
    return false;
}

// Scans like Locate, without moving the cursor, and always with exact, case-sensitive matching.
Variant TZMPCustomRESTDataSet::Lookup(const QString& keyFields, const TVariantArray& keyValues, const QString& resultField)
{
    if (!Active())
        return Variant::Null();
    const std::vector<TField*> fields = GetFieldList(keyFields);
    const TField* result = FieldByName(resultField);
    const int def = FieldColumn(result);
    for (int i = 0; i < FRemoteData.Count(); ++i)
        if (MatchesRow(i, fields, keyValues, 0))
            return def < 0 ? Variant::Null() : NativeValue(FRemoteData[i].Value(FDefColumns[size_t(def)]), result);
    return Variant::Null();
}

// ---------------------------------------------------------------- provider support

QString TZMPCustomRESTDataSet::GenerateParamNames(const QString& sql, TRestParameters& params)
{
    QString text = sql;
    int count = 0;
    // The search restarts past the inserted name, so "a=? and b=?" becomes "a=:P0 and b=:P1".
    for (qsizetype at = text.indexOf(QLatin1Char('?')); at >= 0; at = text.indexOf(QLatin1Char('?'), at)) {
        const QString name = QStringLiteral(":P%1").arg(count++);
        text.replace(at, 1, name);
        at += name.size();
    }
    // The check comes after all replacements, so on a mismatch the parameters keep their names and
    // no text is returned.
    if (count != params.Count())
        throw Exception(QStringLiteral("GenerateParamName Error (Invalid parameters count)"));
    for (int i = 0; i < params.Count(); ++i)
        params[i]->SetName(QStringLiteral("P%1").arg(i));
    return text;
}

int TZMPCustomRESTDataSet::PSExecuteStatement(const QString& sql, TParams& params)
{
    // The statement runs on a separate query over the same connection, with DefaultCommandTimeout
    // rather than this dataset's timeout.
    TZMPRESTQuery query;
    query.SetConnection(Connection());
    query.SetCommandTimeout(DefaultCommandTimeout);
    TRestParameters restParams;
    restParams.AssignParams(params);
    const QString text = GenerateParamNames(sql, restParams);
    query.SetCommandTextInternal(text);
    query.SetParameters(restParams);
    return query.ExecSQL();
}

QString TZMPCustomRESTDataSet::PSGetTableName()
{
    if (FCommandType != ctText)
        return QString();
    // Static, so the pattern is built once; it takes the first token after the first word "from",
    // case-insensitively.
    static const QRegularExpression from(QStringLiteral("\\bfrom\\s+([^\\s,]+)"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = from.match(FCommandText);
    if (!m.hasMatch())
        return QString();
    QString name = m.captured(1);
    // Trailing separators are cut: "orders);" becomes "orders".
    while (name.endsWith(QLatin1Char(';')) || name.endsWith(QLatin1Char(')')))
        name.chop(1);
    return name;
}

QString TZMPCustomRESTDataSet::PSGetKeyFields()
{
    const QString inherited = TDataSet::PSGetKeyFields();
    // Key names set on the fields win; the remote key columns are used only when nothing is set
    // there and rows were loaded.
    if (!inherited.isEmpty() || !FLoaded)
        return inherited;
    QStringList keys;
    for (const TRemoteField& c : FRemoteFields)
        if (c.IsKey)
            keys << c.Name;
    return keys.join(QLatin1Char(';'));
}

void TZMPCustomRESTDataSet::PSStartTransaction()
{
    if (TZMPCustomRESTConnection* c = Connection())
        c->BeginTrans();
}

void TZMPCustomRESTDataSet::PSEndTransaction(bool commit)
{
    if (TZMPCustomRESTConnection* c = Connection()) {
        if (commit)
            c->CommitTrans();
        else
            c->RollbackTrans();
    }
}

bool TZMPCustomRESTDataSet::PSInTransaction()
{
    TZMPCustomRESTConnection* c = Connection();
    return c && c->InTransaction();
}

EUpdateError TZMPCustomRESTDataSet::PSGetUpdateException(const std::exception_ptr& e, const EUpdateError* prev)
{
    try {
        if (e)
            std::rethrow_exception(e);
    } catch (const EZMPSqlError& sql) {
        // A service SQL error keeps its message, class name and native error number, with the
        // error code of any previous error.
        return EUpdateError(sql.Message(), sql.ClassName(), sql.NativeError(), prev ? prev->ErrorCode() : 0, e);
    } catch (...) {
    }
    return TDataSet::PSGetUpdateException(e, prev);
}

void TZMPCustomRESTDataSet::PSSetCommandText(const QString& text)
{
    // An empty text keeps the current command text.
    if (!text.isEmpty())
        FCommandText = text;
}

TParams TZMPCustomRESTDataSet::PSGetParams()
{
    TParams params;
    FParameters.AssignToParams(params);
    return params;
}

void TZMPCustomRESTDataSet::PSSetParams(const TParams& params)
{
    if (!params.IsEmpty()) {
        FParameters.AssignParams(params);
        // Closing resets FLoaded, so the next open fetches with the new parameters.
        Close();
    }
    PSReset();
}

// ---------------------------------------------------------------- query and procedure

void TZMPRESTQuery::SetSQL(const QStringList& lines)
{
    // Closing first means the next open runs the new text instead of reusing the loaded rows.
    Close();
    FSQL = lines;
    SetCommandTextInternal(lines.join(QLatin1Char('\n')));
}

int TZMPRESTQuery::ExecSQL()
{
    TZMPCustomRESTConnection* c = Connection();
    if (!c)
        throw ERESTDataSetError(QStringLiteral("No connection"));
    return c->ExecuteDataSet(this);
}

void TZMPRESTStoredProc::SetProcedureName(const QString& name)
{
    FProcedureName = name;
    SetCommandTextInternal(name);
}

void TZMPRESTStoredProc::ExecProc()
{
    TZMPCustomRESTConnection* c = Connection();
    if (!c)
        throw ERESTDataSetError(QStringLiteral("No connection"));
    // Unlike ExecSQL, the connection's result is discarded.
    c->ExecuteDataSet(this);
}

// ---------------------------------------------------------------- blob stream

std::unique_ptr<TRESTBlobStream> TZMPCustomRESTDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode)
{
    return std::make_unique<TRESTBlobStream>(this, field, mode);
}

TRESTBlobStream::TRESTBlobStream(TZMPCustomRESTDataSet* dataSet, TField* field, TBlobStreamMode mode)
    : FField(field), FDataSet(dataSet)
{
    // Checks run before any bytes are read, so a refused write mode raises without touching the
    // field.
    if (mode != bmRead) {
        if (field->ReadOnly())
            DatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(field->DisplayName()), dataSet);
        if (dataSet->State() != dsEdit && dataSet->State() != dsInsert)
            DatabaseError(QStringLiteral("Dataset not in edit or insert mode"), dataSet);
    }
    QByteArray bytes;
    if (mode != bmWrite) {
        const Variant v = field->Value();
        if (const QString* text = v.Get<QString>()) {
            // A wide memo is held as raw UTF-16, two bytes per character: "ab" gives 4 bytes;
            // other texts use the local 8-bit encoding.
            if (field->DataType() == ftWideMemo)
                bytes = QByteArray(reinterpret_cast<const char*>(text->utf16()), text->size() * 2);
            else
                bytes = text->toLocal8Bit();
        } else if (!v.IsNullOrEmpty()) {
            bytes = v.AsBytes();
        }
    }
    setData(bytes);
    // Only bmRead is read-only; bmWrite still opens read-write, starting from an empty buffer.
    open(mode == bmRead ? QIODevice::ReadOnly : QIODevice::ReadWrite);
}

qint64 TRESTBlobStream::writeData(const char* data, qint64 len)
{
    // Any write, even of zero bytes, marks the stream so the destructor stores its bytes.
    FModified = true;
    return QBuffer::writeData(data, len);
}

void TRESTBlobStream::Truncate()
{
    if (!isWritable())
        DatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(FField->DisplayName()), FDataSet);
    // Keeps the bytes before the position: 10 bytes at position 4 leave 4.
    buffer().truncate(pos());
    FModified = true;
}

TRESTBlobStream::~TRESTBlobStream()
{
    // Unmodified streams leave the field alone, so a read stream never rewrites the value.
    if (!FModified)
        return;
    const QByteArray& bytes = data();
    try {
        switch (FField->DataType()) {
        case ftWideMemo:
            // Two bytes make one character; an odd last byte is dropped.
            FField->SetValue(QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2));
            break;
        case ftMemo: case ftFmtMemo: case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar:
            FField->SetValue(QString::fromLocal8Bit(bytes));
            break;
        default:
            FField->SetValue(bytes);
            break;
        }
    } catch (const std::exception& e) {
        // A destructor cannot raise: the failure is reported and the field keeps its value.
        qWarning("Blob stream of field %s: %s", qPrintable(FField->FieldName()), e.what());
    }
}
