// The rewriting of the SQL Server dialect into SQLite, token by token.
#include "Database.h"
#include "SqlFunctions.h"
#include "SqlRewriter.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

using kvs::RewriteSql;

namespace {
// The text with its blanks reduced: one between words, none inside parentheses' edges.
std::string Squash(const std::string& s)
{
    // Builds the result one character at a time so that output differing only in spacing compares
    // equal. A run of blanks becomes one space, and it is dropped at the start and after '('. A
    // space before ')' or ',' is removed. For example, "( a ,\n b )" becomes "(a, b)".
    std::string out;
    for (char c : s) {
        bool blank = c == ' ' || c == '\n' || c == '\t';
        if (blank) {
            if (!out.empty() && out.back() != ' ' && out.back() != '(')
                out += ' ';
            continue;
        }
        if ((c == ')' || c == ',') && !out.empty() && out.back() == ' ')
            out.pop_back();
        out += c;
    }
    // A trailing run of blanks has left one space at the end, which is removed here.
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}
} // namespace

// Each input is rewritten and squashed before it is compared, so only the tokens the rewriter
// emits count, not its spacing. The cases cover schema prefixes, brackets, N-strings, upper-cased
// parameters, dropped comments, the KV_ conversion and date functions, TOP moved to LIMIT, and
// "!>". The text inside quotes stays as written.
TEST(SqlRewriter, RewritesNamesLiteralsAndParametersButNeverInsideStrings)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"SELECT * FROM dbo.T_X", "SELECT * FROM T_X"},
        {"SELECT [dbo].[F_GET_DATE]()", "SELECT F_GET_DATE()"},
        {"SELECT [ORDER], [a]]b] FROM [T X]", "SELECT \"ORDER\", \"a]b\" FROM \"T X\""},
        {"SELECT N'l''été', 'dbo.x [y]'", "SELECT 'l''été', 'dbo.x [y]'"},
        {"WHERE NR = @nr AND X = @EmsNr", "WHERE NR = @NR AND X = @EMSNR"},
        {"SELECT ISNULL(a, 0) -- dbo.[x]\nFROM T", "SELECT IFNULL(a, 0) FROM T"},
        {"SELECT /* [x] */ 1", "SELECT 1"},
        {"SELECT CAST(x AS bit)", "SELECT KV_TO_BIT((x))"},
        {"SELECT CAST(CAST(x AS date) AS nvarchar(10))", "SELECT KV_TO_TEXT((KV_TO_DATE((x))))"},
        {"SELECT CONVERT(DATE, '20240301', 101)", "SELECT KV_TO_DATE(('20240301'), (101))"},
        {"SELECT DATEADD(dd, -1, d)", "SELECT KV_DATEADD('DD', (-1), (d))"},
        {"SELECT DATEDIFF(day, a, b)", "SELECT KV_DATEDIFF('DAY', (a), (b))"},
        {"SELECT TOP 5 NR FROM T ORDER BY NR", "SELECT NR FROM T ORDER BY NR LIMIT 5"},
        {"SELECT * FROM (SELECT TOP (2) NR FROM T) X", "SELECT * FROM (SELECT NR FROM T LIMIT (2)) X"},
        {"WHERE a !> 1", "WHERE a <= 1"},
    };
    // The input is streamed with each failure so the failing case can be identified.
    for (const Case& c : cases)
        EXPECT_EQ(Squash(RewriteSql(c.in).sql), c.out) << c.in;
}

// A column of the select list gets a type only when its whole expression is a CAST, a CONVERT,
// F_GET_DATE or DATEDIFF. The entry is keyed by its alias, written with or without AS or brackets.
// A bare column reference (E) and a parenthesized subquery (F) get no entry.
TEST(SqlRewriter, CastsAndDateFunctionsOfTheSelectListTypeTheirColumns)
{
    auto r = RewriteSql("SELECT CAST(x AS int) AS A, CONVERT(decimal(18, 4), y) B, dbo.F_GET_DATE() AS [C], "
                        "DATEDIFF(day, a, b) AS D, T.E, (SELECT CAST(1 AS bit)) AS F FROM T");
    EXPECT_EQ(r.columnTypes["A"], "INT");
    EXPECT_EQ(r.columnTypes["B"], "DECIMAL(18,4)");
    EXPECT_EQ(r.columnTypes["C"], "DATETIME");
    EXPECT_EQ(r.columnTypes["D"], "INT");
    EXPECT_EQ(r.columnTypes.count("E"), 0u);
    EXPECT_EQ(r.columnTypes.count("F"), 0u);
}

// Each malformed input must throw SqlRewriteError with the expected number. If the call returns,
// ADD_FAILURE records that the input was accepted.
TEST(SqlRewriter, RefusesWhatItCannotRead)
{
    struct Case {
        const char* in;
        int number;
    } cases[] = {{"SELECT 'abc", 105}, {"SELECT [abc", 105}, {"SELECT /* x", 113}, {"SELECT CAST(1 AS foo)", 243},
                 {"SELECT CAST(1)", 1035}, {"SELECT DATEADD(fortnight, 1, d)", 155}, {"SELECT @@ROWCOUNT", 137},
                 {"SELECT ?", 102}};
    for (const Case& c : cases) {
        try {
            RewriteSql(c.in);
            ADD_FAILURE() << "accepted: " << c.in;
        } catch (const kvs::SqlRewriteError& e) {
            EXPECT_EQ(e.Number(), c.number) << c.in << ": " << e.what();
        }
    }
}

namespace {
// Opens a new in-memory database for each expression, registers the functions and runs "SELECT
// <expr> AS V" through RunClientSql. It returns the first cell as text: a Null cell gives "NULL",
// an Int cell its decimal form, and any other kind its string. A SqlError becomes "error
// <number>", so error cases compare like values. The database is closed on both paths.
std::string Eval(const std::string& tsql)
{
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    kvs::RegisterSqlFunctions(db);
    kvs::ResultSet rs;
    std::string out;
    try {
        kvs::RunClientSql(db, "SELECT " + tsql + " AS V", {}, &rs);
        const kvs::Cell& c = rs.rows.at(0).at(0);
        out = c.kind == kvs::Cell::Null ? "NULL" : c.kind == kvs::Cell::Int ? std::to_string(c.i) : c.s;
    } catch (const kvs::SqlError& e) {
        out = "error " + std::to_string(e.Number());
    }
    sqlite3_close(db);
    return out;
}
} // namespace

// DATEDIFF counts boundaries crossed rather than elapsed time, so two minutes across midnight give
// 1 day. January 31 back to January 1 gives 0 months. DATEADD by a month clamps to the month's
// end: 2024-01-31 becomes 2024-02-29.
TEST(SqlFunctions, DateArithmeticCountsLikeSqlServer)
{
    struct Case {
        const char* expr;
        const char* value;
    } cases[] = {
        {"DATEDIFF(day, '2024-12-31 23:59:00', '2025-01-01 00:01:00')", "1"},
        {"DATEDIFF(year, '2024-12-31', '2025-01-01')", "1"},
        {"DATEDIFF(month, '2024-01-31', '2024-01-01')", "0"},
        {"DATEDIFF(week, '2024-03-02', '2024-03-03')", "1"}, // Saturday to Sunday
        {"DATEDIFF(hour, '2024-03-01 10:59', '2024-03-01 11:00')", "1"},
        {"DATEDIFF(day, NULL, '2024-03-01')", "NULL"},
        {"DATEADD(month, 1, '2024-01-31')", "2024-02-29"},
        {"DATEADD(year, -1, '2024-02-29')", "2023-02-28"},
        {"DATEADD(day, 1, '2024-12-31 10:00:00.000')", "2025-01-01 10:00:00.000"},
        {"DATEADD(minute, 90, '2024-03-01')", "2024-03-01 01:30:00.000"},
        {"DATEPART(weekday, '2024-03-03')", "1"},
        {"CONVERT(DATE, '20240301', 101)", "2024-03-01"},
        {"CONVERT(DATE, '03/01/2024', 101)", "2024-03-01"},
        {"CAST('2024-03-01T10:30:00.000Z' AS date)", "2024-03-01"},
        {"CAST('2024-02-30' AS date)", "error 241"},
        {"CAST('abc' AS int)", "error 245"},
        {"CAST(2.9 AS int)", "2"},
        {"CAST('true' AS bit)", "1"},
        {"CAST(0 AS bit)", "0"},
        {"CONVERT(nvarchar(10), '2024-03-01', 104)", "01.03.2024"},
        {"LEN('ab  ')", "2"},
        {"DATALENGTH(N'été')", "6"},
        {"IIF(1 > 2, 'a', 'b')", "b"},
        {"CAST('{abcdef01-2345-6789-abcd-ef0123456789}' AS uniqueidentifier)", "{ABCDEF01-2345-6789-ABCD-EF0123456789}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.expr), c.value) << c.expr;
}
