// The REST SQL interface of kavoro-service: answers, value forms, batches, refusals.
#include "service_support.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "Values.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <map>
#include <regex>

using kvtest::Reply;
using kvtest::ServiceProcess;

namespace {

// The key of the mandate the first test inserts and reads back, braced and uppercase.
const char* kMas1 = "{0B8A9E6B-E1B4-5DB4-8E0A-2C1B40B7F0B1}"; // a mandate made by the tests

// Builds one JSON parameter of type 25, the code used for GUID keys in these tests; an empty value
// becomes JSON null, any other is quoted as it stands, without escaping.
std::string GuidParam(const std::string& name, const std::string& value)
{
    return R"({"name":")" + name + R"(","type":25,"value":)" + (value.empty() ? "null" : "\"" + value + "\"") +
           R"(,"direction":1,"size":16,"precision":255})";
}

// One service process and one super-user token serve every test of the suite, so rows written by
// one test stay for the next; each test therefore uses keys of its own.
class ServiceSql : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        svc_ = new ServiceProcess();
        // Signed in as the super user, whose name the audit test expects in CREATED_BY and
        // UPDATED_BY.
        token_ = new std::string(svc_->Login("SU\\admin", "Admin-2024"));
    }
    static void TearDownTestSuite()
    {
        delete svc_;
        delete token_;
    }
    Reply Query(const std::string& sql, const std::string& params = "[]")
    {
        return svc_->Post("/v1/sql/openquery", kvtest::OpenQueryBody(sql, params), *token_);
    }
    Reply Execute(const std::string& commands) { return svc_->Post("/v1/sql/executecommands", commands, *token_); }
    Reply Proc(const std::string& body) { return svc_->Post("/v1/sql/openstoredproc", body, *token_); }
    // Runs a query whose answer is a single number in the first column of the first row; a failed
    // query is reported and gives -1.
    int Count(const std::string& sql)
    {
        Reply r = Query(sql);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.status == 200 ? r.json["rows"][0][0].GetInt() : -1;
    }
    // Builds one command of an executecommands batch: the SQL is escaped as a JSON string by the
    // writer, commandType 0 marks plain text, and params are spliced in unchanged, so they must
    // already be a JSON array.
    static std::string Cmd(const std::string& sql, const std::string& params = "[]")
    {
        rapidjson::StringBuffer b;
        rapidjson::Writer<rapidjson::StringBuffer> w(b);
        w.String(sql.c_str());
        return std::string("{\"commandText\":") + b.GetString() + ",\"commandType\":0,\"parameters\":" + params + "}";
    }

    // Created in SetUpTestSuite and deleted in TearDownTestSuite; every test of the suite
    // dereferences them.
    static ServiceProcess* svc_;
    static std::string* token_;
};

ServiceProcess* ServiceSql::svc_ = nullptr;
std::string* ServiceSql::token_ = nullptr;

// A date and time in the service's wire form: date, T, time with milliseconds, and no zone suffix.
const std::regex kWireDateTime(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})");

} // namespace

TEST_F(ServiceSql, ValuesOfEachTypeTravelInTheirWireForm)
{
    // A mandate with a date, money, bit and smallint, written through parameters.
    std::string params = "[" + GuidParam("@NR", kMas1) + R"(,
        {"name":"@COS","type":2,"value":"COS","direction":1,"size":0,"precision":0},
        {"name":"@START","type":21,"value":"2024-03-01","direction":1,"size":0,"precision":0},
        {"name":"@AMOUNT","type":17,"value":1234.5,"direction":1,"size":0,"precision":0},
        {"name":"@TBI","type":8,"value":true,"direction":1,"size":0,"precision":0},
        {"name":"@MODE","type":10,"value":2,"direction":1,"size":0,"precision":5},
        {"name":"@UPD","type":19,"value":"2024-04-12T10:30:00.000Z","direction":1,"size":0,"precision":0},
        {"name":"@DESIG","type":2,"value":"Mandat \"test\" l'été","direction":1,"size":0,"precision":0}])";
    // INSERT ... SELECT writes one mandate per row of T_COMPANIES, so the row count of 1 expected
    // below holds only while that table has a single row.
    std::string sql =
        "INSERT INTO T_MANDATES (NR, COS_NR, ADR_NR, DESIGNATION, START_DATE, INVOICE_COND_OPEN_AMOUNT, TO_BE_INVOICED, "
        "INPUT_TIME_MODE, UPDATE_DATE) SELECT @NR, COS.NR, COS.ADR_NR, @DESIG, @START, @AMOUNT, @TBI, @MODE, @UPD "
        "FROM T_COMPANIES COS";
    Reply ins = Execute("[" + Cmd(sql, params) + "]");
    ASSERT_EQ(ins.status, 200) << ins.body;
    EXPECT_EQ(ins.json["results"][0]["rowCount"].GetInt(), 1);

    // The key is sent lowercase here; the row still matches and comes back in kMas1's uppercase
    // form.
    Reply r = Query("SELECT NR, DESIGNATION, START_DATE, INVOICE_COND_OPEN_AMOUNT, TO_BE_INVOICED, INPUT_TIME_MODE, "
                    "UPDATE_DATE, CREATION_DATE, END_DATE FROM T_MANDATES WHERE NR = @NR",
                    "[" + GuidParam("@NR", "{0b8a9e6b-e1b4-5db4-8e0a-2c1b40b7f0b1}") + "]");
    ASSERT_EQ(r.status, 200) << r.body;
    const auto& cols = r.json["cols"];
    // Each column's type code is the one its parameter was sent with; the two columns the insert
    // did not write, CREATION_DATE and END_DATE, carry 19 and 21.
    int expected[] = {25, 2, 21, 17, 8, 10, 19, 19, 21};
    ASSERT_EQ(cols.Size(), 9u);
    for (unsigned i = 0; i < 9; ++i) {
        EXPECT_EQ(cols[i]["type"].GetInt(), expected[i]) << cols[i]["name"].GetString();
        for (const char* key : {"name", "type", "nullable", "size", "numPrecision", "numScale", "isLong", "isKey"})
            EXPECT_TRUE(cols[i].HasMember(key)) << key;
    }
    EXPECT_TRUE(cols[0]["isKey"].GetBool());
    EXPECT_FALSE(cols[0]["nullable"].GetBool());
    EXPECT_EQ(cols[1]["size"].GetInt(), 60);
    EXPECT_EQ(cols[3]["numPrecision"].GetInt(), 19);
    EXPECT_EQ(cols[3]["numScale"].GetInt(), 4);
    ASSERT_EQ(r.json["rows"].Size(), 1u);
    const auto& row = r.json["rows"][0];
    EXPECT_STREQ(row[0].GetString(), kMas1);
    EXPECT_STREQ(row[1].GetString(), "Mandat \"test\" l'été");
    EXPECT_STREQ(row[2].GetString(), "2024-03-01");
    EXPECT_DOUBLE_EQ(row[3].GetDouble(), 1234.5);
    EXPECT_TRUE(row[4].IsBool() && row[4].GetBool());
    EXPECT_EQ(row[5].GetInt(), 2);
    EXPECT_STREQ(row[6].GetString(), "2024-04-12T10:30:00.000"); // the wall-clock time as sent
    // CREATION_DATE was not written by the insert, yet comes back as a full wire date and time.
    EXPECT_TRUE(std::regex_match(std::string(row[7].GetString()), kWireDateTime)) << row[7].GetString();
    // END_DATE was not written and stays null.
    EXPECT_TRUE(row[8].IsNull());
    EXPECT_TRUE(r.json["outParams"].IsArray());
}

TEST_F(ServiceSql, BinaryValuesAreBase64WithALineBreakEvery76Characters)
{
    // i * 7 reaches 693, and the cast keeps only its low byte, so the values wrap.
    std::string bytes;
    for (int i = 0; i < 100; ++i)
        bytes += static_cast<char>(i * 7);
    std::string b64 = kvs::Base64Encode(bytes, true);
    // 100 bytes make 34 groups of three, the last one padded, so 34 × 4 = 136 characters; a break
    // after the first 76 adds one CRLF, 138 in all.
    ASSERT_EQ(b64.size(), 138u); // 136 characters and one CRLF
    rapidjson::StringBuffer sb;
    rapidjson::Writer<rapidjson::StringBuffer> w(sb);
    // The writer escapes the CR and LF inside the JSON string.
    w.String(b64.c_str()); // the JSON string carries the escaped line break
    std::string params = "[" + GuidParam("@NR", "{11111111-2222-3333-4444-555555555555}") +
                         R"(,{"name":"@DATA","type":6,"value":)" + sb.GetString() +
                         R"(,"direction":1,"size":100,"precision":0}])";
    Reply ins = Execute("[" + Cmd("INSERT INTO T_ATTACHMENTS (NR, FILE_NAME, DATA) VALUES (@NR, N'a.bin', @DATA)", params) + "]");
    ASSERT_EQ(ins.status, 200) << ins.body;
    // DATALENGTH gives the stored byte count, 100, and its column comes back with code 11 like the
    // int cast in the dialect test.
    Reply r = Query("SELECT DATA, DATALENGTH(DATA) AS SIZE FROM T_ATTACHMENTS WHERE NR = '{11111111-2222-3333-4444-555555555555}'");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json["cols"][0]["type"].GetInt(), 6);
    EXPECT_TRUE(r.json["cols"][0]["isLong"].GetBool());
    EXPECT_EQ(r.json["cols"][1]["type"].GetInt(), 11);
    // The service must answer with the same encoding, line break included.
    EXPECT_EQ(std::string(r.json["rows"][0][0].GetString()), b64);
    EXPECT_EQ(r.json["rows"][0][1].GetInt(), 100);
}

TEST_F(ServiceSql, TheDialectIsRewrittenAndCastsTypeTheColumns)
{
    // One query crossing many rewriting rules: casts, CONVERT with a style, DATEADD, DATEDIFF,
    // IIF, ISNULL, EXISTS over a bracketed dbo-qualified name, a UNION subquery, a line comment
    // holding brackets, and a literal that only looks like names and a comment.
    Reply r = Query(
        "SELECT CAST(1 AS bit) AS B, CAST(N'12' AS int) AS I, CONVERT(DATE, '20240301', 101) AS D,\n"
        "       DATEADD(month, 1, CONVERT(DATE, '20240131', 101)) AS M,\n"
        "       DATEDIFF(day, '2024-02-28', '2024-03-01') AS DD, DATEDIFF(month, '2024-01-31', '2024-02-01') AS DM,\n"
        "       IIF(1 = 1, N'oui', N'non') AS T, ISNULL(NULL, 5) AS N,\n"
        "       CASE WHEN EXISTS (SELECT * FROM [dbo].[T_WORK_TYPES] WHERE [STATUS] = 2) THEN 'y' ELSE 'n' END AS E,\n"
        "       (SELECT COUNT(*) FROM (SELECT NR FROM dbo.T_COUNTRIES UNION SELECT NR FROM T_FUNCTIONS) U) AS U, -- comment [x]\n"
        "       'dbo.[not a name] -- not a comment' AS S\n");
    ASSERT_EQ(r.status, 200) << r.body;
    const auto& c = r.json["cols"];
    const auto& v = r.json["rows"][0];
    EXPECT_EQ(c[0]["type"].GetInt(), 8);
    EXPECT_TRUE(v[0].GetBool());
    EXPECT_EQ(c[1]["type"].GetInt(), 11);
    EXPECT_EQ(v[1].GetInt(), 12);
    EXPECT_EQ(c[2]["type"].GetInt(), 21);
    EXPECT_STREQ(v[2].GetString(), "2024-03-01");
    // One month after 31 January 2024 lands on the last day of February, the 29th in that leap
    // year, with a time part.
    EXPECT_STREQ(v[3].GetString(), "2024-02-29T00:00:00.000");
    // From 28 February to 1 March 2024 is two days because of the 29th; in months, 31 January to 1
    // February counts the one month boundary crossed.
    EXPECT_EQ(v[4].GetInt(), 2);
    EXPECT_EQ(v[5].GetInt(), 1);
    EXPECT_STREQ(v[6].GetString(), "oui");
    EXPECT_EQ(v[7].GetInt(), 5);
    EXPECT_STREQ(v[8].GetString(), "y");
    EXPECT_EQ(v[9].GetInt(), 6);
    // The literal comes back untouched: brackets and the double dash inside quotes are left alone.
    EXPECT_STREQ(v[10].GetString(), "dbo.[not a name] -- not a comment");
    // TOP becomes LIMIT.
    Reply top = Query("SELECT TOP 2 NR FROM T_COUNTRIES ORDER BY DESIGNATION");
    ASSERT_EQ(top.status, 200) << top.body;
    EXPECT_EQ(top.json["rows"].Size(), 2u);
}

TEST_F(ServiceSql, ABatchIsAppliedWholeOrRefusedWhole)
{
    auto insert = [](const char* nr, const char* desig) {
        return Cmd(std::string("INSERT INTO T_FUNCTIONS (NR, DESIGNATION) VALUES ('") + nr + "', N'" + desig + "')");
    };
    // The third command repeats the first key: nothing of the batch stays.
    Reply refused = Execute("[" + insert("{A0000000-0000-0000-0000-000000000001}", "Batch 1") + "," +
                            insert("{A0000000-0000-0000-0000-000000000002}", "Batch 2") + "," +
                            insert("{A0000000-0000-0000-0000-000000000001}", "Batch 3") + "]");
    // The whole batch is refused with 409 and the duplicate key number, and the count below shows
    // the first two inserts were undone as well.
    ASSERT_EQ(refused.status, 409) << refused.body;
    EXPECT_EQ(refused.json["number"].GetInt(), 2601);
    EXPECT_TRUE(refused.json["message"].IsString());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM T_FUNCTIONS WHERE DESIGNATION LIKE 'Batch%'"), 0);

    // A row still referenced cannot go (547), nor can a row point to nothing.
    Reply inUse = Execute("[" + Cmd("DELETE FROM T_PROFILES WHERE DESIGNATION = N'Collaborateur'") + "]");
    // The delete is refused, and the count shows the profile still there.
    ASSERT_EQ(inUse.status, 409) << inUse.body;
    EXPECT_EQ(inUse.json["number"].GetInt(), 547);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM T_PROFILES WHERE DESIGNATION = N'Collaborateur'"), 1);
    // Pointing a foreign key at a person that does not exist is refused with the same number.
    Reply dangling = Execute("[" + Cmd("UPDATE T_EMPLOYEES SET PRS_NR = '{DEADBEEF-0000-0000-0000-000000000000}' "
                                       "WHERE LOGIN_NAME = 'mmartin'") + "]");
    EXPECT_EQ(dangling.status, 409);
    EXPECT_EQ(dangling.json["number"].GetInt(), 547);

    // Accepted: one result per command, in order, with its row count.
    Reply ok = Execute("[" + insert("{A0000000-0000-0000-0000-000000000003}", "Batch 4") + "," +
                       Cmd("UPDATE T_FUNCTIONS SET REMARK_NONE = 1 WHERE 1 = 0") + "]");
    // Batch 4 is inserted before the failing update, so the next batch re-inserting the same key
    // shows it was undone; had it stayed, that insert would hit the duplicate key.
    EXPECT_EQ(ok.status, 409) << "an unknown column refuses the batch"; // and the insert is undone
    EXPECT_EQ(ok.json["number"].GetInt(), 207);
    Reply good = Execute("[" + insert("{A0000000-0000-0000-0000-000000000003}", "Batch 4") + "," +
                         Cmd("UPDATE T_FUNCTIONS SET STATUS = 1 WHERE 1 = 0") + "," +
                         Cmd("UPDATE T_FUNCTIONS SET STATUS = STATUS WHERE DESIGNATION IN (N'Batch 4', N'Associé')") + "]");
    ASSERT_EQ(good.status, 200) << good.body;
    ASSERT_EQ(good.json["results"].Size(), 3u);
    EXPECT_EQ(good.json["results"][0]["rowCount"].GetInt(), 1);
    EXPECT_EQ(good.json["results"][1]["rowCount"].GetInt(), 0);
    // The last update counts every row its WHERE matches, Batch 4 and the existing Associé row,
    // though STATUS = STATUS changes nothing.
    EXPECT_EQ(good.json["results"][2]["rowCount"].GetInt(), 2);
}

TEST_F(ServiceSql, StoredProceduresAnswerWithOutputParameters)
{
    // Calls P_GET_SYS_PARAM_VALUE for one parameter name and company, an empty company meaning
    // null; checks the return value is 0 and gives the @Value output, or "<null>" when it is
    // absent or not a string.
    auto sysParam = [&](const char* name, const std::string& cos) {
        std::string body = std::string(R"({"procedureName":"P_GET_SYS_PARAM_VALUE","parameters":[)") +
                           R"({"name":"@RETURN_VALUE","type":11,"value":null,"direction":4,"size":0,"precision":10},)" +
                           R"({"name":"@ParamName","type":2,"value":")" + name + R"(","direction":1,"size":60,"precision":0},)" +
                           R"({"name":"@ParamType","type":10,"value":3,"direction":1,"size":0,"precision":5},)" +
                           GuidParam("@CosNr", cos) + "," +
                           R"({"name":"@Value","type":2,"value":null,"direction":3,"size":4000,"precision":0}]})";
        Reply r = Proc(body);
        EXPECT_EQ(r.status, 200) << r.body;
        std::map<std::string, const rapidjson::Value*> out;
        // Output parameters are indexed by name; the pointers point into r and stay valid only
        // until the lambda returns.
        for (const auto& o : r.json["outParams"].GetArray())
            out[o["name"].GetString()] = &o["value"];
        EXPECT_TRUE(out.count("@RETURN_VALUE"));
        EXPECT_EQ(out["@RETURN_VALUE"]->GetInt(), 0);
        // operator[] inserts a null pointer when @Value is absent, hence the check before reading
        // it.
        const rapidjson::Value* v = out["@Value"];
        return v && v->IsString() ? std::string(v->GetString()) : std::string("<null>");
    };
    Reply company = Query("SELECT NR FROM T_COMPANIES");
    std::string cos = company.json["rows"][0][0].GetString();
    EXPECT_EQ(sysParam("DB_VERSION", ""), "27");
    // The parameter name is matched without regard to case.
    EXPECT_EQ(sysParam("db_version", ""), "27");
    EXPECT_EQ(sysParam("ENABLE_INVOICE_DELETION", ""), "0");
    EXPECT_EQ(sysParam("ENABLE_INVOICE_DELETION", cos), "1");   // the company's own value
    EXPECT_EQ(sysParam("DB_VERSION", cos), "27");               // no company value: the firm-wide one
    EXPECT_EQ(sysParam("NO_SUCH_PARAMETER", ""), "<null>");

    // Numbers: drawn in an execute batch; the test mode does not move the counter.
    Reply ngr = Query("SELECT NR FROM T_NUMBERS_GENERATOR WHERE DESIGNATION = N'Adresses'");
    std::string counter = ngr.json["rows"][0][0].GetString();
    // Draws a number from the Adresses counter through P_GET_NEXT_NUMBER, called as commandType 1
    // inside a batch, and returns the @NewNumber output, or an empty string when it is absent.
    auto next = [&](bool test) {
        std::string cmd = R"({"commandText":"P_GET_NEXT_NUMBER","commandType":1,"parameters":[)"
                          R"({"name":"@RETURN_VALUE","type":11,"value":null,"direction":4,"size":0,"precision":10},)" +
                          GuidParam("@Counter", counter) +
                          R"(,{"name":"@ValueDateTime","type":21,"value":"2026-12-12","direction":1,"size":0,"precision":0},)"
                          R"({"name":"@TestMode","type":8,"value":)" + std::string(test ? "true" : "false") +
                          R"(,"direction":1,"size":0,"precision":0},)"
                          R"({"name":"@NewNumber","type":2,"value":null,"direction":3,"size":40,"precision":0}]})";
        Reply r = Execute("[" + cmd + "]");
        EXPECT_EQ(r.status, 200) << r.body;
        for (const auto& o : r.json["results"][0]["outParams"].GetArray())
            if (std::string(o["name"].GetString()) == "@NewNumber")
                return std::string(o["value"].GetString());
        return std::string();
    };
    // A test draw shows A-00004 without taking it, so the real draw after it takes A-00004; the
    // next real draw takes A-00005, and the final test draw shows A-00006.
    EXPECT_EQ(next(true), "A-00004");
    EXPECT_EQ(next(false), "A-00004");
    EXPECT_EQ(next(false), "A-00005");
    EXPECT_EQ(next(true), "A-00006");

    // An unknown procedure gives 409 with 2812, the number the bad requests test also expects
    // inside a batch.
    Reply unknown = Proc(R"({"procedureName":"P_NO_SUCH","parameters":[]})");
    EXPECT_EQ(unknown.status, 409);
    EXPECT_EQ(unknown.json["number"].GetInt(), 2812);
}

TEST_F(ServiceSql, DaysWithTasksGiveOneMaskPerMonthOfTheWindow)
{
    // mmartin's employee key, the owner of the tasks below.
    Reply ems = Query("SELECT NR FROM T_EMPLOYEES WHERE LOGIN_NAME = N'mmartin'");
    std::string emsNr = ems.json["rows"][0][0].GetString();
    std::string insert = "INSERT INTO T_TASKS (NR, EMS_NR, EXEC_DATE, STATUS) VALUES ";
    // Five tasks in one insert: one on 3 November, two sharing 30 November, one on 31 December,
    // and one on 1 December with STATUS 2.
    Reply ins = Execute("[" +
                        Cmd(insert + "('{B0000000-0000-0000-0000-000000000001}', @EMS, '2024-11-03', 1),"
                                     "('{B0000000-0000-0000-0000-000000000002}', @EMS, '2024-11-30', 1),"
                                     "('{B0000000-0000-0000-0000-000000000003}', @EMS, '2024-11-30', 1),"
                                     "('{B0000000-0000-0000-0000-000000000004}', @EMS, '2024-12-31', 1),"
                                     "('{B0000000-0000-0000-0000-000000000005}', @EMS, '2024-12-01', 2)",
                            "[" + GuidParam("@EMS", emsNr) + "]") + "]");
    ASSERT_EQ(ins.status, 200) << ins.body;
    // Builds an input parameter of type 11, the code the int cast comes back with in the dialect
    // test.
    auto intParam = [](const char* n, int v) {
        return std::string(R"({"name":")") + n + R"(","type":11,"value":)" + std::to_string(v) +
               R"(,"direction":1,"size":0,"precision":10})";
    };
    Reply r = Proc(std::string(R"({"procedureName":"P_GET_EMS_DAYS_WITH_TASKS","parameters":[)") +
                   R"({"name":"@RETURN_VALUE","type":11,"value":null,"direction":4,"size":0,"precision":10},)" +
                   GuidParam("@EmsNr", emsNr) + "," + intParam("@YearFrom", 2024) + "," + intParam("@MonthFrom", 5) + "," +
                   intParam("@YearTo", 2025) + "," + intParam("@MonthTo", 8) + "]}");
    ASSERT_EQ(r.status, 200) << r.body;
    const auto& rows = r.json["rows"];
    // Eight months of 2024, May to December, and eight of 2025, January to August, make 16 rows,
    // one per month.
    ASSERT_EQ(rows.Size(), 16u); // May 2024 to August 2025
    EXPECT_STREQ(r.json["cols"][2]["name"].GetString(), "EXISTING_DAYS");
    for (const auto& row : rows.GetArray()) {
        int y = row[0].GetInt(), m = row[1].GetInt();
        int64_t mask = row[2].GetInt64();
        int64_t expected = 0;
        // Bit n stands for day n + 1: 3 November sets bit 2, the two tasks of 30 November set bit
        // 29 once, 31 December sets bit 30, and every other month stays 0.
        if (y == 2024 && m == 11)
            expected = (1 << 2) | (1 << 29);
        else if (y == 2024 && m == 12)
            expected = 1LL << 30; // the cancelled entry of the 1st does not count
        EXPECT_EQ(mask, expected) << y << "-" << m;
    }
    // The first row is the window's start month and the last its end month.
    EXPECT_EQ(rows[0][0].GetInt(), 2024);
    EXPECT_EQ(rows[0][1].GetInt(), 5);
    EXPECT_EQ(rows[15][1].GetInt(), 8);
}

TEST_F(ServiceSql, BadRequestsGetAClearAnswerAndTheServiceGoesOn)
{
    // Each case is posted with the shared token; the 409 cases also name the number the answer
    // must carry.
    struct Case {
        const char* what;
        const char* path;
        std::string body;
        int status;
        int number; // for 409
    } cases[] = {
        {"not JSON", "/v1/sql/openquery", "{\"sqlQuery\": ", 400, 0},
        {"empty body", "/v1/sql/executecommands", "", 400, 0},
        {"nested a million levels", "/v1/sql/executecommands", std::string(1000000, '[') + std::string(1000000, ']'), 400, 0},
        {"text after the object", "/v1/sql/openquery", R"({"sqlQuery":"SELECT 1 AS A","parameters":[]} x)", 400, 0},
        {"array for a query", "/v1/sql/openquery", "[]", 400, 0},
        {"object for a batch", "/v1/sql/executecommands", "{}", 400, 0},
        {"no SQL text", "/v1/sql/openquery", R"({"parameters":[]})", 400, 0},
        {"parameters not an array", "/v1/sql/openquery", R"({"sqlQuery":"SELECT 1","parameters":{}})", 400, 0},
        {"GUID that is none", "/v1/sql/openquery",
         kvtest::OpenQueryBody("SELECT @NR AS X", "[" + GuidParam("@NR", "not-a-guid") + "]"), 400, 0},
        {"date that is none", "/v1/sql/openquery",
         kvtest::OpenQueryBody("SELECT @D AS X", R"([{"name":"@D","type":21,"value":"2024-02-30","direction":1,"size":0,"precision":0}])"), 400, 0},
        {"base64 that is none", "/v1/sql/openquery",
         kvtest::OpenQueryBody("SELECT @B AS X", R"([{"name":"@B","type":6,"value":"***","direction":1,"size":0,"precision":0}])"), 400, 0},
        {"bad command type", "/v1/sql/executecommands", R"([{"commandText":"SELECT 1","commandType":7,"parameters":[]}])", 400, 0},
        {"syntax error", "/v1/sql/openquery", kvtest::OpenQueryBody("SELEC * FROM T_COUNTRIES"), 409, 102},
        {"unclosed string", "/v1/sql/openquery", kvtest::OpenQueryBody("SELECT 'abc"), 409, 105},
        {"unknown table", "/v1/sql/openquery", kvtest::OpenQueryBody("SELECT * FROM T_NOTHING"), 409, 208},
        {"undeclared parameter", "/v1/sql/openquery", kvtest::OpenQueryBody("SELECT @NOPE AS X"), 409, 137},
        {"unknown type in a cast", "/v1/sql/openquery", kvtest::OpenQueryBody("SELECT CAST(1 AS banana) AS X"), 409, 243},
        {"unknown procedure in a batch", "/v1/sql/executecommands", R"([{"commandText":"P_NOPE","commandType":1,"parameters":[]}])", 409, 2812},
    };
    // Every answer, 400 or 409, must be a JSON object with a non-empty message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reply r = svc_->Post(c.path, c.body, *token_);
        EXPECT_EQ(r.status, c.status) << r.body;
        ASSERT_TRUE(r.json.IsObject()) << r.body;
        ASSERT_TRUE(r.json.HasMember("message") && r.json["message"].IsString()) << r.body;
        EXPECT_GT(r.json["message"].GetStringLength(), 0u);
        if (c.status == 409) {
            EXPECT_EQ(r.json["number"].GetInt(), c.number) << r.body;
        }
    }
    // The three countries can still be counted afterwards, so none of the bad requests stopped the
    // service.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM T_COUNTRIES"), 3);
}

TEST_F(ServiceSql, ACommandThatOutrunsItsTimeoutIsRefused)
{
    // A recursive CTE with no stop condition, which runs until the timeout ends it.
    std::string slow = "WITH C(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM C) SELECT MAX(N) AS M FROM C";
    std::string body = kvtest::OpenQueryBody(slow);
    // commandTimeout becomes the object's last member by inserting it just before the closing
    // brace, at body.size() - 1.
    body.insert(body.size() - 1, ",\"commandTimeout\":1");
    Reply r = svc_->Post("/v1/sql/openquery", body, *token_);
    EXPECT_EQ(r.status, 409) << r.body;
    // The timeout is reported as 409 with number -2.
    EXPECT_EQ(r.json["number"].GetInt(), -2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM T_COUNTRIES"), 3); // the connection serves again
}

TEST_F(ServiceSql, TheServiceKeepsTheAuditColumns)
{
    const char* nr = "{C0000000-0000-0000-0000-000000000001}";
    // The insert supplies CREATION_DATE and CREATED_BY itself, with 'Unknow' as the author.
    Reply ins = Execute("[" + Cmd(std::string("INSERT INTO T_PAYMENT_TERMS (NR, DESIGNATION, DAYS, CREATION_DATE, CREATED_BY, STATUS) "
                                              "VALUES ('") + nr + "', N'60 jours', 60, '2024-05-01T08:00:00.000', 'Unknow', 1)") + "]");
    ASSERT_EQ(ins.status, 200) << ins.body;
    std::string read = std::string("SELECT CREATION_DATE, CREATED_BY, UPDATE_DATE, UPDATED_BY FROM T_PAYMENT_TERMS WHERE NR = '") + nr + "'";
    Reply created = Query(read);
    ASSERT_EQ(created.status, 200) << created.body;
    EXPECT_STREQ(created.json["rows"][0][0].GetString(), "2024-05-01T08:00:00.000"); // the client's own date stays
    EXPECT_STREQ(created.json["rows"][0][1].GetString(), "admin");                   // "Unknow" becomes the user
    EXPECT_TRUE(created.json["rows"][0][2].IsNull());
    EXPECT_TRUE(created.json["rows"][0][3].IsNull());

    // The update sets only DAYS; the audit columns read below are filled by the service.
    Reply upd = Execute("[" + Cmd(std::string("UPDATE T_PAYMENT_TERMS SET DAYS = 61 WHERE NR = '") + nr + "'") + "]");
    ASSERT_EQ(upd.status, 200) << upd.body;
    EXPECT_EQ(upd.json["results"][0]["rowCount"].GetInt(), 1); // the audit update is not counted
    Reply updated = Query(read);
    // UPDATE_DATE now holds a wire date and time, UPDATED_BY the signed-in user, and CREATED_BY
    // still holds admin.
    EXPECT_TRUE(std::regex_match(std::string(updated.json["rows"][0][2].GetString()), kWireDateTime));
    EXPECT_STREQ(updated.json["rows"][0][3].GetString(), "admin");
    EXPECT_STREQ(updated.json["rows"][0][1].GetString(), "admin");
}

TEST_F(ServiceSql, TableValuedFunctionsServeInFromAndIn)
{
    // The company with no parent; its address is reused for the two new ones.
    Reply company = Query("SELECT NR, ADR_NR FROM T_COMPANIES WHERE COS_NR IS NULL");
    ASSERT_EQ(company.status, 200);
    std::string top = company.json["rows"][0][0].GetString(), adr = company.json["rows"][0][1].GetString();
    const char* sub = "{D0000000-0000-0000-0000-000000000001}";
    const char* subsub = "{D0000000-0000-0000-0000-000000000002}";
    // A child of the top company and a grandchild under that child, in one batch.
    Reply ins = Execute("[" + Cmd(std::string("INSERT INTO T_COMPANIES (NR, COS_NR, ADR_NR) VALUES ('") + sub + "', '" + top + "', '" + adr + "')") + "," +
                        Cmd(std::string("INSERT INTO T_COMPANIES (NR, COS_NR, ADR_NR) VALUES ('") + subsub + "', '" + sub + "', '" + adr + "')") + "]");
    ASSERT_EQ(ins.status, 200) << ins.body;
    // Counts the companies the hierarchy function returns from a start company; a second argument
    // of 1 takes in its descendants, 0 only the start itself, as the counts below show.
    auto count = [&](const std::string& from, int withSubs) {
        Reply r = Query("SELECT COUNT(*) AS N FROM T_COMPANIES WHERE NR IN (SELECT NR FROM dbo.F_COMPANIES_HIERARCHY(@COS, " +
                            std::to_string(withSubs) + "))",
                        "[" + GuidParam("@COS", from) + "]");
        EXPECT_EQ(r.status, 200) << r.body;
        return r.status == 200 ? r.json["rows"][0][0].GetInt() : -1;
    };
    // The top company with descendants gives 3, itself, sub and subsub; without them 1; sub with
    // descendants gives 2.
    EXPECT_EQ(count(top, 1), 3);
    EXPECT_EQ(count(top, 0), 1);
    EXPECT_EQ(count(sub, 1), 2);
    // Called in FROM with a bracketed dbo-qualified name and an alias; LEVEL counts steps from the
    // start company, so subsub comes last at level 2.
    Reply levels = Query(std::string("SELECT H.NR, H.LEVEL FROM [dbo].[F_COMPANIES_HIERARCHY]('") + top + "', 1) AS H ORDER BY H.LEVEL");
    ASSERT_EQ(levels.status, 200) << levels.body;
    ASSERT_EQ(levels.json["rows"].Size(), 3u);
    EXPECT_EQ(levels.json["cols"][1]["type"].GetInt(), 11);
    EXPECT_STREQ(levels.json["rows"][2][0].GetString(), subsub);
    EXPECT_EQ(levels.json["rows"][2][1].GetInt(), 2);
    // Called with one argument where the other calls pass two, it is refused with 409 and 313.
    Reply wrong = Query("SELECT * FROM F_COMPANIES_HIERARCHY(NULL)");
    EXPECT_EQ(wrong.status, 409);
    EXPECT_EQ(wrong.json["number"].GetInt(), 313);
}
