#pragma once
// TDateTime: days since 30 December 1899 as a double; the fraction is the time of day.
#include <QString>
#include <compare>
#include <cstdint>

class QDate;
class QTime;
class QDateTime;

class TDateTime {
public:
    constexpr TDateTime() = default;
    constexpr explicit TDateTime(double v) : FValue(v) {}

    constexpr double Value() const { return FValue; }
    constexpr operator double() const { return FValue; }

    // Raises EConvertError for an impossible date or time.
    static TDateTime EncodeDate(int year, int month, int day);
    static TDateTime EncodeTime(int hour, int minute, int second, int msec = 0);
    static TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec = 0);
    static bool TryEncodeDate(int year, int month, int day, TDateTime& out);

    void DecodeDate(int& year, int& month, int& day) const;
    void DecodeTime(int& hour, int& minute, int& second, int& msec) const;

    int Year() const;
    int Month() const;
    int Day() const;
    // ISO day of week: 1 Monday ... 7 Sunday.
    int DayOfTheWeek() const;

    TDateTime DateOf() const;   // midnight of the same day
    TDateTime TimeOf() const;   // the time part alone

    QDate ToQDate() const;
    QTime ToQTime() const;
    // Local date-time with the same wall-clock reading (no zone shift).
    QDateTime ToQDateTime() const;
    static TDateTime FromQDate(const QDate& d);
    static TDateTime FromQTime(const QTime& t);
    static TDateTime FromQDateTime(const QDateTime& dt);

    // "yyyy-MM-ddTHH:mm:ss.zzz" of the wall-clock reading.
    QString ToIsoString() const;

    constexpr auto operator<=>(const TDateTime&) const = default;

private:
    double FValue = 0.0;
};

TDateTime Now();
TDateTime Date();
TDateTime Time();
int DaysInMonth(int year, int month);
bool IsLeapYear(int year);
TDateTime IncDay(TDateTime d, int days);
TDateTime IncMonth(TDateTime d, int months);
// Whole days between the two dates' day parts (b - a).
int DaysBetween(TDateTime a, TDateTime b);
