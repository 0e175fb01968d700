/*
 * Converts the platform's date-time values, days counted from 30 December 1899 with the time of
 * day as the fraction, to and from the XML-schema texts of the wire protocol. Both writers pass
 * the value through Split and turn its day number into a calendar date by way of day counts from 1
 * January 1970, which DayZero ties to the platform's day zero. The reader walks the text once by
 * position, gathers milliseconds from that zero day and folds them back into the platform's
 * day-and-fraction form.
 */
#include "data/XmlDateTime.h"

#include "platform/core/Exception.h"
#include <QString>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr int64_t MSecsPerDay = 86400000;

// Days from 1 January 1970 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Counts years from March so that the leap day ends the year; an era is 400 years or 146097
    // days, and the era is floored for negative years so the arithmetic stays exact before year 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

// The inverse of DaysFromCivil: day 0 gives 1 January 1970, and January and February move back
// into the calendar year they belong to.
void CivilFromDays(int64_t z, int& y, int& m, int& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(int64_t(yoe) + era * 400 + (m <= 2));
}

// 30 December 1899 in the helpers' count from 1970, so platform day d is d + DayZero there.
const int64_t DayZero = DaysFromCivil(1899, 12, 30);

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int MonthDays(int y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be 1 to 12; the reader checks the month before calling.
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Splits a date-time value into its day number (from 30 December 1899) and the milliseconds of
// the day, rounding to the millisecond as the platform does.
void Split(TDateTime value, int64_t& day, int64_t& msec)
{
    // 1 January 1 to 31 December 9999, the dates a date-time value can hold.
    if (!(value.Value() >= -693594.0 && value.Value() < 2958466.0))
        throw EConvertError(QStringLiteral("Date-time value %1 out of range").arg(value.Value()));
    // Rounds to the millisecond: 1.5 gives 129600000, day 1 and msec 43200000, i.e. 31 December
    // 1899 12:00. Division truncates toward zero and the remainder is taken unsigned, so -1.25
    // gives day -1 and 6:00, i.e. 29 December 1899 06:00, reading the fraction as a time whatever
    // the sign.
    const int64_t total = std::llround(value.Value() * double(MSecsPerDay));
    day = total / MSecsPerDay;
    msec = (total < 0 ? -total : total) % MSecsPerDay;
}

// Reads exactly n decimal digits; false at the first non-digit, with out left unchanged.
bool Digits(const char* s, size_t n, int& out)
{
    int v = 0;
    for (size_t i = 0; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

} // namespace

QByteArray DateToXmlText(TDateTime value)
{
    int64_t day, msec;
    Split(value, day, msec);
    int y, m, d;
    CivilFromDays(day + DayZero, y, m, d);
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    return QByteArray(buf, n);
}

QByteArray DateTimeToXmlText(TDateTime value)
{
    int64_t day, msec;
    Split(value, day, msec);
    int y, m, d;
    CivilFromDays(day + DayZero, y, m, d);
    // For example msec 43200000 gives 12:00:00.000.
    const int h = int(msec / 3600000), mi = int(msec / 60000 % 60), s = int(msec / 1000 % 60), ms = int(msec % 1000);
    char buf[48];
    const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", y, m, d, h, mi, s, ms);
    return QByteArray(buf, n);
}

bool TryXmlTextToDateTime(const char* s, size_t len, TDateTime& out)
{
    // A time of day alone ("HH:MM:SS[.fff]") is read on 30 December 1899.
    if (len >= 8 && s[2] == ':') {
        std::string text = "1899-12-30T";
        text.append(s, len);
        return TryXmlTextToDateTime(text.data(), text.size(), out);
    }
    // Date: [-]YYYY-MM-DD (four or more year digits).
    size_t p = 0;
    bool negYear = false;
    if (p < len && s[p] == '-') {
        negYear = true;
        ++p;
    }
    size_t ys = p;
    while (p < len && s[p] >= '0' && s[p] <= '9')
        ++p;
    // Four to nine digits keep the year within int; the Digits call below cannot fail since this
    // loop already checked every digit.
    if (p - ys < 4 || p - ys > 9)
        return false;
    int year = 0, month = 0, dayOfMonth = 0;
    Digits(s + ys, p - ys, year);
    if (negYear)
        year = -year;
    // Each check runs only after p + 6 <= len, so no byte past the text is read.
    if (p + 6 > len || s[p] != '-' || !Digits(s + p + 1, 2, month) || s[p + 3] != '-' || !Digits(s + p + 4, 2, dayOfMonth))
        return false;
    p += 6;
    if (month < 1 || month > 12 || dayOfMonth < 1 || dayOfMonth > MonthDays(year, month))
        return false;

    int64_t msec = 0;
    if (p < len && s[p] == 'T') {
        ++p;
        int h, mi, sec;
        if (p + 8 > len || !Digits(s + p, 2, h) || s[p + 2] != ':' || !Digits(s + p + 3, 2, mi) || s[p + 5] != ':'
            || !Digits(s + p + 6, 2, sec))
            return false;
        p += 8;
        // 24:00:00 is accepted as the end of the day; its 86400000 milliseconds roll into the next
        // day through the division below.
        if (h > 24 || mi > 59 || sec > 59 || (h == 24 && (mi || sec)))
            return false;
        msec = (int64_t(h) * 3600 + mi * 60 + sec) * 1000;
        if (p < len && s[p] == '.') {
            ++p;
            const size_t fs = p;
            // Milliseconds, rounded from the fraction's first four digits.
            int64_t frac = 0;
            int digits = 0;
            while (p < len && s[p] >= '0' && s[p] <= '9') {
                if (digits < 4) {
                    frac = frac * 10 + (s[p] - '0');
                    ++digits;
                }
                ++p;
            }
            if (p == fs)
                return false;
            while (digits < 4) {
                frac *= 10;
                ++digits;
            }
            // The four digits round to milliseconds: ".1234" gives 1234 and 123 ms, ".5" gives
            // 5000 and 500 ms, ".9996" gives 1000 ms, carried into the next second by the sums.
            msec += (frac + 5) / 10;
            if (h == 24 && frac)
                return false;
        }
    }
    // Offset: "Z", "+hh:mm" or "-hh:mm".
    if (p < len) {
        if (s[p] == 'Z') {
            ++p;
        } else if (s[p] == '+' || s[p] == '-') {
            const int sign = s[p] == '+' ? 1 : -1;
            int oh, om;
            if (p + 6 > len || !Digits(s + p + 1, 2, oh) || s[p + 3] != ':' || !Digits(s + p + 4, 2, om) || oh > 14 || om > 59)
                return false;
            p += 6;
            // Subtracting the offset gives UTC: "10:00:00+02:00" becomes 08:00; msec can fall
            // below zero or past a day, which the division below moves into the day count.
            msec -= sign * (int64_t(oh) * 3600 + om * 60) * 1000;
        } else {
            return false;
        }
    }
    if (p != len)
        return false;

    int64_t total = (DaysFromCivil(year, unsigned(month), unsigned(dayOfMonth)) - DayZero) * MSecsPerDay + msec;
    int64_t day = total / MSecsPerDay;
    int64_t rem = total % MSecsPerDay;
    // Turns the truncated division into a floor so rem is a nonnegative time of day.
    if (rem < 0) {
        rem += MSecsPerDay;
        --day;
    }
    // Before 30 December 1899 the time of day counts away from zero.
    const double frac = double(rem) / double(MSecsPerDay);
    // For 29 December 1899 06:00: total -64800000, day -1, rem 21600000, frac 0.25, out -1.25, the
    // same form Split reads back.
    out = TDateTime(day >= 0 ? double(day) + frac : double(day) - frac);
    return true;
}
