// Values as they travel between the wire format and SQLite: column types with
// their wire codes, date and time texts, GUIDs and base64.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kvs {

// Wire type codes of a column or parameter.
enum TypeCode : int {
    tcUnknown = 0, tcNChar = 1, tcNVarChar = 2, tcChar = 3, tcVarChar = 4, tcBinary = 5, tcVarBinary = 6,
    tcImage = 7, tcBit = 8, tcTinyInt = 9, tcSmallInt = 10, tcInt = 11, tcBigInt = 12, tcFloat = 13,
    tcReal = 14, tcDecimal = 15, tcSmallMoney = 16, tcMoney = 17, tcSmallDateTime = 18, tcDateTime = 19,
    tcDateTime2 = 20, tcDate = 21, tcTime = 22, tcDateTimeOffset = 23, tcTimestamp = 24,
    tcUniqueIdentifier = 25, tcXml = 26
};

// The description of a column as the answer's "cols" carries it.
struct ColumnType {
    int code = tcUnknown;
    int size = 0;
    int precision = 0;
    int scale = 0;
    bool isLong = false;
    bool known = false; // false: no declared type, to be inferred from the values
};

// Reads a declared SQL type ("NVARCHAR(60)", "DECIMAL(18,4)", "UNIQUEIDENTIFIER"...).
ColumnType ParseSqlType(std::string_view declared);

bool IsTextCode(int code);
bool IsIntegerCode(int code);
bool IsFloatCode(int code);
bool IsDateTimeCode(int code);
bool IsBinaryCode(int code);

// A date and time broken down; the texts carry no time zone (local wall clock).
struct DateTimeParts {
    int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0, msec = 0;
    bool hasTime = false;
};

// Accepts "YYYY-MM-DD", "YYYYMMDD", "YYYY-MM-DD[T| ]HH:MM[:SS[.fff]]" with an optional "Z" or
// "+HH:MM" / "-HH:MM" offset (converted to UTC), "HH:MM[:SS[.fff]]" (on 30 December 1899)
// and, with US order, "MM/DD/YYYY". False when the text is not a valid date or time.
bool ParseDateTime(std::string_view text, DateTimeParts& out, bool usOrder = false);
bool IsValidDate(int y, int m, int d);
int DaysInMonth(int y, int m);
// Days since 1 January 1970 (proleptic Gregorian), and back.
int64_t DaysFromCivil(int y, int m, int d);
void CivilFromDays(int64_t days, int& y, int& m, int& d);

std::string StoreDate(const DateTimeParts& p);     // "YYYY-MM-DD"
std::string StoreDateTime(const DateTimeParts& p); // "YYYY-MM-DD HH:MM:SS.fff"
std::string WireDateTime(const DateTimeParts& p);  // "YYYY-MM-DDTHH:MM:SS.fff"
std::string NowLocalStored();                      // the current local time, stored form

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in capitals, from a braced or bare GUID text.
std::optional<std::string> NormalizeGuid(std::string_view text);
std::string NewGuid();

std::string Base64Encode(std::string_view bytes, bool lineBreaks);
std::optional<std::string> Base64Decode(std::string_view text); // ignores CR, LF and blanks
std::string Base64UrlEncode(std::string_view bytes);
std::optional<std::string> Base64UrlDecode(std::string_view text);

std::string Upper(std::string_view s);
bool IEquals(std::string_view a, std::string_view b);

} // namespace kvs
