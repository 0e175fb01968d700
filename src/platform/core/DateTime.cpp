/*
 * Converts between TDateTime, a day count from 30 December 1899 with the time of day as fraction,
 * and Qt's date and time types, and builds the date helpers on top. Each reader first splits the
 * value with Split. DecodeDate, DecodeTime, DateOf, TimeOf and the Qt conversions therefore all
 * handle negative values and near-midnight rounding the same way. Encoding works the other way: it
 * counts days from kEpoch and adds the milliseconds of the day as a fraction.
 */
#include "DateTime.h"
#include "Exception.h"
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cmath>

namespace {
// Day 0: TryEncodeDate of 1 January 1900 gives 2.
const QDate kEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;

// Splits a TDateTime into whole days and milliseconds of the day. Negative values
// (before the epoch) keep the time part positive, as the platform counts them.
void Split(double v, int64_t& days, int64_t& ms)
{
    // trunc moves toward zero, so -1.25 gives days -1 and a time part of 0.25, that is 06:00.
    days = int64_t(std::trunc(v));
    double frac = std::fabs(v - double(days));
    ms = int64_t(std::llround(frac * kMsPerDay));
    // A fraction that rounds to a full day carries over: 2.9999999999 gives day 3 at 00:00.
    if (ms >= int64_t(kMsPerDay)) {
        ms -= int64_t(kMsPerDay);
        days += v < 0 ? -1 : 1;
    }
}
}

bool IsLeapYear(int year) { return QDate::isLeapYear(year); }

int DaysInMonth(int year, int month)
{
    static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Returning 0 for a bad month makes TryEncodeDate's day check fail.
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : d[month - 1];
}

bool TDateTime::TryEncodeDate(int year, int month, int day, TDateTime& out)
{
    // Only years 1 to 9999; 30 February fails because DaysInMonth gives 28 or 29.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return false;
    out = TDateTime(double(kEpoch.daysTo(QDate(year, month, day))));
    return true;
}

TDateTime TDateTime::EncodeDate(int year, int month, int day)
{
    TDateTime r;
    if (!TryEncodeDate(year, month, day, r))
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    return r;
}

TDateTime TDateTime::EncodeTime(int hour, int minute, int second, int msec)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        throw EConvertError(QStringLiteral("Invalid argument to time encode"));
    return TDateTime((hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / kMsPerDay);
}

TDateTime TDateTime::EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec)
{
    double d = EncodeDate(year, month, day).Value();
    double t = EncodeTime(hour, minute, second, msec).Value();
    // Before the epoch the time is subtracted, so the fraction's magnitude stays the time of day.
    // Day -1 at 06:00 becomes -1.25, which Split reads back.
    return TDateTime(d >= 0 ? d + t : d - t);
}

void TDateTime::DecodeDate(int& year, int& month, int& day) const
{
    int64_t days, ms;
    Split(FValue, days, ms);
    QDate d = kEpoch.addDays(days);
    year = d.year();
    month = d.month();
    day = d.day();
}

void TDateTime::DecodeTime(int& hour, int& minute, int& second, int& msec) const
{
    int64_t days, ms;
    Split(FValue, days, ms);
    // Example: ms 45296789 decodes to 12:34:56.789.
    hour = int(ms / 3600000);
    minute = int(ms / 60000 % 60);
    second = int(ms / 1000 % 60);
    msec = int(ms % 1000);
}

int TDateTime::Year() const { int y, m, d; DecodeDate(y, m, d); return y; }
int TDateTime::Month() const { int y, m, d; DecodeDate(y, m, d); return m; }
int TDateTime::Day() const { int y, m, d; DecodeDate(y, m, d); return d; }
int TDateTime::DayOfTheWeek() const { return ToQDate().dayOfWeek(); }

TDateTime TDateTime::DateOf() const
{
    int64_t days, ms;
    Split(FValue, days, ms);
    return TDateTime(double(days));
}

TDateTime TDateTime::TimeOf() const
{
    int64_t days, ms;
    Split(FValue, days, ms);
    return TDateTime(double(ms) / kMsPerDay);
}

QDate TDateTime::ToQDate() const
{
    int64_t days, ms;
    Split(FValue, days, ms);
    return kEpoch.addDays(days);
}

QTime TDateTime::ToQTime() const
{
    int64_t days, ms;
    Split(FValue, days, ms);
    return QTime::fromMSecsSinceStartOfDay(int(ms));
}

QDateTime TDateTime::ToQDateTime() const { return QDateTime(ToQDate(), ToQTime()); }

TDateTime TDateTime::FromQDate(const QDate& d) { return TDateTime(double(kEpoch.daysTo(d))); }

TDateTime TDateTime::FromQTime(const QTime& t) { return TDateTime(t.msecsSinceStartOfDay() / kMsPerDay); }

TDateTime TDateTime::FromQDateTime(const QDateTime& dt)
{
    double d = double(kEpoch.daysTo(dt.date()));
    double t = dt.time().msecsSinceStartOfDay() / kMsPerDay;
    // Same sign rule as EncodeDateTime, so a value from before the epoch reads back with the same
    // time.
    return TDateTime(d >= 0 ? d + t : d - t);
}

QString TDateTime::ToIsoString() const { return ToQDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")); }

TDateTime Now() { return TDateTime::FromQDateTime(QDateTime::currentDateTime()); }
TDateTime Date() { return TDateTime::FromQDate(QDate::currentDate()); }
TDateTime Time() { return TDateTime::FromQTime(QTime::currentTime()); }

TDateTime IncDay(TDateTime d, int days) { return TDateTime(d.Value() + days); }

TDateTime IncMonth(TDateTime d, int months)
{
    QDateTime q = d.ToQDateTime();
    // QDate::addMonths clamps the day to the target month, so 31 January plus one month lands on
    // the last day of February.
    return TDateTime::FromQDateTime(QDateTime(q.date().addMonths(months), q.time()));
}

int DaysBetween(TDateTime a, TDateTime b)
{
    // DateOf drops the time parts first, so 23:59 on one day and 00:01 the next are one day apart.
    return int(a.DateOf().ToQDate().daysTo(b.DateOf().ToQDate()));
}
