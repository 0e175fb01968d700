/*
 * Tests the core value types. Variant has distinct Null and empty states, conversions from text,
 * and comparison across numeric kinds. Currency is fixed-point with four decimals and exact
 * arithmetic. TDateTime counts days from 30 December 1899 and keeps the time of day as the
 * fraction.
 */
#include "platform/core/Currency.h"
#include "platform/core/DateTime.h"
#include "platform/core/Exception.h"
#include "platform/core/Variant.h"
#include <QDateTime>
#include <gtest/gtest.h>

TEST(VariantValues, NullIsDistinctFromEveryValue)
{
    Variant null = Variant::Null(), empty;
    EXPECT_TRUE(null.IsNull());
    // The default Variant is empty, not Null. An empty string, zero, false and 0.0 are neither.
    EXPECT_FALSE(empty.IsNull());
    EXPECT_TRUE(empty.IsEmpty());
    for (const Variant& v : {Variant(QString()), Variant(0), Variant(false), Variant(0.0)}) {
        EXPECT_FALSE(v.IsNullOrEmpty());
        EXPECT_NE(v, null);
    }
    EXPECT_EQ(null, Variant::Null());
    EXPECT_EQ(null.AsString(), QString());
    // Null reads as empty text but refuses integer and date conversions.
    EXPECT_THROW(null.AsInteger(), EVariantTypeCastError);
    EXPECT_THROW(null.AsDateTime(), EVariantTypeCastError);
}

TEST(VariantValues, ConversionsAndComparisons)
{
    EXPECT_EQ(Variant(QStringLiteral(" 42 ")).AsInteger(), 42);
    EXPECT_THROW(Variant(QStringLiteral("4x")).AsInteger(), EConvertError);
    // A comma is accepted as the decimal separator.
    EXPECT_DOUBLE_EQ(Variant(QStringLiteral("1,5")).AsDouble(), 1.5);
    EXPECT_EQ(Variant(Currency::FromString("12.50")).AsString(), QStringLiteral("12.5"));
    EXPECT_EQ(Variant(true).AsString(), QStringLiteral("True"));
    // Numbers compare by value across integer, double and currency. Text compares case-sensitively
    // unless the third argument of Compare says otherwise.
    EXPECT_EQ(Variant(3), Variant(3.0));
    EXPECT_EQ(Variant(3), Variant(Currency(3)));
    EXPECT_NE(Variant(QStringLiteral("a")), Variant(QStringLiteral("A")));
    // Null sorts before every value.
    EXPECT_LT(Variant::Compare(Variant::Null(), 0), 0);
    EXPECT_LT(Variant::Compare(2, 10), 0);
    EXPECT_GT(Variant::Compare(QStringLiteral("b"), QStringLiteral("B")), 0);
    EXPECT_EQ(Variant::Compare(QStringLiteral("b"), QStringLiteral("B"), true), 0);
    EXPECT_EQ(Variant(TDateTime::EncodeDate(2026, 12, 12)).AsString(), QStringLiteral("12.12.2026"));
    EXPECT_EQ(Variant(QStringLiteral("2026-12-12T10:30:00")).AsDateTime(), TDateTime::EncodeDateTime(2026, 12, 12, 10, 30, 0));
}

TEST(CurrencyValues, FourDecimalsExactly)
{
    // Raw holds whole ten-thousandths (1.23456 gives 12346 below), so 0.1 plus 0.2 is exactly 0.3.
    EXPECT_EQ(Currency::FromString("0.1").Raw() + Currency::FromString("0.2").Raw(), Currency::FromString("0.3").Raw());
    EXPECT_EQ(Currency::FromString("1'234.55").ToFixed(2), QStringLiteral("1234.55"));
    // ToFixed rounds halves away from zero, and a result that rounds to zero loses its minus sign.
    EXPECT_EQ(Currency::FromString("-0.005").ToFixed(2), QStringLiteral("-0.01"));
    EXPECT_EQ(Currency::FromString("-0.004").ToFixed(2), QStringLiteral("0.00"));
    EXPECT_EQ(Currency::FromDouble(0.00005).Raw(), 0);   // half to even
    EXPECT_EQ(Currency::FromDouble(1.23456).Raw(), 12346);
    // 2.5 times 0.3333 is 0.83325, which comes out with four decimals as 0.8333; 10/3 gives
    // 3.3333.
    EXPECT_EQ((Currency::FromString("2.5") * Currency::FromString("0.3333")).ToString(), QStringLiteral("0.8333"));
    EXPECT_EQ((Currency(10) / Currency(3)).ToString(), QStringLiteral("3.3333"));
    EXPECT_THROW(Currency(1) / Currency(0), EArgumentError);
    // More than four significant decimals is refused, though trailing zeros past the fourth are
    // accepted.
    for (const char* bad : {"", "abc", "1.2.3", "1.00001", "--1"})
        EXPECT_THROW(Currency::FromString(bad), EConvertError) << bad;
    EXPECT_EQ(Currency::FromString("1.00000").ToString(), QStringLiteral("1"));
}

TEST(DateTimes, DaysSince1899WithTimeFraction)
{
    EXPECT_EQ(TDateTime::EncodeDate(1899, 12, 30).Value(), 0.0);
    // Day 0 is 30 December 1899, so 1 January 1900 is day 2, and 18:00 adds 0.75 of a day.
    EXPECT_EQ(TDateTime::EncodeDate(1900, 1, 1).Value(), 2.0);
    EXPECT_EQ(TDateTime::EncodeDate(2024, 2, 29).Value(), 45351.0);
    TDateTime t = TDateTime::EncodeDateTime(2024, 2, 29, 18, 0, 0);
    EXPECT_DOUBLE_EQ(t.Value(), 45351.75);
    int y, m, d, h, mi, s, ms;
    t.DecodeDate(y, m, d);
    t.DecodeTime(h, mi, s, ms);
    EXPECT_EQ(y * 10000 + m * 100 + d, 20240229);
    EXPECT_EQ(h * 100 + mi, 1800);
    EXPECT_EQ(t.ToQDateTime(), QDateTime(QDate(2024, 2, 29), QTime(18, 0)));
    EXPECT_EQ(TDateTime::FromQDateTime(QDateTime(QDate(2024, 2, 29), QTime(18, 0))), t);
    EXPECT_EQ(t.DateOf().Value(), 45351.0);
    EXPECT_THROW(TDateTime::EncodeDate(2023, 2, 29), EConvertError);
    EXPECT_THROW(TDateTime::EncodeTime(24, 0, 0), EConvertError);
    EXPECT_EQ(TDateTime::EncodeDate(2026, 12, 12).DayOfTheWeek(), 6);
    // before the epoch the fraction is still the time of day
    TDateTime before(-1.25);
    // -1.25 is 29 December 1899, 06:00: the integer part moves back one day, and the fraction 0.25
    // still counts forward as 6 hours.
    EXPECT_EQ(before.ToQDateTime(), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
}
