/*
 * Supplies SQLite with scalar functions that imitate SQL Server conversions and date, length and
 * parameter functions, so queries written in that dialect run against a SQLite database.
 * RegisterSqlFunctions binds each entry of one table of name, argument count and callback to a
 * connection. Each callback reads its sqlite3_value arguments through ArgText or ArgDate and
 * answers through ResultText, a sqlite3_result_* call or Error. Dates travel as text:
 * ParseDateTime splits them into DateTimeParts, arithmetic runs on day or millisecond counts, and
 * StoreDate or StoreDateTime writes them back. A Null value argument mostly yields Null rather
 * than an error.
 */
#include "SqlFunctions.h"

#include "Values.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <string>

namespace kvs {

namespace {

// Null values become an empty string. The length comes from sqlite3_value_bytes, called after
// sqlite3_value_text so it measures the UTF-8 form, which also keeps any embedded NUL bytes.
std::string ArgText(sqlite3_value* v)
{
    const unsigned char* t = sqlite3_value_text(v);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_value_bytes(v))) : std::string();
}

// Puts the error number in front of the text, e.g. "241: Conversion failed…", and passes -1 so
// SQLite reads the message up to its terminating NUL.
void Error(sqlite3_context* ctx, int number, const std::string& message)
{
    std::string m = std::to_string(number) + ": " + message;
    sqlite3_result_error(ctx, m.c_str(), -1);
}

void ResultText(sqlite3_context* ctx, const std::string& s)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because s is usually a local
    // string that is destroyed when the callback returns.
    sqlite3_result_text(ctx, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

// Reads a date argument; false (and an error set) when it is not a date.
bool ArgDate(sqlite3_context* ctx, sqlite3_value* v, DateTimeParts& p, bool usOrder = false)
{
    std::string s = ArgText(v);
    if (ParseDateTime(s, p, usOrder))
        return true;
    Error(ctx, 241, "Conversion failed when converting date and/or time from character string.");
    return false;
}

int Style(int argc, sqlite3_value** argv)
{
    // The optional second argument is the style number. If it is absent or Null it counts as 0,
    // which ToText treats as no formatting and the date converters treat as not US order.
    return argc > 1 && sqlite3_value_type(argv[1]) != SQLITE_NULL ? sqlite3_value_int(argv[1]) : 0;
}

void ToDate(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    DateTimeParts p;
    // Only style 101 changes parsing, by asking ParseDateTime for US order. On failure ArgDate has
    // already set the error, so no result is set here.
    if (ArgDate(ctx, argv[0], p, Style(argc, argv) == 101))
        ResultText(ctx, StoreDate(p));
}

void ToDateTime(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    DateTimeParts p;
    if (ArgDate(ctx, argv[0], p, Style(argc, argv) == 101))
        ResultText(ctx, StoreDateTime(p));
}

void ToTime(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    DateTimeParts p;
    if (ArgDate(ctx, argv[0], p, Style(argc, argv) == 101)) {
        // The date part is replaced by 1899-12-30 while the parsed time is kept, so a time-only
        // value is stored as a full datetime on that fixed day.
        p.year = 1899;
        p.month = 12;
        p.day = 30;
        ResultText(ctx, StoreDateTime(p));
    }
}

void ToBit(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL:
        return sqlite3_result_null(ctx);
    case SQLITE_INTEGER:
        return sqlite3_result_int(ctx, sqlite3_value_int64(argv[0]) != 0);
    case SQLITE_FLOAT:
        return sqlite3_result_int(ctx, sqlite3_value_double(argv[0]) != 0.0);
    default: {
        // Text is compared upper-cased, so 'true' and 'False' are accepted. Any other text must be
        // a number in full: '0.0' gives 0 and '2' gives 1, while '' or 'yes' raise error 245.
        std::string s = Upper(ArgText(argv[0]));
        if (s == "TRUE")
            return sqlite3_result_int(ctx, 1);
        if (s == "FALSE")
            return sqlite3_result_int(ctx, 0);
        char* end = nullptr;
        double d = std::strtod(s.c_str(), &end);
        if (!s.empty() && end && *end == '\0')
            return sqlite3_result_int(ctx, d != 0.0);
        Error(ctx, 245, "Conversion failed when converting the value '" + ArgText(argv[0]) + "' to data type bit.");
    }
    }
}

void ToInt(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL:
        return sqlite3_result_null(ctx);
    case SQLITE_INTEGER:
        return sqlite3_result_int64(ctx, sqlite3_value_int64(argv[0]));
    case SQLITE_FLOAT:
        // Floats are truncated toward zero, so 2.9 gives 2 and -2.7 gives -2.
        return sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(std::trunc(sqlite3_value_double(argv[0]))));
    default: {
        std::string s = ArgText(argv[0]);
        // Only spaces and tabs at either end are trimmed. The rest must be a whole base-10
        // integer, so ' 42 ' gives 42 but '12.5' stops at the dot and fails.
        size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
        s = b == std::string::npos ? "" : s.substr(b, e - b + 1);
        char* end = nullptr;
        long long v = std::strtoll(s.c_str(), &end, 10);
        if (s.empty() || *end != '\0')
            return Error(ctx, 245, "Conversion failed when converting the value '" + s + "' to data type int.");
        sqlite3_result_int64(ctx, v);
    }
    }
}

void ToReal(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    int t = sqlite3_value_type(argv[0]);
    if (t == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    if (t == SQLITE_INTEGER || t == SQLITE_FLOAT)
        return sqlite3_result_double(ctx, sqlite3_value_double(argv[0]));
    // Text is not trimmed beyond the leading white space that strtod skips itself, so trailing
    // characters such as '1.5x' fail the check.
    std::string s = ArgText(argv[0]);
    char* end = nullptr;
    double d = std::strtod(s.c_str(), &end);
    if (s.empty() || *end != '\0')
        return Error(ctx, 8114, "Error converting data type nvarchar to numeric.");
    sqlite3_result_double(ctx, d);
}

void ToGuid(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    // NormalizeGuid returns an empty optional for text it does not accept, and that becomes error
    // 8169.
    auto g = NormalizeGuid(ArgText(argv[0]));
    if (!g)
        return Error(ctx, 8169, "Conversion failed when converting from a character string to uniqueidentifier.");
    ResultText(ctx, *g);
}

// CONVERT(nvarchar, value, style): the date styles the program uses; any other value as text.
void ToText(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    int t = sqlite3_value_type(argv[0]);
    if (t == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    if (t == SQLITE_FLOAT) {
        char buf[64];
        // %.15g keeps at most 15 significant digits, so 0.1 prints as "0.1" instead of its full
        // binary expansion.
        std::snprintf(buf, sizeof buf, "%.15g", sqlite3_value_double(argv[0]));
        return ResultText(ctx, buf);
    }
    std::string s = ArgText(argv[0]);
    int style = Style(argc, argv);
    DateTimeParts p;
    // Styles apply only to text values that ParseDateTime accepts. Integers, blobs and non-date
    // text fall through and come back as plain text. For example, text parsed as 5 March 2024
    // gives "05.03.2024" with style 104 and "20240305" with style 112.
    if (style && t == SQLITE_TEXT && ParseDateTime(s, p)) {
        char buf[64];
        switch (style) {
        case 101: std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", p.month, p.day, p.year); break;
        case 103: std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", p.day, p.month, p.year); break;
        case 104: std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", p.day, p.month, p.year); break;
        case 108: std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", p.hour, p.minute, p.second); break;
        case 112: std::snprintf(buf, sizeof buf, "%04d%02d%02d", p.year, p.month, p.day); break;
        case 120:
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                          p.second);
            break;
        // A style not listed here returns the input text unchanged rather than raising an error.
        default: return ResultText(ctx, s);
        }
        return ResultText(ctx, buf);
    }
    ResultText(ctx, s);
}

int64_t TotalMs(const DateTimeParts& p)
{
    // Counts milliseconds on the day numbering of DaysFromCivil. The int64 arithmetic leaves room
    // for the whole 1..9999 year range.
    return DaysFromCivil(p.year, p.month, p.day) * 86400000LL + p.hour * 3600000LL + p.minute * 60000LL +
           p.second * 1000LL + p.msec;
}

DateTimeParts FromTotalMs(int64_t ms, bool hasTime)
{
    // Floor division makes negative counts land on the previous day. For ms = -1, days = -1 and
    // rest = 86399999, which is 23:59:59.999 of the day before day 0.
    int64_t days = ms >= 0 ? ms / 86400000LL : (ms - 86399999LL) / 86400000LL;
    int64_t rest = ms - days * 86400000LL;
    DateTimeParts p;
    CivilFromDays(days, p.year, p.month, p.day);
    p.hour = static_cast<int>(rest / 3600000);
    p.minute = static_cast<int>(rest / 60000 % 60);
    p.second = static_cast<int>(rest / 1000 % 60);
    p.msec = static_cast<int>(rest % 1000);
    p.hasTime = hasTime;
    return p;
}

std::string Part(sqlite3_value* v)
{
    // Matching ignores case. Unknown names come back upper-cased but otherwise unchanged, so
    // 'hour' and 'HH' both give HOUR.
    std::string p = Upper(ArgText(v));
    if (p == "YY" || p == "YYYY") return "YEAR";
    if (p == "QQ" || p == "Q") return "QUARTER";
    if (p == "MM" || p == "M") return "MONTH";
    if (p == "DY" || p == "Y") return "DAYOFYEAR";
    if (p == "DD" || p == "D") return "DAY";
    if (p == "WK" || p == "WW") return "WEEK";
    if (p == "DW") return "WEEKDAY";
    if (p == "HH") return "HOUR";
    if (p == "MI" || p == "N") return "MINUTE";
    if (p == "SS" || p == "S") return "SECOND";
    if (p == "MS") return "MILLISECOND";
    return p;
}

void DateAdd(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[1]) == SQLITE_NULL || sqlite3_value_type(argv[2]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    DateTimeParts p;
    if (!ArgDate(ctx, argv[2], p))
        return;
    std::string part = Part(argv[0]);
    // The count is read as a double and truncated, so 1.9 adds 1 and -1.9 subtracts 1.
    int64_t n = static_cast<int64_t>(std::trunc(sqlite3_value_double(argv[1])));
    if (part == "YEAR" || part == "QUARTER" || part == "MONTH") {
        int64_t months = part == "YEAR" ? n * 12 : part == "QUARTER" ? n * 3 : n;
        // Months are counted from year 0. For 2024-01-31 plus one month, m0 = 24288 + 0 + 1 =
        // 24289, which gives year 2024 and month 2; DaysInMonth then caps the day so it cannot
        // pass the end of February.
        int64_t m0 = static_cast<int64_t>(p.year) * 12 + (p.month - 1) + months;
        p.year = static_cast<int>(m0 / 12);
        p.month = static_cast<int>(m0 % 12) + 1;
        p.day = std::min(p.day, DaysInMonth(p.year, p.month));
    } else {
        // Each other part, including unknown names and MILLISECOND, is added as a fixed number of
        // milliseconds. DAYOFYEAR and WEEKDAY move by whole days.
        int64_t unit = part == "WEEK" ? 7 * 86400000LL
                       : (part == "DAY" || part == "DAYOFYEAR" || part == "WEEKDAY") ? 86400000LL
                       : part == "HOUR"                                         ? 3600000LL
                       : part == "MINUTE"                                       ? 60000LL
                       : part == "SECOND"                                       ? 1000LL
                                                                                : 1LL;
        // Adding hours or smaller units to a date-only value turns the result into a datetime,
        // while day-sized units keep a date a date.
        bool hasTime = p.hasTime || unit < 86400000LL;
        p = FromTotalMs(TotalMs(p) + n * unit, hasTime);
    }
    // The range check runs after both branches, so results before year 1 or after 9999 fail with
    // error 517 instead of being stored.
    if (p.year < 1 || p.year > 9999)
        return Error(ctx, 517, "Adding a value to a 'datetime' column caused an overflow.");
    ResultText(ctx, p.hasTime ? StoreDateTime(p) : StoreDate(p));
}

// The number of part boundaries crossed from a to b, as SQL Server counts them.
void DateDiff(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[1]) == SQLITE_NULL || sqlite3_value_type(argv[2]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    DateTimeParts a, b;
    if (!ArgDate(ctx, argv[1], a) || !ArgDate(ctx, argv[2], b))
        return;
    std::string part = Part(argv[0]);
    int64_t r;
    // Each part counts boundaries, not elapsed time. YEAR from 2023-12-31 to 2024-01-01 is 1,
    // while DAY between two times on the same day is 0.
    int64_t da = DaysFromCivil(a.year, a.month, a.day), db = DaysFromCivil(b.year, b.month, b.day);
    if (part == "YEAR")
        r = b.year - a.year;
    else if (part == "QUARTER")
        r = (b.year * 4 + (b.month - 1) / 3) - (a.year * 4 + (a.month - 1) / 3);
    else if (part == "MONTH")
        r = (b.year * 12 + b.month) - (a.year * 12 + a.month);
    else if (part == "WEEK") {
        // weeks start on Sunday; 1970-01-01 was a Thursday (day 0 = Thursday: +4 gives Sunday-based)
        auto wk = [](int64_t d) { return (d + 4 >= 0 ? (d + 4) / 7 : (d + 4 - 6) / 7); };
        // Floor division by 7 after the shift by 4 puts day 0 (a Thursday) in week 0 and day 3 in
        // week 1, so those two days are one WEEK apart.
        r = wk(db) - wk(da);
    } else if (part == "DAY" || part == "DAYOFYEAR" || part == "WEEKDAY")
        r = db - da;
    else if (part == "HOUR")
        r = (db * 24 + b.hour) - (da * 24 + a.hour);
    else if (part == "MINUTE")
        r = (db * 1440 + b.hour * 60 + b.minute) - (da * 1440 + a.hour * 60 + a.minute);
    else if (part == "SECOND")
        r = (TotalMs(b) / 1000) - (TotalMs(a) / 1000);
    else
        r = TotalMs(b) - TotalMs(a);
    sqlite3_result_int64(ctx, r);
}

void DatePartFn(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[1]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    DateTimeParts p;
    if (!ArgDate(ctx, argv[1], p))
        return;
    std::string part = Part(argv[0]);
    // days feeds both the WEEKDAY and the week branch. Day 0 gives WEEKDAY ((0+4)%7+7)%7+1 = 5.
    int64_t days = DaysFromCivil(p.year, p.month, p.day);
    // Unknown part names fall into the last branch, the week of the year: days since 1 January
    // plus the weekday offset of 1 January, divided by 7, plus 1. So 1 January is always week 1
    // and the week changes on each Sunday.
    int64_t r = part == "YEAR"        ? p.year
                : part == "QUARTER"   ? (p.month - 1) / 3 + 1
                : part == "MONTH"     ? p.month
                : part == "DAYOFYEAR" ? days - DaysFromCivil(p.year, 1, 1) + 1
                : part == "DAY"       ? p.day
                : part == "WEEKDAY"   ? ((days + 4) % 7 + 7) % 7 + 1 // Sunday = 1
                : part == "HOUR"      ? p.hour
                : part == "MINUTE"    ? p.minute
                : part == "SECOND"    ? p.second
                : part == "MILLISECOND" ? p.msec
                                        : ((days - DaysFromCivil(p.year, 1, 1)) + ((DaysFromCivil(p.year, 1, 1) + 4) % 7 + 7) % 7) / 7 + 1;
    sqlite3_result_int64(ctx, r);
}

// Which selects the field returned: 0 for the year, 1 for the month, 2 for the day. One template
// serves YEAR, MONTH and DAY in the registration table.
template <int Which>
void YearMonthDay(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    DateTimeParts p;
    if (ArgDate(ctx, argv[0], p))
        sqlite3_result_int(ctx, Which == 0 ? p.year : Which == 1 ? p.month : p.day);
}

// Returns the current local time from NowLocalStored, which is why GETDATE and F_GET_DATE are
// registered as not deterministic.
void GetDate(sqlite3_context* ctx, int, sqlite3_value**) { ResultText(ctx, NowLocalStored()); }

void DataLength(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL:
        return sqlite3_result_null(ctx);
    case SQLITE_BLOB:
        // Blobs report their byte count as it is.
        return sqlite3_result_int64(ctx, sqlite3_value_bytes(argv[0]));
    default: { // Unicode text: two bytes per UTF-16 unit
        std::string s = ArgText(argv[0]);
        int64_t units = 0;
        // Only lead bytes are counted, and continuation bytes are skipped. A lead byte of 0xF0 or
        // above starts a four-byte character and counts as two UTF-16 units. So "é" gives 2, and
        // "a" followed by an emoji gives 6.
        for (size_t i = 0; i < s.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(s[i]);
            if ((c & 0xC0) != 0x80)
                units += c >= 0xF0 ? 2 : 1;
        }
        sqlite3_result_int64(ctx, units * 2);
    }
    }
}

void Len(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    std::string s = ArgText(argv[0]);
    // Only trailing spaces are dropped, so leading ones still count. The result counts code
    // points: "ab  " gives 2 and "é" gives 1.
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    int64_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80)
            ++n;
    sqlite3_result_int64(ctx, n);
}

// KV_SORTKEY(text): the sort key of the lookup views' ORDERFIELD: capitals without the
// accents of the Latin-1 letters, so that "école" sorts with "ECOLE" and before "F".
void SortKey(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    static const char* latin1 = "AAAAAAACEEEEIIIIDNOOOOO*OUUUUYTSAAAAAAACEEEEIIIIDNOOOOO/OUUUUYTY"; // U+00C0..U+00FF
    std::string s = ArgText(argv[0]), out;
    out.reserve(s.size());
    // ASCII is upper-cased with toupper. A two-byte sequence led by 0xC3 is replaced by one table
    // character, indexed by the low six bits of its second byte. Any other non-ASCII byte is
    // copied unchanged.
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80)
            out += static_cast<char>(std::toupper(c));
        else if ((c == 0xC3) && i + 1 < s.size()) {
            unsigned cp = 0xC0 + (static_cast<unsigned char>(s[i + 1]) & 0x3F);
            out += latin1[cp - 0xC0];
            ++i;
        } else
            out += static_cast<char>(c);
    }
    ResultText(ctx, out);
}

// KV_DIGITS(text): the digits of a text, Null when it has none.
void Digits(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // A Null argument reads as an empty string, which has no digits, so the result is Null as
    // well. For example, '+41 (0)44-123' gives '41044123'.
    std::string s = ArgText(argv[0]), out;
    for (char c : s)
        if (c >= '0' && c <= '9')
            out += c;
    if (out.empty())
        return sqlite3_result_null(ctx);
    ResultText(ctx, out);
}

// F_GET_SYS_PARAM_VALUE(name, type, company): the value text of a system parameter.
void GetSysParamValue(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    std::string cos;
    // A Null company argument means no company, so the lookup receives nullptr.
    bool hasCos = sqlite3_value_type(argv[2]) != SQLITE_NULL;
    if (hasCos)
        cos = ArgText(argv[2]);
    try {
        auto v = LookupSystemParameter(sqlite3_context_db_handle(ctx), ArgText(argv[0]), hasCos ? &cos : nullptr);
        if (!v)
            return sqlite3_result_null(ctx);
        ResultText(ctx, *v);
    } catch (const std::exception& e) {
        // Exceptions from the lookup must not cross the C callback boundary into SQLite, so they
        // become SQL error 50000 carrying the message.
        Error(ctx, 50000, e.what());
    }
}

// One registration entry. A name may appear several times with different argc values, and SQLite
// picks the callback by the number of arguments in the call.
struct Fn {
    const char* name;
    int argc;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
    bool deterministic;
};

} // namespace

std::optional<std::string> LookupSystemParameter(sqlite3* db, const std::string& name, const std::string* cosNr)
{
    // The name match ignores case, and rows with STATUS 2 in either table are skipped. A company
    // value is allowed only for parameters with FOR_COMPANY set. ORDER BY COS_NR IS NULL sorts it
    // (0) before the general value (1), so LIMIT 1 prefers the company value.
    static const char* sql =
        "SELECT SPV.VALUE FROM T_SYSTEM_PARAMETER_VALUES SPV "
        "JOIN T_SYSTEM_PARAMETERS SPS ON SPS.NR = SPV.SPS_NR "
        "WHERE SPS.NAME = ?1 COLLATE NOCASE AND SPS.STATUS <> 2 AND SPV.STATUS <> 2 "
        "AND (SPV.COS_NR IS NULL OR (SPS.FOR_COMPANY <> 0 AND SPV.COS_NR = ?2)) "
        "ORDER BY SPV.COS_NR IS NULL LIMIT 1";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    // Without a company, ?2 stays unbound and so is Null; SPV.COS_NR = ?2 is then never true, and
    // only the general value can match. A given company text is normalized as a GUID when possible
    // and otherwise bound as given.
    if (cosNr) {
        std::string g = NormalizeGuid(*cosNr).value_or(*cosNr);
        sqlite3_bind_text(st, 2, g.c_str(), -1, SQLITE_TRANSIENT);
    }
    std::optional<std::string> r;
    int rc = sqlite3_step(st);
    // A Null VALUE column gives an empty optional, the same as when no row matches.
    if (rc == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL)
        r = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    // The statement is finalized before the error check, so it is released even when the step
    // fails and the function throws.
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errmsg(db));
    return r;
}

void RegisterSqlFunctions(sqlite3* db)
{
    // GETDATE and F_GET_DATE read the clock, and F_GET_SYS_PARAM_VALUE reads table contents, so
    // they are not marked SQLITE_DETERMINISTIC. All other entries depend only on their arguments.
    static const Fn fns[] = {
        {"KV_TO_DATE", 1, ToDate, true},          {"KV_TO_DATE", 2, ToDate, true},
        {"KV_TO_DATETIME", 1, ToDateTime, true},  {"KV_TO_DATETIME", 2, ToDateTime, true},
        {"KV_TO_TIME", 1, ToTime, true},          {"KV_TO_TIME", 2, ToTime, true},
        {"KV_TO_BIT", 1, ToBit, true},            {"KV_TO_INT", 1, ToInt, true},
        {"KV_TO_REAL", 1, ToReal, true},          {"KV_TO_GUID", 1, ToGuid, true},
        {"KV_TO_TEXT", 1, ToText, true},          {"KV_TO_TEXT", 2, ToText, true},
        {"KV_DATEADD", 3, DateAdd, true},         {"KV_DATEDIFF", 3, DateDiff, true},
        {"KV_DATEPART", 2, DatePartFn, true},     {"YEAR", 1, YearMonthDay<0>, true},
        {"MONTH", 1, YearMonthDay<1>, true},      {"DAY", 1, YearMonthDay<2>, true},
        {"GETDATE", 0, GetDate, false},           {"F_GET_DATE", 0, GetDate, false},
        {"DATALENGTH", 1, DataLength, true},      {"LEN", 1, Len, true},
        {"F_GET_SYS_PARAM_VALUE", 3, GetSysParamValue, false}, {"KV_SORTKEY", 1, SortKey, true},
        {"KV_DIGITS", 1, Digits, true},
    };
    // Functions are registered per connection, so this must run on each sqlite3 handle before
    // queries use these names. The user data and destructor arguments are nullptr because the
    // callbacks keep no state.
    for (const Fn& f : fns)
        sqlite3_create_function_v2(db, f.name, f.argc, SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : 0),
                                   nullptr, f.fn, nullptr, nullptr, nullptr);
}

} // namespace kvs
