/*
 * Shared value helpers: case-insensitive text handling, parsing SQL type names into ColumnType,
 * and Gregorian calendar arithmetic on a day count where 1970-01-01 is day 0. It also parses date
 * and time text into DateTimeParts and formats them as stored "YYYY-MM-DD HH:MM:SS.mmm" text, or
 * as wire text with a 'T'. GUIDs are normalized to braced upper case, and Base64 and its URL-safe
 * variant are handled through OpenSSL. The only state read is the system clock and the random
 * source.
 */
#include "Values.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace kvs {

// Upper-cases one byte at a time with std::toupper.
std::string Upper(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

// Strings of different length never match; otherwise the comparison is bytewise after toupper.
bool IEquals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The base name is the run of letters, digits and "_" after leading spaces. Arguments come from
// the first "(" to the first ")", split on commas with spaces removed, and "MAX" reads as -1.
// "NVARCHAR(MAX)" gives a long type of size 0, "DECIMAL(10, 2)" gives precision 10 and scale 2,
// and "VARCHAR" alone gives size 1.
ColumnType ParseSqlType(std::string_view declared)
{
    ColumnType t;
    std::string d = Upper(declared);
    size_t i = 0;
    while (i < d.size() && std::isspace(static_cast<unsigned char>(d[i])))
        ++i;
    size_t b = i;
    while (i < d.size() && (std::isalnum(static_cast<unsigned char>(d[i])) || d[i] == '_'))
        ++i;
    std::string base = d.substr(b, i - b);
    std::vector<std::string> args;
    size_t p = d.find('(', i);
    if (p != std::string::npos) {
        size_t e = d.find(')', p);
        std::string inner = d.substr(p + 1, e == std::string::npos ? std::string::npos : e - p - 1);
        std::string cur;
        for (char c : inner) {
            if (c == ',') {
                args.push_back(cur);
                cur.clear();
            } else if (!std::isspace(static_cast<unsigned char>(c)))
                cur += c;
        }
        args.push_back(cur);
    }
    auto arg = [&](size_t k, int def) {
        if (k >= args.size() || args[k].empty())
            return def;
        if (args[k] == "MAX")
            return -1;
        // A non-numeric argument becomes 0 through atoi.
        return std::atoi(args[k].c_str());
    };
    // known starts true and is cleared only by the final else, for names not listed.
    t.known = true;
    auto text = [&](int code, int def) {
        t.code = code;
        int n = arg(0, def);
        if (n < 0) {
            t.isLong = true;
            t.size = 0;
        } else
            t.size = n;
    };
    if (base == "NVARCHAR")
        text(tcNVarChar, 1);
    else if (base == "NCHAR")
        text(tcNChar, 1);
    else if (base == "VARCHAR")
        text(tcVarChar, 1);
    else if (base == "CHAR")
        text(tcChar, 1);
    else if (base == "NTEXT" || base == "TEXT") {
        t.code = base == "NTEXT" ? tcNVarChar : tcVarChar;
        t.isLong = true;
    } else if (base == "XML") {
        t.code = tcXml;
        t.isLong = true;
    } else if (base == "BINARY")
        text(tcBinary, 1);
    else if (base == "VARBINARY")
        text(tcVarBinary, 1);
    else if (base == "IMAGE" || base == "BLOB") {
        t.code = tcImage;
        t.isLong = true;
    } else if (base == "BIT" || base == "BOOLEAN")
        t.code = tcBit;
    else if (base == "TINYINT") {
        t.code = tcTinyInt;
        t.precision = 3;
    } else if (base == "SMALLINT") {
        t.code = tcSmallInt;
        t.precision = 5;
    } else if (base == "INT" || base == "INTEGER") {
        t.code = tcInt;
        t.precision = 10;
    } else if (base == "BIGINT") {
        t.code = tcBigInt;
        t.precision = 19;
    } else if (base == "FLOAT" || base == "DOUBLE") {
        t.code = tcFloat;
        t.precision = 15;
    } else if (base == "REAL") {
        t.code = tcReal;
        t.precision = 7;
    } else if (base == "DECIMAL" || base == "NUMERIC") {
        t.code = tcDecimal;
        t.precision = arg(0, 18);
        t.scale = arg(1, 0);
    } else if (base == "SMALLMONEY") {
        t.code = tcSmallMoney;
        t.precision = 10;
        t.scale = 4;
    } else if (base == "MONEY") {
        t.code = tcMoney;
        t.precision = 19;
        t.scale = 4;
    } else if (base == "SMALLDATETIME")
        t.code = tcSmallDateTime;
    else if (base == "DATETIME")
        t.code = tcDateTime;
    else if (base == "DATETIME2")
        t.code = tcDateTime2;
    else if (base == "DATE")
        t.code = tcDate;
    else if (base == "TIME")
        t.code = tcTime;
    else if (base == "DATETIMEOFFSET")
        t.code = tcDateTimeOffset;
    else if (base == "TIMESTAMP" || base == "ROWVERSION") {
        t.code = tcTimestamp;
        t.size = 8;
    } else if (base == "UNIQUEIDENTIFIER") {
        t.code = tcUniqueIdentifier;
        t.size = 16;
    } else
        t.known = false;
    return t;
}

// The range tests assume the tc* codes of each group are numbered contiguously.
bool IsTextCode(int c) { return c == tcNChar || c == tcNVarChar || c == tcChar || c == tcVarChar || c == tcXml; }
bool IsIntegerCode(int c) { return c >= tcTinyInt && c <= tcBigInt; }
bool IsFloatCode(int c) { return c >= tcFloat && c <= tcMoney; }
bool IsDateTimeCode(int c) { return c >= tcSmallDateTime && c <= tcTime; }
bool IsBinaryCode(int c) { return c == tcBinary || c == tcVarBinary || c == tcImage || c == tcTimestamp; }

// 2000 is a leap year, while 1900 is not.
bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Returns 0 for a month outside 1..12, so IsValidDate then rejects every day.
int DaysInMonth(int y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12)
        return 0;
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

bool IsValidDate(int y, int m, int d) { return y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= DaysInMonth(y, m); }

// Counts years from March, so the leap day ends the year. 1970-01-01 gives y=1969, era=4, yoe=369,
// doy=306 and doe=135080; then 4*146097 + 135080 - 719468 = 0. Earlier dates come out negative.
int64_t DaysFromCivil(int y, int m, int d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Reverses DaysFromCivil: 0 gives 1970-01-01 and -1 gives 1969-12-31.
void CivilFromDays(int64_t z, int& y, int& m, int& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

namespace {

// Reads exactly n digits at pos.
bool Digits(std::string_view s, size_t& pos, size_t n, int& v)
{
    // On failure pos is left unchanged, but v may already hold some of the digits.
    if (pos + n > s.size())
        return false;
    v = 0;
    for (size_t i = 0; i < n; ++i) {
        char c = s[pos + i];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    pos += n;
    return true;
}

// Requires HH:MM; :SS is optional. A fraction after "." or "," keeps its first three digits and
// pads shorter ones, so ".5" gives 500 ms and ".1234" gives 123. Ranges are checked only at the
// end.
bool ParseTime(std::string_view s, size_t& pos, DateTimeParts& p)
{
    if (!Digits(s, pos, 2, p.hour) || pos >= s.size() || s[pos] != ':')
        return false;
    ++pos;
    if (!Digits(s, pos, 2, p.minute))
        return false;
    if (pos < s.size() && s[pos] == ':') {
        ++pos;
        if (!Digits(s, pos, 2, p.second))
            return false;
        if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
            ++pos;
            int ms = 0, n = 0;
            while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
                if (n < 3) {
                    ms = ms * 10 + (s[pos] - '0');
                    ++n;
                }
                ++pos;
            }
            if (n == 0)
                return false;
            while (n < 3) {
                ms *= 10;
                ++n;
            }
            p.msec = ms;
        }
    }
    p.hasTime = true;
    return p.hour < 24 && p.minute < 60 && p.second < 60;
}

} // namespace

// Trims spaces, then accepts one of these date forms: a time alone, MM/DD/YYYY only when usOrder
// is set, compact YYYYMMDD, or YYYY-MM-DD. After the date may come a time, then "Z" or a numeric
// offset, which is allowed only with a time. The offset is subtracted to give UTC, so
// 2020-01-01T01:00+02:00 becomes 2019-12-31 23:00.
bool ParseDateTime(std::string_view text, DateTimeParts& out, bool usOrder)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    DateTimeParts p;
    size_t pos = 0;
    // A time alone is detected by ":" as the third character, and nothing may follow it.
    if (text.size() >= 5 && text[2] == ':') { // a time alone
        if (!ParseTime(text, pos, p) || pos != text.size())
            return false;
        out = p;
        return true;
    }
    if (usOrder && text.size() >= 10 && text[2] == '/' && text[5] == '/') {
        // Each !(++pos) steps over a "/" and is never true, since pos is at least 2 there.
        if (!Digits(text, pos, 2, p.month) || !(++pos) || !Digits(text, pos, 2, p.day) || !(++pos) ||
            !Digits(text, pos, 4, p.year))
            return false;
    } else if (text.size() >= 8 && text[4] != '-') {
        if (!Digits(text, pos, 4, p.year) || !Digits(text, pos, 2, p.month) || !Digits(text, pos, 2, p.day))
            return false;
    } else {
        if (!Digits(text, pos, 4, p.year) || pos >= text.size() || text[pos] != '-')
            return false;
        ++pos;
        if (!Digits(text, pos, 2, p.month) || pos >= text.size() || text[pos] != '-')
            return false;
        ++pos;
        if (!Digits(text, pos, 2, p.day))
            return false;
    }
    if (!IsValidDate(p.year, p.month, p.day))
        return false;
    if (pos < text.size() && (text[pos] == 'T' || text[pos] == ' ')) {
        ++pos;
        if (!ParseTime(text, pos, p))
            return false;
    }
    int offsetMinutes = 0;
    if (pos < text.size()) {
        if (text[pos] == 'Z' && pos + 1 == text.size())
            ++pos;
        else if ((text[pos] == '+' || text[pos] == '-') && p.hasTime) {
            int sign = text[pos] == '+' ? 1 : -1, oh = 0, om = 0;
            ++pos;
            if (!Digits(text, pos, 2, oh))
                return false;
            if (pos < text.size() && text[pos] == ':')
                ++pos;
            // Offset minutes are optional, so "+05" is read as five hours.
            if (pos < text.size() && !Digits(text, pos, 2, om))
                return false;
            offsetMinutes = sign * (oh * 60 + om);
        }
    }
    if (pos != text.size())
        return false;
    if (offsetMinutes != 0) {
        int64_t total = DaysFromCivil(p.year, p.month, p.day) * 1440 + p.hour * 60 + p.minute - offsetMinutes;
        // Floor division keeps the minutes in 0..1439: a total of -60 gives day -1 at 1380
        // minutes, which is 23:00.
        int64_t days = total >= 0 ? total / 1440 : (total - 1439) / 1440;
        int64_t mins = total - days * 1440;
        CivilFromDays(days, p.year, p.month, p.day);
        p.hour = static_cast<int>(mins / 60);
        p.minute = static_cast<int>(mins % 60);
    }
    out = p;
    return true;
}

// Keeps only the date; any time fields are dropped.
std::string StoreDate(const DateTimeParts& p)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
    return buf;
}

std::string StoreDateTime(const DateTimeParts& p)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day, p.hour, p.minute,
                  p.second, p.msec);
    return buf;
}

// Index 10 is the space after a four-digit year, month and day, so the year must have four digits.
std::string WireDateTime(const DateTimeParts& p)
{
    std::string s = StoreDateTime(p);
    s[10] = 'T';
    return s;
}

// Builds the local wall-clock time through localtime_r. Milliseconds come from the same clock
// reading as the seconds.
std::string NowLocalStored()
{
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    DateTimeParts p;
    p.year = tm.tm_year + 1900;
    p.month = tm.tm_mon + 1;
    p.day = tm.tm_mday;
    p.hour = tm.tm_hour;
    p.minute = tm.tm_min;
    p.second = tm.tm_sec;
    p.msec = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    p.hasTime = true;
    return StoreDateTime(p);
}

// Accepts 36 characters with dashes at 8, 13, 18 and 23, with or without braces. The result is
// always braced and upper-case; any other length or character gives nullopt.
std::optional<std::string> NormalizeGuid(std::string_view text)
{
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, 36);
    if (text.size() != 36)
        return std::nullopt;
    std::string r = "{";
    for (size_t i = 0; i < 36; ++i) {
        char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return std::nullopt;
        } else if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        r += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    r += '}';
    return r;
}

std::string NewGuid()
{
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1)
        throw std::runtime_error("no random bytes");
    // Sets the version nibble to 4 and the top two variant bits to 10. The result has the same
    // braced upper-case form that NormalizeGuid produces.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return buf;
}

std::string Base64Encode(std::string_view bytes, bool lineBreaks)
{
    // EVP_EncodeBlock writes 4 characters per 3 bytes, padded, plus a terminating NUL, which
    // resize then drops. 100 bytes give 136 characters.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    if (!lineBreaks || out.size() <= 76)
        return out;
    std::string r;
    r.reserve(out.size() + out.size() / 38);
    // Breaks into 76-character lines joined by CRLF, so 136 characters become 76, CRLF, then 60.
    for (size_t i = 0; i < out.size(); i += 76) {
        if (i)
            r += "\r\n";
        r.append(out, i, 76);
    }
    return r;
}

std::optional<std::string> Base64Decode(std::string_view text)
{
    std::string clean;
    clean.reserve(text.size());
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            clean += c;
    if (clean.size() % 4 != 0)
        return std::nullopt;
    // "=" is allowed only in the last two positions, and the length must be a multiple of 4 once
    // whitespace is removed. Empty input decodes to an empty string.
    for (size_t i = 0; i < clean.size(); ++i) {
        char c = clean[i];
        bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' ||
                  (c == '=' && i + 2 >= clean.size());
        if (!ok)
            return std::nullopt;
    }
    std::string out(clean.size() / 4 * 3 + 1, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
    if (n < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts each padding character as a zero byte, so pad is subtracted: "QQ=="
    // decodes to 3 bytes, which trim to the single byte "A".
    size_t pad = 0;
    if (!clean.empty() && clean.back() == '=')
        pad = clean.size() >= 2 && clean[clean.size() - 2] == '=' ? 2 : 1;
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

std::string Base64UrlEncode(std::string_view bytes)
{
    // Drops the padding and swaps "+" and "/" for "-" and "_".
    std::string s = Base64Encode(bytes, false);
    while (!s.empty() && s.back() == '=')
        s.pop_back();
    for (char& c : s)
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    return s;
}

std::optional<std::string> Base64UrlDecode(std::string_view text)
{
    std::string s(text);
    // Characters of the standard alphabet and "=" are rejected, so only the URL-safe form is
    // accepted.
    for (char& c : s) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
        else if (c == '+' || c == '/' || c == '=')
            return std::nullopt;
    }
    // Restores the padding: "QQ" becomes "QQ==". A length of 1 mod 4 gets "===", which
    // Base64Decode then rejects.
    while (s.size() % 4)
        s += '=';
    return Base64Decode(s);
}

} // namespace kvs
