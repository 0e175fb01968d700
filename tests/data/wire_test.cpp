// The JSON texts of the SQL interface: what is written for each request and how each answer is read.
#include "data/RESTWire.h"
#include "data/XmlDateTime.h"
#include "platform/core/Base64.h"
#include "platform/core/ZMPExceptions.h"
#include "wire_transport_support.h"

#include <gtest/gtest.h>
#include <rapidjson/writer.h>

namespace {

// Writes the value compactly so tests can compare key order and number forms as exact text.
std::string JsonText(const rapidjson::Value& v)
{
    rapidjson::StringBuffer sb;
    rapidjson::Writer<rapidjson::StringBuffer> w(sb);
    v.Accept(w);
    return std::string(sb.GetString(), sb.GetSize());
}

// The "parameters" array written for the given parameters, as a tree.
rapidjson::Document WrittenParameters(const TRestParameters& params, bool isSql)
{
    rapidjson::StringBuffer sb;
    TRestJsonWriter w(sb);
    // The writer is wrapped in an object because WriteRestParameters writes a key with its array,
    // which needs an enclosing object to parse.
    w.StartObject();
    WriteRestParameters(w, params, isSql);
    w.EndObject();
    return ParseJson(QByteArray(sb.GetString(), qsizetype(sb.GetSize())));
}

// Builds a TDateTime from calendar parts, with the time parts defaulting to zero.
TDateTime DT(int y, int m, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return TDateTime::EncodeDateTime(y, m, d, h, mi, s, ms);
}

} // namespace

// ------------------------------------------------------------------ parameter names in SQL text

TEST(WireRewrite, ColonNamesBecomeAtNamesAsTheParameterSpellsThem)
{
    // Names are matched without case and written as the parameter spells them, so :nr becomes @NR,
    // and a nameless parameter matches nothing.
    struct Case {
        const char* sql;
        std::vector<const char*> names;
        const char* expected;
    } cases[] = {
        {"select * from T where NR = :nr and EMS_NR = :EmsNr", {"NR", "EMSNR"},
         "select * from T where NR = @NR and EMS_NR = @EMSNR"},
        // P1 is a prefix of P10: only the colon changes, so both stay right in either order.
        {"values (:P1, :P10)", {"P1", "P10"}, "values (@P1, @P10)"},
        {"values (:P10, :P1)", {"P1", "P10"}, "values (@P10, @P1)"},
        // Inside a string literal too.
        {"select ':nr' as X from T where NR = :NR", {"NR"}, "select '@NR' as X from T where NR = @NR"},
        // A colon name without parameter stays; a parameter absent from the text changes nothing.
        {"select :OTHER from T", {"NR"}, "select :OTHER from T"},
        // A nameless parameter leaves the colons of the text alone.
        {"select '10:30' from T", {""}, "select '10:30' from T"},
    };
    // Each case gets fresh parameters so names from one case cannot rewrite another.
    for (const Case& c : cases) {
        TRestParameters params;
        for (const char* n : c.names)
            params.AddParam(QString::fromUtf8(n), ftInteger, 1);
        EXPECT_EQ(RewriteParameterNames(QString::fromUtf8(c.sql), params).toStdString(), c.expected) << c.sql;
    }
}

// ------------------------------------------------------------------ requests

TEST(WireRequest, OpenQueryKeysInOrderWithAtNames)
{
    // With both timeouts at 30 the request has only sqlQuery and parameters, and each parameter
    // carries six keys in a fixed order.
    TRestParameters params;
    params.AddParam("NR", ftGuid, Variant::Null());
    params.AddParam("EMSNR", ftInteger, 7);
    const QByteArray text = WriteOpenRequest(ctText, "select * from T where NR = :nr and E = :EmsNr", params, 30, 30);
    const rapidjson::Document d = ParseJson(text);
    EXPECT_EQ(KeysOf(d), (std::vector<std::string>{"sqlQuery", "parameters"}));
    EXPECT_STREQ(d["sqlQuery"].GetString(), "select * from T where NR = @NR and E = @EMSNR");
    ASSERT_EQ(d["parameters"].Size(), 2u);
    EXPECT_STREQ(d["parameters"][0]["name"].GetString(), "@NR");
    EXPECT_STREQ(d["parameters"][1]["name"].GetString(), "@EMSNR");
    EXPECT_EQ(KeysOf(d["parameters"][0]),
              (std::vector<std::string>{"name", "type", "value", "direction", "size", "precision"}));
}

// For a stored procedure the text goes out untouched as procedureName, colon included, and names
// keep the "@" they were given.
TEST(WireRequest, StoredProcedureNamesStayUnchanged)
{
    TRestParameters params;
    TRestParameter* ret = params.AddParam("@RETURN_VALUE", ftInteger, Variant::Null());
    // A return-value parameter is written with direction 4.
    ret->SetDirection(pdReturnValue);
    params.AddParam("@EmsNr", ftInteger, 3);
    const rapidjson::Document d = ParseJson(WriteOpenRequest(ctStoredProcedure, "P_GET:EmsNr", params, 30, 30));
    EXPECT_EQ(KeysOf(d), (std::vector<std::string>{"procedureName", "parameters"}));
    EXPECT_STREQ(d["procedureName"].GetString(), "P_GET:EmsNr");
    EXPECT_STREQ(d["parameters"][0]["name"].GetString(), "@RETURN_VALUE");
    EXPECT_EQ(d["parameters"][0]["direction"].GetInt(), 4);
    EXPECT_STREQ(d["parameters"][1]["name"].GetString(), "@EmsNr");
}

// The timeout key is left out only when both values are 30. In every case here the written value
// is the larger of the two, and the open and execute requests agree.
TEST(WireRequest, CommandTimeoutRule)
{
    struct Case {
        int command, connection, expected;   // expected -1: key left out
    } cases[] = {{30, 30, -1}, {60, 30, 60}, {60, 45, 60}, {30, 45, 45}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.command << "/" << c.connection);
        const TRestParameters none;
        const rapidjson::Document open = ParseJson(WriteOpenRequest(ctText, "select 1", none, c.command, c.connection));
        const rapidjson::Document exec =
            ParseJson(WriteExecuteRequest({{ctText, "delete from T", &none, c.command}}, c.connection));
        if (c.expected < 0) {
            EXPECT_FALSE(open.HasMember("commandTimeout"));
            EXPECT_FALSE(exec[0].HasMember("commandTimeout"));
        } else {
            // When present, commandTimeout is the last key of the open request.
            EXPECT_EQ(KeysOf(open).back(), "commandTimeout");
            EXPECT_EQ(open["commandTimeout"].GetInt(), c.expected);
            EXPECT_EQ(exec[0]["commandTimeout"].GetInt(), c.expected);
        }
    }
}

// An execute request is a JSON array with one object per command, in the order given. commandType
// is 0 for text and 1 for a stored procedure, and only the text command has its colon name
// rewritten.
TEST(WireRequest, ExecuteBatchIsOneObjectPerCommandInOrder)
{
    TRestParameters sqlParams;
    sqlParams.AddParam("P0", ftWideString, "x");
    TRestParameters procParams;
    procParams.AddParam("@NR", ftInteger, 1);
    const rapidjson::Document d = ParseJson(WriteExecuteRequest(
        {{ctText, "update T set A = :P0", &sqlParams, 30}, {ctStoredProcedure, "P_X", &procParams, 30}}, 30));
    ASSERT_TRUE(d.IsArray());
    ASSERT_EQ(d.Size(), 2u);
    EXPECT_EQ(KeysOf(d[0]), (std::vector<std::string>{"commandText", "commandType", "parameters"}));
    EXPECT_STREQ(d[0]["commandText"].GetString(), "update T set A = @P0");
    EXPECT_EQ(d[0]["commandType"].GetInt(), 0);
    EXPECT_STREQ(d[0]["parameters"][0]["name"].GetString(), "@P0");
    EXPECT_STREQ(d[1]["commandText"].GetString(), "P_X");
    EXPECT_EQ(d[1]["commandType"].GetInt(), 1);
    EXPECT_STREQ(d[1]["parameters"][0]["name"].GetString(), "@NR");
}

// The GUID is written upper-case whatever case it was given in, a null value is written as JSON
// null, and size 16 and precision 255 pass through as set.
TEST(WireRequest, NullGuidKeyParameterAsTheResourcesDeclareIt)
{
    for (const Variant& value : {Variant::Null(), Variant("{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}")}) {
        TRestParameters params;
        TRestParameter* nr = params.Add();
        nr->SetName("NR");
        nr->SetDataType(ftGuid);
        nr->SetSize(16);
        nr->SetPrecision(255);
        nr->SetValue(value);
        const rapidjson::Document d = WrittenParameters(params, true);
        const std::string expectedValue =
            value.IsNull() ? "null" : "\"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}\"";
        EXPECT_EQ(JsonText(d["parameters"][0]),
                  "{\"name\":\"@NR\",\"type\":25,\"value\":" + expectedValue
                      + ",\"direction\":1,\"size\":16,\"precision\":255}");
    }
}

TEST(WireRequest, ValueFormsByParameterType)
{
    // Each byte is i*7 cut to a char, so the values wrap past 255 and cover many byte values.
    QByteArray hundred(100, '\0');
    for (int i = 0; i < 100; ++i)
        hundred[i] = char(i * 7);
    const QString hundredB64 = EncodeBase64(hundred);
    // Currency raw values are ten-thousandths, so 123400 writes 12.34 and -50000 writes -5.0. A
    // date drops its time. Date-times are written as given with a Z suffix. A time goes on day
    // zero, 1899-12-30. A type the service lacks gets code 0 and null.
    struct Case {
        const char* label;
        TFieldType type;
        Variant value;
        int code;
        std::string json;
    } cases[] = {
        {"string", ftString, "a\"b\\c", 2, R"("a\"b\\c")"},
        {"widememo", ftWideMemo, QString::fromUtf8("é€"), 2, "\"\xC3\xA9\xE2\x82\xAC\""},
        {"smallint", ftSmallint, 12, 10, "12"},
        {"shortint", ftShortint, -3, 10, "-3"},
        {"integer", ftInteger, 42, 11, "42"},
        {"longword", ftLongWord, 4000000000LL, 11, "4000000000"},
        {"byte", ftByte, 200, 9, "200"},
        {"largeint", ftLargeint, 1099511627776LL, 12, "1099511627776"},
        {"boolean", ftBoolean, true, 8, "true"},
        {"float", ftFloat, 1.5, 13, "1.5"},
        {"bcd", ftBCD, Currency::FromRaw(123400), 13, "12.34"},
        {"fmtbcd", ftFMTBcd, 0.1, 13, "0.1"},
        {"currency", ftCurrency, Currency::FromRaw(-50000), 17, "-5.0"},
        {"date", ftDate, DT(2024, 3, 1, 15, 45), 21, "\"2024-03-01\""},
        {"datetime midnight", ftDateTime, DT(2024, 3, 1), 19, "\"2024-03-01T00:00:00.000Z\""},
        {"datetime no zone shift", ftDateTime, DT(2024, 4, 12, 10, 30), 19, "\"2024-04-12T10:30:00.000Z\""},
        {"time", ftTime, TDateTime::EncodeTime(10, 30, 15, 250), 22, "\"1899-12-30T10:30:15.250Z\""},
        {"blob", ftBlob, hundred, 6, "\"" + hundredB64.left(76).toStdString() + "\\r\\n" + hundredB64.mid(78).toStdString() + "\""},
        {"guid", ftGuid, "{00000000-0000-0000-0000-00000000ABCD}", 25, "\"{00000000-0000-0000-0000-00000000ABCD}\""},
        {"type the service does not know", ftTimeStamp, DT(2024, 1, 1), 0, "null"},
    };
    // 100 bytes: 136 base64 characters with one line break after the 76th.
    ASSERT_EQ(hundredB64.size(), 138);
    // The expected JSON splits the text around these two characters and writes them as the escape
    // \r\n, the form a JSON string needs.
    ASSERT_EQ(hundredB64.mid(76, 2), QStringLiteral("\r\n"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TRestParameters params;
        params.AddParam("X", c.type, c.value);
        // Only the type code and the value are checked here; names and the other keys are covered
        // by the request tests.
        const rapidjson::Document d = WrittenParameters(params, false);
        EXPECT_EQ(d["parameters"][0]["type"].GetInt(), c.code);
        EXPECT_EQ(JsonText(d["parameters"][0]["value"]), c.json);
    }
}

// Each bad value makes WriteOpenRequest raise instead of returning request text.
TEST(WireRequest, ValuesThatCannotBeWrittenRaiseBeforeAnythingIsSent)
{
    struct Case {
        TFieldType type;
        Variant value;
    } cases[] = {
        {ftGuid, "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"},       // no braces
        {ftGuid, "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F}"},      // one digit short
        {ftFloat, std::nan("")},
        {ftInteger, "twelve"},
        {ftDateTime, TDateTime(1e9)},
    };
    // TDateTime(1e9) is a day count far past year 9999, the latest year in the round-trip test,
    // and NaN has no JSON number form.
    for (const Case& c : cases) {
        TRestParameters params;
        params.AddParam("X", c.type, c.value);
        EXPECT_ANY_THROW(WriteOpenRequest(ctText, "select :X", params, 30, 30)) << c.value.DebugText().toStdString();
    }
}

// ------------------------------------------------------------------ type codes

TEST(WireTypes, ColumnCodeToFieldType)
{
    // In these cases code 15 gives BCD when precision is at most 19 and scale at most 4, and
    // FMTBcd otherwise (20/0, 28/2, 18/5). isLong turns codes 2, 4 and 6 into WideMemo, Memo and
    // Blob. Codes 0, 23 and 27 and negative codes give ftUnknown.
    struct Case {
        int code, precision, scale;
        bool isLong;
        TFieldType expected;
    } cases[] = {
        {0, 0, 0, false, ftUnknown}, {1, 0, 0, false, ftFixedWideChar}, {2, 0, 0, false, ftWideString},
        {2, 0, 0, true, ftWideMemo}, {3, 0, 0, false, ftFixedChar}, {4, 0, 0, false, ftString},
        {4, 0, 0, true, ftMemo}, {5, 0, 0, false, ftBytes}, {6, 0, 0, false, ftBytes}, {6, 0, 0, true, ftBlob},
        {7, 0, 0, false, ftBlob}, {8, 0, 0, false, ftBoolean}, {9, 0, 0, false, ftSmallint},
        {10, 0, 0, false, ftSmallint}, {11, 0, 0, false, ftInteger}, {12, 0, 0, false, ftLargeint},
        {13, 0, 0, false, ftFloat}, {14, 0, 0, false, ftFloat},
        {15, 18, 4, false, ftBCD}, {15, 9, 0, false, ftBCD}, {15, 28, 2, false, ftFMTBcd},
        {15, 18, 5, false, ftFMTBcd}, {15, 20, 0, false, ftFMTBcd}, {15, 19, 4, false, ftBCD},
        {16, 10, 4, false, ftBCD}, {17, 19, 4, false, ftBCD}, {18, 0, 0, false, ftDateTime},
        {19, 0, 0, false, ftDateTime}, {20, 0, 0, false, ftDateTime}, {21, 0, 0, false, ftDate},
        {22, 0, 0, false, ftTime}, {23, 0, 0, false, ftUnknown}, {24, 0, 0, false, ftBytes},
        {25, 0, 0, false, ftGuid}, {26, 0, 0, false, ftMemo}, {27, 0, 0, false, ftUnknown},
        {-1, 0, 0, false, ftUnknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RemoteTypeToFieldType(c.code, c.precision, c.scale, c.isLong), c.expected)
            << "code " << c.code << " precision " << c.precision << " scale " << c.scale;
}

// ------------------------------------------------------------------ date-time texts

TEST(WireDateTime, ReadingDateAndDateTimeTexts)
{
    // Texts with Z or with no zone are read as written. An offset is subtracted to reach UTC, so
    // 01:00+02:00 lands at 23:00 on the previous day. Fractions beyond milliseconds are cut, so
    // .1234567 gives 123 ms.
    struct Case {
        const char* text;
        TDateTime expected;
    } cases[] = {
        {"2024-04-12T10:30:00.000Z", DT(2024, 4, 12, 10, 30)},
        {"2024-04-12T10:30:00", DT(2024, 4, 12, 10, 30)},
        {"2024-04-12T10:30:00.5", DT(2024, 4, 12, 10, 30, 0, 500)},
        {"2024-04-12T10:30:00.1234567", DT(2024, 4, 12, 10, 30, 0, 123)},
        {"2024-04-12", DT(2024, 4, 12)},
        {"2024-04-12T10:30:00+02:00", DT(2024, 4, 12, 8, 30)},
        {"2024-04-12T01:00:00+02:00", DT(2024, 4, 11, 23, 0)},
        {"2024-04-12T23:30:00-01:00", DT(2024, 4, 13, 0, 30)},
        {"1899-12-30T06:00:00", TDateTime(0.25)},
        {"1899-12-29T06:00:00", TDateTime(-1.25)},
        {"10:30:00", TDateTime::EncodeTime(10, 30, 0)},
    };
    // Before 1899-12-30 the day part is negative and the time adds to its magnitude, so
    // 1899-12-29T06:00 is -1.25, not -0.75.
    for (const Case& c : cases) {
        TDateTime got;
        ASSERT_TRUE(TryXmlTextToDateTime(c.text, strlen(c.text), got)) << c.text;
        EXPECT_NEAR(got.Value(), c.expected.Value(), 1e-9) << c.text;
    }
    // These are rejected: impossible dates or hours, a space instead of T, missing seconds,
    // another date order, a one-digit offset and junk after T.
    for (const char* bad : {"", "2024-13-01", "2024-02-30", "2024-04-12T25:00:00", "2024-04-12 10:30:00",
                            "2024-04-12T10:30", "12.04.2024", "2024-04-12T10:30:00+2", "2024-04-12Tx"}) {
        TDateTime got;
        EXPECT_FALSE(TryXmlTextToDateTime(bad, strlen(bad), got)) << bad;
    }
}

TEST(WireDateTime, WrittenTextsReadBackToTheSameValue)
{
    // The values include a leap day at 23:59:59.999, day zero, a date before day zero and the last
    // year; each is written and read back to within 1e-9 days.
    for (TDateTime v : {DT(2024, 2, 29, 23, 59, 59, 999), DT(1899, 12, 30), DT(1850, 6, 1, 6, 0), DT(9999, 12, 31, 12)}) {
        const QByteArray text = DateTimeToXmlText(v);
        TDateTime back;
        ASSERT_TRUE(TryXmlTextToDateTime(text.constData(), size_t(text.size()), back)) << text.constData();
        EXPECT_NEAR(back.Value(), v.Value(), 1e-9) << text.constData();
    }
    // Writing takes the value as it is, with a Z suffix, and the date text drops the time.
    EXPECT_EQ(DateTimeToXmlText(DT(1850, 6, 1, 6, 0)), "1850-06-01T06:00:00.000Z");
    EXPECT_EQ(DateToXmlText(DT(1850, 6, 1, 6, 0)), "1850-06-01");
}

// ------------------------------------------------------------------ open answers

namespace {

// Every column code with one value each, a short row and a row of nulls.
const char* const AllCodesAnswer = R"({
 "cols":[
  {"name":"U","type":0},{"name":"NCH","type":1,"size":3},{"name":"NV","type":2,"size":50,"nullable":true},
  {"name":"CH","type":3},{"name":"VC","type":4},{"name":"BIN","type":5},{"name":"VB","type":6,"isLong":true},
  {"name":"IMG","type":7},{"name":"B","type":8},{"name":"TI","type":9},{"name":"SI","type":10},
  {"name":"I","type":11},{"name":"BI","type":12},{"name":"F","type":13},{"name":"R","type":14},
  {"name":"DEC","type":15,"numPrecision":18,"numScale":4},{"name":"SM","type":16},{"name":"M","type":17},
  {"name":"SDT","type":18},{"name":"DT","type":19},{"name":"DT2","type":20},{"name":"D","type":21},
  {"name":"T","type":22},{"name":"DTO","type":23},{"name":"TS","type":24},{"name":"G","type":25,"isKey":true},
  {"name":"X","type":26},{"name":"ODD","type":99}],
 "rows":[
  ["u","abc","été \"q\"","c","vc","AAEC","AAEC\r\nAwQ=","/w==",true,255,-32768,2147483647,9007199254740993,
   1.0000000000000002,-0.5,12.3456,1,922337203685477.5807,"2024-01-02T03:04:05Z","2024-04-12T10:30:00.000Z",
   "2024-04-12T10:30:00+02:00","2024-04-12","1899-12-30T10:30:00","2024-04-12T10:30:00+02:00","AQID",
   "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}","<x/>",5],
  [null,null,null,null,null,null,null,null,false,null,null,null,null,null,null,null,null,null,null,null,null,null,
   null,null,null,"{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}",null,"odd"],
  ["short"]
 ],
 "ignored":{"rows":[[1,2,3]]}
})";

} // namespace

// Column attributes are kept as sent, including the unknown code 99. Nullable is false when
// absent. FieldIndex matches without case and returns -1 when nothing matches.
TEST(WireOpenAnswer, ColumnsAreDescribedAsSent)
{
    TRemoteFields fields;
    TRows rows;
    TRestParameters params;
    ReadOpenAnswer(AllCodesAnswer, fields, rows, params, true);
    ASSERT_EQ(fields.Count(), 28);
    EXPECT_EQ(fields[2].Name, "NV");
    EXPECT_EQ(fields[2].DataType, 2);
    EXPECT_EQ(fields[2].ColumnSize, 50);
    EXPECT_TRUE(fields[2].AllowDBNull);
    EXPECT_FALSE(fields[1].AllowDBNull);
    EXPECT_TRUE(fields[6].IsLong);
    EXPECT_EQ(fields[15].NumericPrecision, 18);
    EXPECT_EQ(fields[15].NumericScale, 4);
    EXPECT_TRUE(fields[25].IsKey);
    EXPECT_EQ(fields[27].DataType, 99);
    EXPECT_EQ(fields.FieldIndex("dec"), 15);
    EXPECT_EQ(fields.FieldIndex("nothing"), -1);
}

// Code 12 is read as int64 straight from the text, so 9007199254740993, one above 2 to the 53rd,
// is not rounded. Date and time codes read as varDate, with an offset turned into UTC.
TEST(WireOpenAnswer, EveryValueIsReadByItsColumnCode)
{
    TRemoteFields fields;
    TRows rows;
    TRestParameters params;
    ReadOpenAnswer(AllCodesAnswer, fields, rows, params, true);
    ASSERT_EQ(rows.Count(), 3);
    const TRowData& r = rows[0];
    EXPECT_EQ(r.RowState, TRESTRowState::rsUnmodified);
    ASSERT_EQ(r.Count(), 28);
    EXPECT_EQ(r.Value(0), Variant("u"));
    EXPECT_EQ(r.Value(2).AsString(), QString::fromUtf8("été \"q\""));
    EXPECT_EQ(r.Value(5).AsBytes(), QByteArray::fromHex("000102"));
    EXPECT_EQ(r.Value(6).AsBytes(), QByteArray::fromHex("0001020304"));   // base64 with a line break
    EXPECT_EQ(r.Value(7).AsBytes(), QByteArray::fromHex("ff"));
    EXPECT_EQ(r.Value(8).VarType(), TVarType::varBoolean);
    EXPECT_TRUE(r.Value(8).AsBoolean());
    EXPECT_EQ(r.Value(9).VarType(), TVarType::varInteger);
    EXPECT_EQ(r.Value(9).AsInteger(), 255);
    EXPECT_EQ(r.Value(10).AsInteger(), -32768);
    EXPECT_EQ(r.Value(11).AsInteger(), 2147483647);
    EXPECT_EQ(r.Value(12).VarType(), TVarType::varInt64);
    EXPECT_EQ(r.Value(12).AsInt64(), 9007199254740993LL);   // not rounded through a double
    EXPECT_EQ(r.Value(13).VarType(), TVarType::varDouble);
    EXPECT_EQ(r.Value(13).AsDouble(), 1.0000000000000002);   // full precision
    EXPECT_EQ(r.Value(14).AsDouble(), -0.5);
    EXPECT_EQ(r.Value(15).AsDouble(), 12.3456);
    EXPECT_EQ(r.Value(16).VarType(), TVarType::varDouble);
    EXPECT_EQ(r.Value(16).AsDouble(), 1.0);
    EXPECT_EQ(r.Value(17).AsDouble(), 922337203685477.5807);
    EXPECT_EQ(r.Value(18).VarType(), TVarType::varDate);
    EXPECT_NEAR(r.Value(18).AsDouble(), DT(2024, 1, 2, 3, 4, 5).Value(), 1e-9);
    EXPECT_NEAR(r.Value(19).AsDouble(), DT(2024, 4, 12, 10, 30).Value(), 1e-9);   // "Z": as written
    EXPECT_NEAR(r.Value(20).AsDouble(), DT(2024, 4, 12, 8, 30).Value(), 1e-9);    // offset: to UTC
    EXPECT_NEAR(r.Value(21).AsDouble(), DT(2024, 4, 12).Value(), 1e-9);
    EXPECT_NEAR(r.Value(22).AsDouble(), TDateTime::EncodeTime(10, 30, 0).Value(), 1e-9);
    EXPECT_EQ(r.Value(23), Variant("2024-04-12T10:30:00+02:00"));   // code 23: text, in its place
    EXPECT_EQ(r.Value(24).AsBytes(), QByteArray::fromHex("010203"));
    EXPECT_EQ(r.Value(25), Variant("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"));
    EXPECT_EQ(r.Value(26), Variant("<x/>"));
    EXPECT_EQ(r.Value(27), Variant("5"));   // unknown code: text

    // In the row of nulls only the boolean false, the GUID and the unknown column's text carry
    // values.
    const TRowData& nulls = rows[1];
    for (int c = 0; c < 28; ++c) {
        if (c != 8 && c != 25 && c != 27) {
            EXPECT_TRUE(nulls.Value(c).IsNull()) << c;
        }
    }
    EXPECT_FALSE(nulls.Value(8).AsBoolean());
    // A GUID text in another form is kept exactly as received.
    EXPECT_EQ(nulls.Value(25), Variant("{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}"));

    // A row shorter than the columns is padded to 28 values; the padded ones read as null, and the
    // last is not assigned.
    const TRowData& shortRow = rows[2];
    EXPECT_EQ(shortRow.Count(), 28);
    EXPECT_EQ(shortRow.Value(0), Variant("short"));
    EXPECT_TRUE(shortRow.Value(1).IsNull());
    EXPECT_FALSE(shortRow.IsAssigned(27));
}

// With the last argument true, an output name loses its "@" and is matched without case, so "@g"
// fills G. Names with no matching parameter, the empty one included, are skipped. Each value is
// converted to the parameter's own type.
TEST(WireOpenAnswer, OutputParametersLoseTheirAtAndTakeTheirOwnType)
{
    TRemoteFields fields;
    TRows rows;
    TRestParameters params;
    params.AddParam("N", ftInteger, 0);
    params.AddParam("D", ftDateTime, 0.0);
    params.AddParam("G", ftGuid, Variant::Null());
    params.AddParam("F", ftCurrency, 0.0);
    params.AddParam("KEEP", ftInteger, 9);
    params.AddParam("S", ftWideString, "abcdefghij");
    const char* answer = R"({"outParams":[{"value":41,"name":"@N"},{"name":"@D","value":"2024-04-12T10:30:00Z"},
        {"name":"@g","value":"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"},{"name":"@F","value":12.5},
        {"name":"@UNKNOWN","value":1},{"name":"","value":2},{"name":"@S","value":null}],"cols":[],"rows":[]})";
    ReadOpenAnswer(answer, fields, rows, params, true);
    EXPECT_EQ(params.ParamByName("N")->Value().VarType(), TVarType::varInteger);
    EXPECT_EQ(params.ParamByName("N")->Value().AsInteger(), 41);
    EXPECT_NEAR(params.ParamByName("D")->Value().AsDouble(), DT(2024, 4, 12, 10, 30).Value(), 1e-9);
    EXPECT_EQ(params.ParamByName("G")->Value(), Variant("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"));
    EXPECT_EQ(params.ParamByName("F")->Value().AsDouble(), 12.5);
    EXPECT_EQ(params.ParamByName("KEEP")->Value().AsInteger(), 9);
    EXPECT_TRUE(params.ParamByName("S")->Value().IsNull());
    // S got size 10 from its ten-character value.
    EXPECT_EQ(params.ParamByName("S")->Size(), 10);   // a Null never shrinks a positive size

    // A procedure's names keep their "@".
    TRestParameters procParams;
    procParams.AddParam("@RETURN_VALUE", ftInteger, 0);
    // With the last argument false, names keep their "@" and match as sent.
    ReadOpenAnswer(R"({"outParams":[{"name":"@RETURN_VALUE","value":-4}]})", fields, rows, procParams, false);
    EXPECT_EQ(procParams[0]->Value().AsInteger(), -4);
}

// Each case starts from one field, one row and one parameter and checks that all three survive
// unchanged, so a failure anywhere in the answer replaces nothing. Errors fall into three kinds:
// JSON reading, range and conversion.
TEST(WireOpenAnswer, BadAnswersRaiseAndChangeNothing)
{
    const std::string good = AllCodesAnswer;
    struct Case {
        const char* label;
        std::string answer;
        enum { json, range, convert } error;
    } cases[] = {
        {"html", "<html><body>Bad gateway</body></html>", Case::json},
        {"empty", "", Case::json},
        {"cut in a row", good.substr(0, good.find("\"short\"")), Case::json},
        {"cut in the columns", good.substr(0, 60), Case::json},
        {"cut before the end of the object", good.substr(0, good.rfind('}')), Case::json},
        {"row longer than the columns", R"({"cols":[{"name":"A","type":11}],"rows":[[1],[2,3]]})", Case::range},
        {"rows before the columns", R"({"rows":[[1]],"cols":[{"name":"A","type":11}]})", Case::range},
        {"text in an int column", R"({"cols":[{"name":"A","type":11}],"rows":[["x"]]})", Case::convert},
        {"int out of range", R"({"cols":[{"name":"A","type":11}],"rows":[[2147483648]]})", Case::convert},
        {"fraction in an int column", R"({"cols":[{"name":"A","type":11}],"rows":[[1.5]]})", Case::convert},
        {"bad date", R"({"cols":[{"name":"A","type":19}],"rows":[["2024-02-30"]]})", Case::convert},
        {"bad base64", R"({"cols":[{"name":"A","type":7}],"rows":[["@@@"]]})", Case::convert},
        {"array as a value", R"({"cols":[{"name":"A","type":2}],"rows":[[[1]]]})", Case::convert},
        {"rows not an array", R"({"cols":[],"rows":5})", Case::json},
        {"row not an array", R"({"cols":[{"name":"A","type":2}],"rows":[{"A":1}]})", Case::json},
        {"column size not a number", R"({"cols":[{"name":"A","type":2,"size":"10"}]})", Case::json},
        {"invalid UTF-8", "{\"cols\":[{\"name\":\"A\xff\",\"type\":2}]}", Case::json},
        {"output value of a wrong type", R"({"outParams":[{"name":"@P","value":"x"}]})", Case::convert},
        {"zero byte", std::string("{\"cols\":[]}\0", 12) + "garbage", Case::json},
    };
    // Rows that arrive before any columns count as a range error, like a row longer than the
    // columns, and 2147483648 is one past the largest 32-bit integer.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TRemoteFields fields;
        fields.Add().Name = "BEFORE";
        TRows rows;
        TRowBuilder b;
        // The sentinel row holds one integer, 7, built directly with the row builder.
        b.Begin(1);
        b.AddInteger(7);
        rows.Add(b.Finish());
        // Parameter P starts at 1, and an output value for @P that fails to convert must leave it
        // there.
        TRestParameters params;
        params.AddParam("P", ftInteger, 1);
        const QByteArray answer = QByteArray::fromStdString(c.answer);
        try {
            ReadOpenAnswer(answer, fields, rows, params, true);
            ADD_FAILURE() << "no error";
        } catch (const EJSONReaderError& e) {
            EXPECT_EQ(c.error, Case::json) << e.what();
            EXPECT_FALSE(e.Message().isEmpty());
        } catch (const EArgumentError& e) {
            EXPECT_EQ(c.error, Case::range) << e.what();
        } catch (const EConvertError& e) {
            EXPECT_EQ(c.error, Case::convert) << e.what();
        }
        ASSERT_EQ(fields.Count(), 1);
        EXPECT_EQ(fields[0].Name, "BEFORE");
        ASSERT_EQ(rows.Count(), 1);
        EXPECT_EQ(rows[0].Value(0).AsInteger(), 7);
        EXPECT_EQ(params[0]->Value().AsInteger(), 1);
    }
}

TEST(WireOpenAnswer, AnAnswerWithoutObjectReadsAsEmpty)
{
    TRemoteFields fields;
    TRows rows;
    TRestParameters params;
    // With no object in the answer nothing is read, both lists end up empty, and no error is
    // raised.
    ReadOpenAnswer("[1, \"cols\"]", fields, rows, params, true);
    EXPECT_EQ(fields.Count(), 0);
    EXPECT_EQ(rows.Count(), 0);
    // Tokens before the first object are skipped.
    ReadOpenAnswer(R"([1, {"cols":[{"name":"A","type":11}],"rows":[[5]]}])", fields, rows, params, true);
    ASSERT_EQ(rows.Count(), 1);
    EXPECT_EQ(rows[0].Value(0).AsInteger(), 5);
}

// The error text names the row, counting from 1, and the column by name, so the second row's
// AMOUNT is reported as row 2.
TEST(WireOpenAnswer, ErrorMessagesNameTheRowAndColumn)
{
    TRemoteFields fields;
    TRows rows;
    TRestParameters params;
    try {
        ReadOpenAnswer(R"({"cols":[{"name":"A","type":11},{"name":"AMOUNT","type":17}],"rows":[[1,2],[3,"x"]]})", fields,
                       rows, params, true);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_TRUE(e.Message().contains("row 2")) << e.what();
        EXPECT_TRUE(e.Message().contains("AMOUNT")) << e.what();
    }
}

// ------------------------------------------------------------------ execute answers and errors

TEST(WireExecuteAnswer, RowCountOfTheLastResultThatHasOne)
{
    // The count comes from the last result that has a rowCount. Results without one give -1, and a
    // results array nested under another key is not read.
    struct Case {
        const char* answer;
        int expected;
    } cases[] = {
        {R"({"results":[{"rowCount":1},{"rowCount":0},{"rowCount":2}]})", 2},
        {R"({"results":[{"rowCount":3},{"outParams":[]}]})", 3},
        {R"({"results":[{},{}]})", -1},
        {R"({"other":{"results":[{"rowCount":9}]},"results":[]})", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadExecuteAnswer(c.answer, {}), c.expected) << c.answer;
}

// Results pair with commands by position. The command flagged false keeps the "@" when matching,
// so @NR fills its parameter. The results pointer receives how many results were read, here 3,
// while the return value is the last rowCount, 1.
TEST(WireExecuteAnswer, OutputValuesGoToTheirCommandAllOrNothing)
{
    TRestParameters first, second, third;
    first.AddParam("P0", ftInteger, 0);
    second.AddParam("@NR", ftInteger, 0);
    third.AddParam("X", ftInteger, 5);
    const std::vector<TRestCommandAnswer> commands = {{&first, true}, {&second, false}, {&third, true}};
    int results = 0;
    EXPECT_EQ(ReadExecuteAnswer(R"({"results":[{"rowCount":1,"outParams":[{"name":"@P0","value":10}]},
        {"rowCount":1,"outParams":[{"name":"@NR","value":20}]},{"rowCount":1}]})", commands, &results), 1);
    EXPECT_EQ(results, 3);
    EXPECT_EQ(first[0]->Value().AsInteger(), 10);
    EXPECT_EQ(second[0]->Value().AsInteger(), 20);
    EXPECT_EQ(third[0]->Value().AsInteger(), 5);   // no "outParams": unchanged

    // A cut answer raises and leaves first at 10, not 11, so no output value is applied from an
    // answer that fails.
    EXPECT_THROW(ReadExecuteAnswer(R"({"results":[{"outParams":[{"name":"@P0","value":11}]},{"rowCount":)", commands),
                 EJSONReaderError);
    EXPECT_EQ(first[0]->Value().AsInteger(), 10);
}

// A body raises only when it parses as an object with a non-zero number. HTML, number 0, no
// number, an empty body and cut text raise nothing.
TEST(WireSqlError, RefusalWithANumberRaisesEZMPSqlError)
{
    try {
        RaiseSqlErrorFromBody(R"({"number":547,"message":"The DELETE statement conflicted"})");
        FAIL();
    } catch (const EZMPSqlError& e) {
        EXPECT_EQ(e.NativeError(), 547);
        EXPECT_EQ(e.Message(), "The DELETE statement conflicted");
    }
    // The number survives a nested object between it and the end of its own object.
    try {
        RaiseSqlErrorFromBody(R"({"number":2601,"detail":{"line":1},"message":"dup"})");
        FAIL();
    } catch (const EZMPSqlError& e) {
        EXPECT_EQ(e.NativeError(), 2601);
        EXPECT_EQ(e.Message(), "dup");
    }
    for (const char* body : {"<html><body>Conflict</body></html>", R"({"number":0,"message":"x"})",
                             R"({"message":"x"})", "", R"({"number":547,"message":"cut)"})
        EXPECT_NO_THROW(RaiseSqlErrorFromBody(body)) << body;
}

// ------------------------------------------------------------------ packed rows

TEST(WireRows, SettingOneValueKeepsTheOthersExactly)
{
    // Begin fixes five slots but only four are added, so slot 4 stays unassigned, while an
    // explicit null still counts as assigned.
    TRowBuilder b;
    b.Begin(5);
    b.AddUtf8("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}", 38, true);
    b.AddDouble(0.1);
    b.AddNull();
    b.AddBytes("\0\1\2", 3);
    TRowData row = b.Finish();
    EXPECT_FALSE(row.IsAssigned(4));
    EXPECT_TRUE(row.IsAssigned(2));

    const QString withSurrogate = QString::fromUtf16(u"a\xD83D\xDE00z");
    // SetValue rewrites one slot of the packed row, and the surrogate pair and the untouched
    // neighbours must read back exactly.
    row.SetValue(2, withSurrogate);
    row.SetValue(4, Currency::FromRaw(12345));
    EXPECT_EQ(row.Value(0), Variant("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"));
    EXPECT_EQ(row.Value(1).AsDouble(), 0.1);
    EXPECT_EQ(row.Value(2).AsString(), withSurrogate);
    // Bytes that include a zero byte come back with their full length.
    EXPECT_EQ(row.Value(3).AsBytes(), QByteArray("\0\1\2", 3));
    EXPECT_EQ(row.Value(4).VarType(), TVarType::varCurrency);
    EXPECT_EQ(row.Value(4).AsCurrency().Raw(), 12345);

    // A value too large for 16-bit offsets.
    const QByteArray big(70000, 'x');
    // 70000 is past 65535, the largest 16-bit value, and the copy must still read both this value
    // and slot 4.
    row.SetValue(3, big);
    TRowData copy = row;
    EXPECT_EQ(copy.Value(3).AsBytes(), big);
    EXPECT_EQ(copy.Value(4).AsCurrency().Raw(), 12345);
    // Index 5 is past the five slots and raises.
    EXPECT_THROW(copy.Value(5), EArgumentError);
}
