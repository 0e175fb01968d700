/*
 * Turns commands and their parameters into the JSON requests of the SQL interface, and reads its
 * JSON answers back into columns, rows and output parameter values. Requests are written through a
 * RapidJSON writer. Answers are read by one streaming handler, TAnswerHandler, which the RapidJSON
 * SAX reader feeds token by token. The handler tracks its position with a context stack and packs
 * row values straight into TRowBuilder cells according to each column's type. Output values are
 * staged during reading and assigned only afterwards, so a read that throws leaves the caller's
 * fields, rows and parameters unchanged. Error bodies are scanned by a second small handler for an
 * object with a nonzero number.
 */
#include "data/RESTWire.h"

#include "data/RESTHttpTypes.h"
#include "data/XmlDateTime.h"
#include "platform/core/Base64.h"
#include "platform/core/ZMPExceptions.h"
#include <charconv>
#include <cmath>
#include <cstring>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

// ---------------------------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------------------------

TFieldType RemoteTypeToFieldType(int code, int precision, int scale, bool isLong)
{
    // Maps a wire column code to a dataset field type; isLong turns the variable text and binary
    // types into memo and blob types. A decimal becomes ftFMTBcd when scale > 4 or precision >=
    // 20. So decimal(18,2) maps to ftBCD, while decimal(20,2) and decimal(10,6) map to ftFMTBcd.
    switch (code) {
    case dtNChar: return ftFixedWideChar;
    case dtNVarChar: return isLong ? ftWideMemo : ftWideString;
    case dtChar: return ftFixedChar;
    case dtVarChar: return isLong ? ftMemo : ftString;
    case dtBinary: return ftBytes;
    case dtVarBinary: return isLong ? ftBlob : ftBytes;
    case dtImage: return ftBlob;
    case dtBit: return ftBoolean;
    case dtTinyInt: case dtSmallInt: return ftSmallint;
    case dtInt: return ftInteger;
    case dtBigInt: return ftLargeint;
    case dtFloat: case dtReal: return ftFloat;
    case dtDecimal: return scale > 4 || precision >= 20 ? ftFMTBcd : ftBCD;
    case dtSmallMoney: case dtMoney: return ftBCD;
    case dtSmallDateTime: case dtDateTime: case dtDateTime2: return ftDateTime;
    case dtDate: return ftDate;
    case dtTime: return ftTime;
    case dtTimestamp: return ftBytes;
    case dtUniqueIdentifier: return ftGuid;
    case dtXml: return ftMemo;
    default: return ftUnknown;   // dtUnknown, dtDateTimeOffset, codes outside the table
    }
}

// Reverse map used when sending parameters. Several field types collapse into one code: ftBCD and
// ftFMTBcd go as dtFloat, and ftWord and ftLongWord as dtInt. A type that maps to dtUnknown makes
// WriteValue send null.
int FieldTypeToRemoteType(TFieldType t)
{
    switch (t) {
    case ftString: case ftMemo: case ftWideString: case ftWideMemo: return dtNVarChar;
    case ftSmallint: case ftShortint: return dtSmallInt;
    case ftInteger: case ftWord: case ftLongWord: return dtInt;
    case ftByte: return dtTinyInt;
    case ftLargeint: return dtBigInt;
    case ftBoolean: return dtBit;
    case ftFloat: case ftSingle: case ftBCD: case ftFMTBcd: return dtFloat;
    case ftCurrency: return dtMoney;
    case ftDate: return dtDate;
    case ftTime: return dtTime;
    case ftDateTime: return dtDateTime;
    case ftBytes: case ftVarBytes: case ftBlob: return dtVarBinary;
    case ftGuid: return dtUniqueIdentifier;
    default: return dtUnknown;
    }
}

// Replaces ':name' with '@name', ignoring case, for each named parameter in list order. With
// parameters id and x, 'where a = :ID and b = :x' becomes 'where a = @id and b = @x', since the
// replacement uses the parameter's own spelling.
QString RewriteParameterNames(const QString& sql, const TRestParameters& params)
{
    QString text = sql;
    for (int i = 0; i < params.Count(); ++i) {
        const QString& name = params[i]->Name();
        // A nameless parameter would turn every colon of the text into "@".
        if (name.isEmpty())
            continue;
        text.replace(QLatin1Char(':') + name, QLatin1Char('@') + name, Qt::CaseInsensitive);
    }
    return text;
}

// The command's own timeout wins over the connection's. -1 means both equal DefaultCommandTimeout,
// and the request then carries no commandTimeout key. For example, (DefaultCommandTimeout, 60)
// gives 60.
int CommandTimeoutToSend(int commandTimeout, int connectionTimeout)
{
    if (commandTimeout != DefaultCommandTimeout)
        return commandTimeout;
    if (connectionTimeout != DefaultCommandTimeout)
        return connectionTimeout;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------------------------

namespace {

// RapidJSON takes UTF-8 with an explicit length, so a text holding zero characters is still sent
// whole.
void WriteString(TRestJsonWriter& w, const QString& s)
{
    const QByteArray u = s.toUtf8();
    w.String(u.constData(), rapidjson::SizeType(u.size()));
}

void WriteString(TRestJsonWriter& w, const QByteArray& u)
{
    w.String(u.constData(), rapidjson::SizeType(u.size()));
}

// JSON has no form for NaN or infinity, so such a value raises EConvertError naming the parameter
// instead of being written.
void WriteDouble(TRestJsonWriter& w, double d, const QString& name)
{
    if (!std::isfinite(d))
        throw EConvertError(QStringLiteral("Parameter '%1': a value that is not a finite number cannot be sent").arg(name));
    w.Double(d);
}

// Writes a parameter's value in the JSON form its data type calls for. A Null or empty value, or a
// type with no wire code, gives null. Integers and doubles are written as numbers, dates and times
// as XML date-time text, and binary as base64 text.
void WriteValue(TRestJsonWriter& w, const TRestParameter& p)
{
    const Variant& v = p.Value();
    const TFieldType t = p.DataType();
    if (v.IsNullOrEmpty() || FieldTypeToRemoteType(t) == dtUnknown) {
        w.Null();
        return;
    }
    switch (t) {
    case ftString: case ftMemo: case ftWideString: case ftWideMemo:
        WriteString(w, v.AsString());
        break;
    case ftSmallint: case ftShortint: case ftInteger: case ftWord: case ftByte:
        w.Int64(v.AsInteger());
        break;
    // ftLongWord and ftLargeint are read through AsInt64; the smaller integer types go through
    // AsInteger.
    case ftLongWord: case ftLargeint:
        w.Int64(v.AsInt64());
        break;
    case ftBoolean:
        w.Bool(v.AsBoolean());
        break;
    case ftFloat: case ftSingle: case ftBCD: case ftFMTBcd: case ftCurrency:
        WriteDouble(w, v.AsDouble(), p.Name());
        break;
    // ftDate uses the date-only text form; ftTime and ftDateTime use the full date-time text.
    case ftDate:
        WriteString(w, DateToXmlText(v.AsDateTime()));
        break;
    case ftTime: case ftDateTime:
        WriteString(w, DateTimeToXmlText(v.AsDateTime()));
        break;
    case ftBytes: case ftVarBytes: case ftBlob:
        WriteString(w, EncodeBase64(v.AsBytes()));
        break;
    // The length is checked on the original text and the parse on its upper-cased Latin-1 form. A
    // lower-case GUID is therefore accepted and sent in upper case. Anything else raises
    // EConvertError with the parameter's name and text.
    case ftGuid: {
        const QString text = v.AsString();
        const QByteArray upper = text.toUpper().toLatin1();
        uint8_t g[16];
        if (text.size() != 38 || !ParseCanonicalGuid(upper.constData(), size_t(upper.size()), g))
            throw EConvertError(QStringLiteral("Parameter '%1': '%2' is not a valid GUID").arg(p.Name(), text));
        WriteString(w, upper);
        break;
    }
    default:
        w.Null();
        break;
    }
}

void WriteTimeout(TRestJsonWriter& w, int commandTimeout, int connectionTimeout)
{
    const int t = CommandTimeoutToSend(commandTimeout, connectionTimeout);
    if (t != -1) {
        w.Key("commandTimeout");
        w.Int(t);
    }
}

// Copies the writer's output into a QByteArray; GetSize does not count the terminating zero.
QByteArray Finish(const rapidjson::StringBuffer& sb)
{
    return QByteArray(sb.GetString(), qsizetype(sb.GetSize()));
}

} // namespace

// Writes the "parameters" key and an array with one object per parameter, in list order. For SQL
// text, names get a leading '@' to match the rewritten text; procedure parameter names go as they
// are. A direction past pdReturnValue is sent as 0.
void WriteRestParameters(TRestJsonWriter& writer, const TRestParameters& params, bool isSqlText)
{
    writer.Key("parameters");
    writer.StartArray();
    for (int i = 0; i < params.Count(); ++i) {
        const TRestParameter& p = *params[i];
        writer.StartObject();
        writer.Key("name");
        WriteString(writer, isSqlText ? QLatin1Char('@') + p.Name() : p.Name());
        writer.Key("type");
        writer.Int(FieldTypeToRemoteType(p.DataType()));
        writer.Key("value");
        WriteValue(writer, p);
        writer.Key("direction");
        writer.Int(p.Direction() <= pdReturnValue ? int(p.Direction()) : 0);
        writer.Key("size");
        writer.Int(p.Size());
        writer.Key("precision");
        writer.Int(p.Precision());
        writer.EndObject();
    }
    writer.EndArray();
}

// Builds one object. SQL text goes under "sqlQuery" with ':' names rewritten to '@', and a
// procedure name goes under "procedureName". The parameters follow, then the timeout only when one
// is set. For ctText with parameter id, 'select * from t where id = :id' is sent as 'select * from
// t where id = @id', with a parameter named "@id".
QByteArray WriteOpenRequest(TCommandType commandType, const QString& commandText, const TRestParameters& params,
                            int commandTimeout, int connectionTimeout)
{
    rapidjson::StringBuffer sb;
    TRestJsonWriter w(sb);
    w.StartObject();
    const bool isSql = commandType == ctText;
    if (isSql) {
        w.Key("sqlQuery");
        WriteString(w, RewriteParameterNames(commandText, params));
    } else {
        w.Key("procedureName");
        WriteString(w, commandText);
    }
    WriteRestParameters(w, params, isSql);
    WriteTimeout(w, commandTimeout, connectionTimeout);
    w.EndObject();
    return Finish(sb);
}

// Builds an array with one object per command, in order; commandType is 0 for SQL text and 1
// otherwise. A command without Parameters writes an empty "parameters" array through the local
// empty list. Each command's timeout falls back to the shared connectionTimeout.
QByteArray WriteExecuteRequest(const std::vector<TRestCommandRequest>& commands, int connectionTimeout)
{
    rapidjson::StringBuffer sb;
    TRestJsonWriter w(sb);
    w.StartArray();
    const TRestParameters none;
    for (const TRestCommandRequest& c : commands) {
        const bool isSql = c.CommandType == ctText;
        const TRestParameters& params = c.Parameters ? *c.Parameters : none;
        w.StartObject();
        w.Key("commandText");
        WriteString(w, isSql ? RewriteParameterNames(c.CommandText, params) : c.CommandText);
        w.Key("commandType");
        w.Int(isSql ? 0 : 1);
        WriteRestParameters(w, params, isSql);
        WriteTimeout(w, c.CommandTimeout, connectionTimeout);
        w.EndObject();
    }
    w.EndArray();
    return Finish(sb);
}

// ---------------------------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------------------------

namespace {

using rapidjson::SizeType;

// How a row value of a column is read.
enum TValueKind : uint8_t { vkText, vkGuid, vkBytes, vkBool, vkInt32, vkInt64, vkDouble, vkDateTime };

// Chooses how a row value of the column is decoded into a cell. Codes not listed, such as texts,
// XML, dtDateTimeOffset and unknown codes, are read as text, which accepts any JSON scalar.
TValueKind KindOfCode(int code)
{
    switch (code) {
    case dtBinary: case dtVarBinary: case dtImage: case dtTimestamp: return vkBytes;
    case dtBit: return vkBool;
    case dtTinyInt: case dtSmallInt: case dtInt: return vkInt32;
    case dtBigInt: return vkInt64;
    case dtFloat: case dtReal: case dtDecimal: case dtSmallMoney: case dtMoney: return vkDouble;
    case dtSmallDateTime: case dtDateTime: case dtDateTime2: case dtDate: case dtTime: return vkDateTime;
    case dtUniqueIdentifier: return vkGuid;
    default: return vkText;
    }
}

// A scalar JSON value kept until it can be converted (an output value read before its name).
struct TJsonScalar {
    // kind tells which member holds the value. jNone means no "value" key was seen, and jComplex
    // that the value was an object or array.
    enum Kind : uint8_t { jNone, jNull, jBool, jInt, jUint, jDouble, jString, jComplex } kind = jNone;
    bool b = false;
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;
    std::string s;
};

// std::to_chars gives the shortest text that reads back to the same value, so 0.1 stays '0.1'.
QString NumberText(const TJsonScalar& v)
{
    char buf[40];
    std::to_chars_result r;
    if (v.kind == TJsonScalar::jInt)
        r = std::to_chars(buf, buf + sizeof buf, v.i);
    else if (v.kind == TJsonScalar::jUint)
        r = std::to_chars(buf, buf + sizeof buf, v.u);
    else
        r = std::to_chars(buf, buf + sizeof buf, v.d);
    return QString::fromLatin1(buf, r.ptr - buf);
}

[[noreturn]] void OutParamError(const QString& name, const QString& what)
{
    throw EConvertError(QStringLiteral("Output parameter '%1': %2").arg(name, what));
}

// Converts an output value by the parameter's own data type.
Variant ConvertOutValue(const TJsonScalar& v, TFieldType t, const QString& name)
{
    // A missing or null value gives Null, whatever the parameter's type.
    if (v.kind == TJsonScalar::jNull || v.kind == TJsonScalar::jNone)
        return Variant::Null();
    const bool isNumber = v.kind == TJsonScalar::jInt || v.kind == TJsonScalar::jUint || v.kind == TJsonScalar::jDouble;
    // Accepts an exact integer in any JSON form, then checks the type's range. Valid forms are
    // ints, uints up to INT64_MAX, doubles with no fraction and magnitude below 9.2e18, and texts
    // that parse after trimming. For example, 3.0 gives 3 and " 42 " gives 42, while 3.5 or "abc"
    // raise EConvertError naming the parameter.
    auto asInt64 = [&](int64_t lo, int64_t hi) -> int64_t {
        int64_t r = 0;
        if (v.kind == TJsonScalar::jInt)
            r = v.i;
        else if (v.kind == TJsonScalar::jUint && v.u <= uint64_t(INT64_MAX))
            r = int64_t(v.u);
        else if (v.kind == TJsonScalar::jDouble && v.d == std::floor(v.d) && std::fabs(v.d) < 9.2e18)
            r = int64_t(v.d);
        else if (v.kind == TJsonScalar::jString) {
            bool ok = false;
            r = QString::fromStdString(v.s).trimmed().toLongLong(&ok);
            if (!ok)
                OutParamError(name, QStringLiteral("'%1' is not an integer").arg(QString::fromStdString(v.s)));
        } else
            OutParamError(name, QStringLiteral("the value is not an integer"));
        if (r < lo || r > hi)
            OutParamError(name, QStringLiteral("%1 is out of range").arg(r));
        return r;
    };
    switch (t) {
    case ftSmallint: case ftInteger: case ftWord: case ftLongWord: case ftShortint: case ftByte:
        // ftLongWord allows 0..UINT32_MAX and so is returned as a 64-bit Variant. The other small
        // integer types are checked against the int32 range.
        if (t == ftLongWord)
            return Variant(static_cast<long long>(asInt64(0, UINT32_MAX)));
        return Variant(int(asInt64(INT32_MIN, INT32_MAX)));
    case ftLargeint:
        return Variant(static_cast<long long>(asInt64(INT64_MIN, INT64_MAX)));
    case ftBoolean:
        // A boolean is accepted as a JSON boolean, as an integer (nonzero is true), or as the
        // texts 'true' and 'false' in any case.
        if (v.kind == TJsonScalar::jBool)
            return Variant(v.b);
        if (v.kind == TJsonScalar::jInt || v.kind == TJsonScalar::jUint)
            return Variant(v.i != 0 || v.u != 0);
        if (v.kind == TJsonScalar::jString) {
            const QString s = QString::fromStdString(v.s);
            if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
                return Variant(true);
            if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
                return Variant(false);
        }
        OutParamError(name, QStringLiteral("the value is not a boolean"));
    // Numbers in any JSON form become doubles; a text must parse as a number after trimming.
    case ftFloat: case ftSingle: case ftCurrency: case ftBCD:
        if (v.kind == TJsonScalar::jDouble)
            return Variant(v.d);
        if (v.kind == TJsonScalar::jInt)
            return Variant(double(v.i));
        if (v.kind == TJsonScalar::jUint)
            return Variant(double(v.u));
        if (v.kind == TJsonScalar::jString) {
            bool ok = false;
            const double d = QString::fromStdString(v.s).trimmed().toDouble(&ok);
            if (ok)
                return Variant(d);
        }
        OutParamError(name, QStringLiteral("the value is not a number"));
    // Only an XML date-time text is accepted; a number is refused.
    case ftDate: case ftTime: case ftDateTime: {
        TDateTime dt;
        if (v.kind == TJsonScalar::jString && TryXmlTextToDateTime(v.s.data(), v.s.size(), dt))
            return Variant(dt);
        OutParamError(name, QStringLiteral("the value is not a date-time"));
    }
    // Any other type gets text: strings as received, booleans as 'true' or 'false', and numbers
    // through NumberText.
    default:
        if (v.kind == TJsonScalar::jString)
            return Variant(QString::fromUtf8(v.s.data(), qsizetype(v.s.size())));
        if (v.kind == TJsonScalar::jBool)
            return Variant(QString::fromLatin1(v.b ? "true" : "false"));
        if (isNumber)
            return Variant(NumberText(v));
        OutParamError(name, QStringLiteral("the value is not a text"));
    }
}

// A converted output value that waits to be assigned until the whole answer has been read.
struct TStagedValue {
    TRestParameter* Param;
    Variant Value;
};

// Streaming reader of the open and execute answers (SAX: RapidJSON calls one method per token).
class TAnswerHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TAnswerHandler> {
public:
    // Tracks where the reader is. cSeek is before the answer object, where top-level arrays are
    // passed through; cTop is inside it; then there is one context per container the answer
    // defines. Ctx is the current context, and Stack holds the ones to return to.
    enum TCtx : uint8_t { cSeek, cTop, cColsArray, cColObj, cRowsArray, cRow, cOutArray, cOutObj, cResultsArray, cResultObj };
    // The last key read, resolved against the current context by MatchKey; the next value consumes
    // it.
    enum TKey : uint8_t {
        kNone, kOther, kCols, kRows, kOutParams, kResults, kRowCount,
        kName, kType, kNullable, kSize, kNumPrecision, kNumScale, kIsLong, kIsKey, kValue
    };

    // Open answer.
    TRemoteFields* Fields = nullptr;
    // The caller points Fields, Rows and OpenParams at fresh objects, so nothing visible changes
    // until reading has succeeded.
    TRows* Rows = nullptr;
    TRestParameters* OpenParams = nullptr;
    bool OpenIsSql = true;
    // Execute answer.
    bool Execute = false;
    // Gives, by position in "results", the parameter list and SQL flag for that result's
    // outParams. Results beyond its size have their output values dropped.
    const std::vector<TRestCommandAnswer>* Commands = nullptr;
    // The "rowCount" of the last result that carried an integer one, or -1 when none did.
    int RowCount = -1;

    std::vector<TStagedValue> Staged;
    // Set when the answer object closes. The handler then returns false to stop the reader, and
    // RunReader treats that stop as success.
    bool Done = false;
    int ResultCount() const { return ResultIndex; }

    // ---- events ----
    bool Null()
    {
        // Inside a row, every column type takes a null; elsewhere a null goes through Scalar like
        // any other value.
        if (Ctx == cRow) {
            CheckRowSpace();
            Builder.AddNull();
            return true;
        }
        return Scalar(TJsonScalar::jNull);
    }
    bool Bool(bool b)
    {
        if (Ctx == cRow) {
            CheckRowSpace();
            // The column's kind decides. A bit column takes the boolean, and a text or GUID column
            // stores it as the text 'true' or 'false'. Any other kind raises an error naming the
            // row and column.
            switch (Kinds[size_t(Builder.Position())]) {
            case vkBool: Builder.AddBoolean(b); break;
            case vkText: case vkGuid: Builder.AddUtf8(b ? "true" : "false", b ? 4 : 5); break;
            default: RowValueError(QStringLiteral("a boolean"));
            }
            return true;
        }
        Tmp.b = b;
        return Scalar(TJsonScalar::jBool);
    }
    // All integers are funneled into Int64; only an unsigned value above INT64_MAX takes the
    // Uint64 path.
    bool Int(int i) { return Int64(i); }
    bool Uint(unsigned u) { return Int64(int64_t(u)); }
    bool Int64(int64_t i)
    {
        if (Ctx == cRow) {
            RowInteger(i);
            return true;
        }
        Tmp.i = i;
        return Scalar(TJsonScalar::jInt);
    }
    bool Uint64(uint64_t u)
    {
        // Values that fit int64 take the signed path. Larger ones can only go into a float column
        // as a double or into a text column as decimal text.
        if (u <= uint64_t(INT64_MAX))
            return Int64(int64_t(u));
        if (Ctx == cRow) {
            CheckRowSpace();
            switch (Kinds[size_t(Builder.Position())]) {
            case vkDouble: Builder.AddDouble(double(u)); break;
            case vkText: case vkGuid: { TJsonScalar s; s.kind = TJsonScalar::jUint; s.u = u; AddText(NumberText(s).toLatin1()); break; }
            default: RowValueError(QStringLiteral("the number %1").arg(u));
            }
            return true;
        }
        Tmp.u = u;
        return Scalar(TJsonScalar::jUint);
    }
    bool Double(double d)
    {
        if (Ctx == cRow) {
            RowDouble(d);
            return true;
        }
        Tmp.d = d;
        return Scalar(TJsonScalar::jDouble);
    }
    bool String(const char* s, SizeType len, bool)
    {
        if (Ctx == cRow) {
            RowString(s, len);
            return true;
        }
        // Tmp is shared by all scalars; Scalar reads only the member that matches the kind just
        // set.
        Tmp.s.assign(s, len);
        return Scalar(TJsonScalar::jString);
    }
    bool StartObject()
    {
        // Skip counts the nesting inside an ignored container, so its whole content is passed over
        // until the matching end.
        if (Skip) {
            ++Skip;
            return true;
        }
        switch (Ctx) {
        // The first object met outside any known container is taken as the answer object, even
        // inside a top-level array.
        case cSeek:
            Push(cTop);
            return true;
        // Each column description object appends a field first, so ColumnValue always writes to
        // the last field.
        case cColsArray:
            Fields->Add();
            Push(cColObj);
            return true;
        case cOutArray:
            // The name and value are reset for each output parameter object. Both are staged
            // together at its end, whatever order the keys came in.
            OutName.clear();
            OutValue = TJsonScalar();
            Push(cOutObj);
            return true;
        case cResultsArray:
            Push(cResultObj);
            return true;
        // Fail and RowValueError throw, so these cases never fall through.
        case cRowsArray:
            Fail(QStringLiteral("a row is not an array"));
        case cRow:
            RowValueError(QStringLiteral("an object"));
        default:
            return Container();
        }
    }
    bool StartArray()
    {
        if (Skip) {
            ++Skip;
            return true;
        }
        switch (Ctx) {
        // An array outside the answer object is entered without a push, so an answer wrapped in an
        // array is still found.
        case cSeek:
            return true;
        // Each row array starts a new builder run sized to the columns read so far. A row's width
        // and kinds therefore come from the "cols" entries that preceded "rows".
        case cRowsArray:
            Builder.Begin(Fields->Count());
            Push(cRow);
            return true;
        case cRow:
            RowValueError(QStringLiteral("an array"));
        case cColsArray:
            Fail(QStringLiteral("a column description is not an object"));
        case cOutArray: case cResultsArray:
            Fail(QStringLiteral("an entry of \"%1\" is not an object").arg(Ctx == cOutArray ? "outParams" : "results"));
        default:
            return Container(true);
        }
    }
    bool Key(const char* s, SizeType len, bool)
    {
        if (Skip)
            return true;
        // The key is resolved now, because its meaning depends on the context in which it was
        // read.
        PendingKey = MatchKey(s, len);
        return true;
    }
    bool EndObject(SizeType)
    {
        if (Skip) {
            --Skip;
            return true;
        }
        switch (Ctx) {
        // Closing the answer object stops parsing at once; anything after it in the text is never
        // read or checked.
        case cTop:
            Done = true;
            return false;   // the answer object ends the reading
        // Staging waits for the end of the object, since the name and value may come in either
        // order.
        case cOutObj:
            StageOutParam();
            break;
        case cResultObj:
            // ResultIndex advances once per closed result object. It selects the Commands entry
            // for the next result's outParams and is the count reported back.
            ++ResultIndex;
            break;
        default:
            break;
        }
        Pop();
        return true;
    }
    bool EndArray(SizeType)
    {
        if (Skip) {
            --Skip;
            return true;
        }
        // A row has ended. Finish pads any unset cells as empty, and the row is appended.
        if (Ctx == cRow) {
            ++RowNumber;
            Rows->Add(Builder.Finish());
        } else if (Ctx == cSeek) {
            return true;
        }
        Pop();
        return true;
    }

private:
    TCtx Ctx = cSeek;
    std::vector<TCtx> Stack;
    TKey PendingKey = kNone;
    // Greater than zero while inside an ignored container; the value is the depth below that
    // container's start.
    int Skip = 0;
    TJsonScalar Tmp;
    TRowBuilder Builder;
    std::vector<TValueKind> Kinds;
    int RowNumber = 0;
    int ResultIndex = 0;
    TRestParameters* OutTarget = nullptr;
    bool OutIsSql = true;
    std::string OutName;
    TJsonScalar OutValue;

    // Clearing PendingKey keeps a key read before a container from applying to the container's
    // first value.
    void Push(TCtx c)
    {
        Stack.push_back(Ctx);
        Ctx = c;
        PendingKey = kNone;
    }
    void Pop()
    {
        // After a container closes, no key is pending in the parent.
        Ctx = Stack.back();
        Stack.pop_back();
        PendingKey = kNone;
    }

    [[noreturn]] static void Fail(const QString& what)
    {
        throw EJSONReaderError(QStringLiteral("Invalid answer of the service: %1").arg(what));
    }

    TKey MatchKey(const char* s, SizeType len) const
    {
        // An exact, case-sensitive match of the key's bytes and length.
        auto is = [&](const char* k) { return std::strlen(k) == len && std::memcmp(k, s, len) == 0; };
        switch (Ctx) {
        case cTop:
            // The open and execute answers use different top-level keys. An open answer's
            // "results", or an execute answer's "rows", is an unknown key and is skipped.
            if (!Execute) {
                if (is("cols")) return kCols;
                if (is("rows")) return kRows;
                if (is("outParams")) return kOutParams;
            } else if (is("results")) {
                return kResults;
            }
            return kOther;
        case cColObj:
            if (is("name")) return kName;
            if (is("type")) return kType;
            if (is("nullable")) return kNullable;
            if (is("size")) return kSize;
            if (is("numPrecision")) return kNumPrecision;
            if (is("numScale")) return kNumScale;
            if (is("isLong")) return kIsLong;
            if (is("isKey")) return kIsKey;
            return kOther;
        case cOutObj:
            if (is("name")) return kName;
            if (is("value")) return kValue;
            return kOther;
        case cResultObj:
            if (is("rowCount")) return kRowCount;
            if (is("outParams")) return kOutParams;
            return kOther;
        default:
            return kOther;
        }
    }

    // A container met as the value of a key: entered when it is one the answer defines,
    // skipped otherwise.
    bool Container(bool isArray = false)
    {
        // Called from StartObject and StartArray for contexts with no handling of their own. An
        // array under a known key is entered, and a known key holding the wrong container type
        // raises. Every other container is skipped whole.
        const TKey key = PendingKey;
        PendingKey = kNone;
        if (isArray) {
            if (Ctx == cTop && key == kCols) {
                Push(cColsArray);
                return true;
            }
            if (Ctx == cTop && key == kRows) {
                // Row kinds are fixed here, one per column in order, from the columns read so far.
                Kinds.clear();
                for (const TRemoteField& f : *Fields)
                    Kinds.push_back(KindOfCode(f.DataType));
                Push(cRowsArray);
                return true;
            }
            if (Ctx == cTop && key == kOutParams) {
                // Output parameters of an open answer are matched against the open's own parameter
                // list.
                OutTarget = OpenParams;
                OutIsSql = OpenIsSql;
                Push(cOutArray);
                return true;
            }
            if (Ctx == cTop && key == kResults) {
                Push(cResultsArray);
                return true;
            }
            // Output parameters of a result go to the command at the same position. Without one,
            // OutTarget stays null, and the values are read but not staged.
            if (Ctx == cResultObj && key == kOutParams) {
                OutTarget = nullptr;
                if (Commands && size_t(ResultIndex) < Commands->size()) {
                    OutTarget = (*Commands)[size_t(ResultIndex)].Parameters;
                    OutIsSql = (*Commands)[size_t(ResultIndex)].IsSqlText;
                }
                Push(cOutArray);
                return true;
            }
        }
        if (KeyNeedsArray(key))
            Fail(QStringLiteral("\"%1\" is not an array").arg(KeyName(key)));
        // A known column property given as an object or array is an error; unknown properties may
        // hold anything.
        if (Ctx == cColObj && key != kOther)
            Fail(QStringLiteral("column %1: \"%2\" has a wrong type").arg(Fields->Count()).arg(KeyName(key)));
        // A container given as an output value marks it as complex, and StageOutParam then drops
        // it.
        if (Ctx == cOutObj && key == kValue)
            OutValue.kind = TJsonScalar::jComplex;
        // Starts skipping: the counter is 1 for the container just opened and follows nested
        // starts and ends.
        Skip = 1;
        return true;
    }

    bool KeyNeedsArray(TKey key) const
    {
        // Lists the keys whose value must be an array or null: cols, rows, outParams and results
        // at top level, and only outParams inside a result.
        return (Ctx == cTop && (key == kCols || key == kRows || key == kOutParams || key == kResults))
            || (Ctx == cResultObj && key == kOutParams);
    }

    static const char* KeyName(TKey k)
    {
        switch (k) {
        case kCols: return "cols";
        case kRows: return "rows";
        case kOutParams: return "outParams";
        case kResults: return "results";
        case kRowCount: return "rowCount";
        case kName: return "name";
        case kType: return "type";
        case kNullable: return "nullable";
        case kSize: return "size";
        case kNumPrecision: return "numPrecision";
        case kNumScale: return "numScale";
        case kIsLong: return "isLong";
        case kIsKey: return "isKey";
        case kValue: return "value";
        default: return "";
        }
    }

    // A scalar outside the rows.
    bool Scalar(TJsonScalar::Kind kind)
    {
        if (Skip)
            return true;
        // A scalar outside any row is applied according to the context and the pending key, which
        // it consumes.
        const TKey key = PendingKey;
        PendingKey = kNone;
        switch (Ctx) {
        case cSeek:
            return true;
        case cTop:
            // A null in place of a required array is allowed and means there is nothing to read.
            if (KeyNeedsArray(key) && kind != TJsonScalar::jNull)
                Fail(QStringLiteral("\"%1\" is not an array").arg(KeyName(key)));
            return true;
        case cColObj:
            ColumnValue(key, kind);
            return true;
        case cOutObj:
            if (key == kName) {
                if (kind == TJsonScalar::jString)
                    OutName = Tmp.s;
                else if (kind != TJsonScalar::jNull)
                    Fail(QStringLiteral("the name of an output parameter is not a text"));
            } else if (key == kValue) {
                // The whole of Tmp is copied along with the new kind; only the member matching the
                // kind is used later.
                OutValue = Tmp;
                OutValue.kind = kind;
            }
            return true;
        case cResultObj:
            if (key == kRowCount) {
                // rowCount is clamped to int. A double, a text, or a number above INT64_MAX (which
                // arrives as jUint) raises instead.
                if (kind == TJsonScalar::jInt)
                    RowCount = int(std::clamp<int64_t>(Tmp.i, INT32_MIN, INT32_MAX));
                else if (kind != TJsonScalar::jNull)
                    Fail(QStringLiteral("\"rowCount\" is not an integer"));
            } else if (key == kOutParams && kind != TJsonScalar::jNull) {
                Fail(QStringLiteral("\"outParams\" is not an array"));
            }
            return true;
        // Null entries in the columns, output and results arrays are skipped; any other scalar
        // there is an error.
        case cColsArray: case cOutArray: case cResultsArray:
            if (kind == TJsonScalar::jNull)
                return true;
            Fail(QStringLiteral("an array entry is not an object"));
        case cRowsArray:
            Fail(QStringLiteral("a row is not an array"));
        default:
            return true;
        }
    }

    // Sets one property of the last appended column. Unknown keys and nulls are ignored, so that
    // property keeps its default. Known keys need the exact JSON type: integers in int range for
    // type, size, precision and scale, booleans for the flags, and a text for the name.
    void ColumnValue(TKey key, TJsonScalar::Kind kind)
    {
        if (key == kOther || key == kNone || kind == TJsonScalar::jNull)
            return;
        TRemoteField& f = (*Fields)[Fields->Count() - 1];
        auto wrong = [&]() {
            Fail(QStringLiteral("column %1: \"%2\" has a wrong type").arg(Fields->Count()).arg(KeyName(key)));
        };
        auto integer = [&]() -> int {
            if (kind != TJsonScalar::jInt || Tmp.i < INT32_MIN || Tmp.i > INT32_MAX)
                wrong();
            return int(Tmp.i);
        };
        auto boolean = [&]() -> bool {
            if (kind != TJsonScalar::jBool)
                wrong();
            return Tmp.b;
        };
        switch (key) {
        case kName:
            if (kind != TJsonScalar::jString)
                wrong();
            f.Name = QString::fromUtf8(Tmp.s.data(), qsizetype(Tmp.s.size()));
            break;
        case kType: f.DataType = integer(); break;
        case kNullable: f.AllowDBNull = boolean(); break;
        case kSize: f.ColumnSize = integer(); break;
        case kNumPrecision: f.NumericPrecision = integer(); break;
        case kNumScale: f.NumericScale = integer(); break;
        case kIsLong: f.IsLong = boolean(); break;
        case kIsKey: f.IsKey = boolean(); break;
        default: break;
        }
    }

    void StageOutParam()
    {
        // Converts the collected value by the found parameter's data type and stages it. For SQL
        // text the first '@' is removed, so '@id' finds parameter id. No target list, a container
        // value, an empty name or an unmatched name drops the value silently. A missing "value"
        // key stages Null.
        if (!OutTarget || OutValue.kind == TJsonScalar::jComplex)
            return;
        QString name = QString::fromUtf8(OutName.data(), qsizetype(OutName.size()));
        if (OutIsSql) {
            const qsizetype at = name.indexOf(QLatin1Char('@'));
            if (at >= 0)
                name.remove(at, 1);
        }
        if (name.isEmpty())
            return;
        TRestParameter* p = OutTarget->FindParam(name);
        if (!p)
            return;
        Staged.push_back({p, ConvertOutValue(OutValue, p->DataType(), name)});
    }

    // ---- row values ----
    void CheckRowSpace()
    {
        // Checked before each cell is added, so a row longer than the columns fails at its first
        // extra value. A shorter row is padded with empty cells by Finish.
        if (Builder.Position() >= Fields->Count())
            throw EArgumentError(QStringLiteral("Invalid answer of the service: row %1 has more values than the %2 columns")
                                     .arg(RowNumber + 1)
                                     .arg(Fields->Count()));
    }

    [[noreturn]] void RowValueError(const QString& what)
    {
        // Reports the row and column counted from 1, with the column's name and its numeric type
        // code.
        const int col = Builder.Position();
        throw EConvertError(QStringLiteral("Invalid answer of the service: row %1, column %2 (%3): %4 does not fit the column's type %5")
                                .arg(RowNumber + 1)
                                .arg(col + 1)
                                .arg((*Fields)[col].Name, what)
                                .arg((*Fields)[col].DataType));
    }

    void AddText(const QByteArray& s) { Builder.AddUtf8(s.constData(), size_t(s.size())); }

    // Integers are checked against the column kind. Int32 columns take only int32 values and bit
    // columns only 0 and 1. Float columns convert the value, and text and GUID columns get its
    // decimal text, so a number never becomes a GUID cell.
    void RowInteger(int64_t i)
    {
        CheckRowSpace();
        switch (Kinds[size_t(Builder.Position())]) {
        case vkInt32:
            if (i < INT32_MIN || i > INT32_MAX)
                RowValueError(QStringLiteral("the number %1").arg(i));
            Builder.AddInteger(int32_t(i));
            break;
        case vkInt64: Builder.AddInt64(i); break;
        case vkDouble: Builder.AddDouble(double(i)); break;
        case vkBool:
            if (i != 0 && i != 1)
                RowValueError(QStringLiteral("the number %1").arg(i));
            Builder.AddBoolean(i != 0);
            break;
        case vkText: case vkGuid: {
            char buf[24];
            const auto r = std::to_chars(buf, buf + sizeof buf, i);
            Builder.AddUtf8(buf, size_t(r.ptr - buf));
            break;
        }
        default: RowValueError(QStringLiteral("the number %1").arg(i));
        }
    }

    // A double fits an integer column only when it has no fraction and is in range. So 5.0 goes
    // into an int column as 5, while 5.5 raises. Text columns get the shortest text from to_chars.
    void RowDouble(double d)
    {
        CheckRowSpace();
        switch (Kinds[size_t(Builder.Position())]) {
        case vkDouble: Builder.AddDouble(d); break;
        case vkInt32:
            if (d != std::floor(d) || d < INT32_MIN || d > INT32_MAX)
                RowValueError(QStringLiteral("the number %1").arg(d));
            Builder.AddInteger(int32_t(d));
            break;
        case vkInt64:
            if (d != std::floor(d) || std::fabs(d) >= 9.2e18)
                RowValueError(QStringLiteral("the number %1").arg(d));
            Builder.AddInt64(int64_t(d));
            break;
        case vkText: case vkGuid: {
            char buf[40];
            const auto r = std::to_chars(buf, buf + sizeof buf, d);
            Builder.AddUtf8(buf, size_t(r.ptr - buf));
            break;
        }
        default: RowValueError(QStringLiteral("the number %1").arg(d));
        }
    }

    // Text columns store the UTF-8 bytes as received, and GUID columns try the compact GUID form
    // first. Date-time columns parse XML date-time text. Binary columns decode base64, and a
    // decode error is reported as a row error with its position. A text for a number or bit column
    // is refused.
    void RowString(const char* s, SizeType len)
    {
        CheckRowSpace();
        switch (Kinds[size_t(Builder.Position())]) {
        case vkText: Builder.AddUtf8(s, len); break;
        case vkGuid: Builder.AddUtf8(s, len, true); break;
        case vkDateTime: {
            TDateTime dt;
            if (!TryXmlTextToDateTime(s, len, dt))
                RowValueError(QStringLiteral("'%1'").arg(QString::fromUtf8(s, qsizetype(len))));
            Builder.AddDateTime(dt);
            break;
        }
        case vkBytes: {
            QByteArray bytes;
            try {
                bytes = DecodeBase64(s, len);
            } catch (const EConvertError&) {
                RowValueError(QStringLiteral("a text that is not base64"));
            }
            Builder.AddBytes(bytes.constData(), size_t(bytes.size()));
            break;
        }
        default:
            RowValueError(QStringLiteral("'%1'").arg(QString::fromUtf8(s, qsizetype(len))));
        }
    }
};

// Full precision makes doubles parse exactly. Encoding validation rejects invalid UTF-8, so every
// text stored as a UTF-8 cell is valid UTF-8.
constexpr unsigned ParseFlags = rapidjson::kParseFullPrecisionFlag | rapidjson::kParseValidateEncodingFlag;

// Parses the whole answer with the handler. The reader reports a handler-requested stop as an
// error, so Done is checked first and turns that stop into success. Any other parse error becomes
// EJSONReaderError with its offset and the answer's size. Exceptions thrown by handler methods
// leave Parse and pass through unchanged.
void RunReader(const QByteArray& answer, TAnswerHandler& handler)
{
    // The reader stops at a zero byte, which JSON never holds unescaped.
    if (const void* zero = std::memchr(answer.constData(), 0, size_t(answer.size())))
        throw EJSONReaderError(QStringLiteral("Invalid answer of the service: a zero byte at offset %1")
                                   .arg(static_cast<const char*>(zero) - answer.constData()));
    rapidjson::Reader reader;
    rapidjson::StringStream ss(answer.constData());
    const rapidjson::ParseResult r = reader.Parse<ParseFlags>(ss, handler);
    if (handler.Done)
        return;
    if (r.IsError())
        throw EJSONReaderError(QStringLiteral("Invalid answer of the service: %1 (offset %2 of %3 bytes)")
                                   .arg(QString::fromUtf8(rapidjson::GetParseError_En(r.Code())))
                                   .arg(r.Offset())
                                   .arg(answer.size()));
    // Valid JSON without any object: nothing to read.
}

} // namespace

// Reads into fresh objects, then appends the new columns to fields and the new rows to rows and
// assigns the output values. A read that throws does so before any of the caller's objects change.
void ReadOpenAnswer(const QByteArray& answer, TRemoteFields& fields, TRows& rows, TRestParameters& params,
                    bool isSqlText)
{
    TRemoteFields newFields;
    TRows newRows;
    TAnswerHandler h;
    h.Fields = &newFields;
    h.Rows = &newRows;
    h.OpenParams = &params;
    h.OpenIsSql = isSqlText;
    RunReader(answer, h);
    // Everything was read: now the answer may be used.
    for (int i = 0; i < newFields.Count(); ++i)
        fields.Add() = newFields[i];
    // With no rows yet, the new vector is swapped in whole; otherwise the rows are moved over one
    // by one after a single reserve.
    if (rows.Count() == 0) {
        rows.Swap(newRows);
    } else {
        rows.Reserve(size_t(rows.Count() + newRows.Count()));
        for (int i = 0; i < newRows.Count(); ++i)
            rows.Add(std::move(newRows[i]));
    }
    for (TStagedValue& s : h.Staged)
        s.Param->SetValue(s.Value);
}

// Reads an execute answer. The field and row holders only satisfy the handler and are discarded.
// Output values are assigned after reading. The return value is the last integer rowCount seen, or
// -1, and resultCount, when given, receives the number of closed result objects.
int ReadExecuteAnswer(const QByteArray& answer, const std::vector<TRestCommandAnswer>& commands, int* resultCount)
{
    TRemoteFields unusedFields;
    TRows unusedRows;
    TAnswerHandler h;
    h.Fields = &unusedFields;
    h.Rows = &unusedRows;
    h.Execute = true;
    h.Commands = &commands;
    RunReader(answer, h);
    for (TStagedValue& s : h.Staged)
        s.Param->SetValue(s.Value);
    if (resultCount)
        *resultCount = h.ResultCount();
    return h.RowCount;
}

namespace {

// Every object of the body: its "number" and "message".
struct TSqlErrorHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TSqlErrorHandler> {
    // One frame per object currently open, holding the "number" and "message" read directly inside
    // it.
    struct Frame {
        int64_t number = 0;
        std::string message;
    };
    std::vector<Frame> frames;
    // Which key the next value belongs to; any value or container start clears it.
    enum { none, number, message } pending = none;
    bool found = false;
    Frame result;

    // Every event not handled below, such as null, booleans, doubles, large unsigned numbers and
    // array starts and ends, clears the pending key.
    bool Default() { pending = none; return true; }
    bool Int(int i) { return Int64(i); }
    bool Uint(unsigned u) { return Int64(u); }
    bool Int64(int64_t i)
    {
        if (pending == number && !frames.empty())
            frames.back().number = i;
        pending = none;
        return true;
    }
    bool String(const char* s, SizeType len, bool)
    {
        if (pending == message && !frames.empty())
            frames.back().message.assign(s, len);
        pending = none;
        return true;
    }
    bool StartObject() { frames.emplace_back(); pending = none; return true; }
    bool Key(const char* s, SizeType len, bool)
    {
        if (len == 6 && std::memcmp(s, "number", 6) == 0)
            pending = number;
        else if (len == 7 && std::memcmp(s, "message", 7) == 0)
            pending = message;
        else
            pending = none;
        return true;
    }
    // Objects close innermost first, so the innermost object with a nonzero number wins, and
    // returning false stops the reader there. An object whose number is 0 or missing is dropped.
    bool EndObject(SizeType)
    {
        Frame f = std::move(frames.back());
        frames.pop_back();
        pending = none;
        if (f.number != 0) {
            result = std::move(f);
            found = true;
            return false;
        }
        return true;
    }
};

} // namespace

// Scans the error body for the first object that closes with a nonzero "number". It raises
// EZMPSqlError with that number, clamped to int, and its "message". When the body has no such
// object or is not JSON, it returns without raising; parse errors themselves are ignored.
void RaiseSqlErrorFromBody(const QString& body)
{
    const QByteArray utf8 = body.toUtf8();
    TSqlErrorHandler h;
    rapidjson::Reader reader;
    rapidjson::StringStream ss(utf8.constData());
    reader.Parse<rapidjson::kParseStopWhenDoneFlag>(ss, h);
    if (h.found)
        throw EZMPSqlError(int(std::clamp<int64_t>(h.result.number, INT32_MIN, INT32_MAX)),
                           QString::fromUtf8(h.result.message.data(), qsizetype(h.result.message.size())));
}
