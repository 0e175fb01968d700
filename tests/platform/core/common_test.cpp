/*
 * Tests the shared core helpers. These cover null handling with Variant, GUID text, durations in
 * hours, rounding of doubles, times and currency, and month and week periods. They also cover
 * small text and integer helpers, Base64, Format directives, application error messages, version
 * texts, the password rule and THashSet. Each test fixes concrete inputs and outputs, including
 * edge cases and the exception type or message raised.
 */
#include "platform/core/Base64.h"
#include "platform/core/Format.h"
#include "platform/core/ZMPCommon.h"
#include "platform/core/ZMPExceptions.h"
#include "platform/core/ZMPVersion.h"
#include <gtest/gtest.h>
#include <cmath>

TEST(NullHandling, NvlKeepsValuesThatAreNotNull)
{
    EXPECT_EQ(NVL(Variant::Null(), 5).AsInteger(), 5);
    EXPECT_EQ(NVL(Variant(), 5).AsInteger(), 5);
    // NVL replaces only Null and the empty Variant. Zero, an empty QString and false are values
    // and are kept.
    EXPECT_EQ(NVL(0, 5).AsInteger(), 0);
    EXPECT_TRUE(NVL(QString(), 5).IsString());
    EXPECT_EQ(NVL(false, true).AsBoolean(), false);
    EXPECT_EQ(IIF(true, 1, 2).AsInteger(), 1);
    EXPECT_EQ(IIF(false, 1, 2).AsInteger(), 2);
}

TEST(Guids, KeysTravelAsBracedUpperCaseTextAndZeroIsNull)
{
    // EmptyGUID travels as Null, and Null or an empty Variant reads back as a null QUuid. Empty
    // text, however, is an error, not Null.
    EXPECT_TRUE(GUIDToVariant(EmptyGUID()).IsNull());
    EXPECT_TRUE(VariantToGUID(Variant::Null()).isNull());
    EXPECT_TRUE(VariantToGUID(Variant()).isNull());
    EXPECT_THROW(VariantToGUID(QString()), EConvertError);
    EXPECT_THROW(VariantToGUID(QStringLiteral("not a guid")), EConvertError);
    // Text without braces is refused; only the braced form is read.
    EXPECT_THROW(VariantToGUID(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff")), EConvertError);

    const QString lower = QStringLiteral("{6f9619ff-8b86-d011-b42d-00c04fc964ff}");
    // Lower-case input is accepted and written back in upper case. 38 characters is 32 hex digits,
    // 4 hyphens and 2 braces.
    EXPECT_EQ(GUIDToVariant(VariantToGUID(lower)).AsString(), QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));
    const QString upper = GUIDToString(NewGUID());
    EXPECT_EQ(GUIDToVariant(VariantToGUID(upper)).AsString(), upper);
    EXPECT_EQ(upper.size(), 38);
    EXPECT_NE(NewGUID(), NewGUID());
}

TEST(Durations, ShownAsHoursAndMinutes)
{
    struct Case { double hours; const char* text; };
    const Case cases[] = {
        {1.5, "01:30"}, {-0.25, "-00:15"}, {0.999, "01:00"}, {100, "100:00"}, {0, "00:00"},
        {2.0 / 3.0, "00:40"}, {-1.5, "-01:30"}, {1.0 / 120, "00:01"}, {-1.0 / 120, "-00:01"}, {25.25, "25:15"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DurationToStr(c.hours), QString::fromLatin1(c.text)) << c.hours;
}

TEST(Durations, TypedAsHoursOrHoursAndMinutes)
{
    struct Case { const char* text; double hours; };
    const Case cases[] = {
        {":45", 0.75}, {"3:", 3}, {"1.25", 1.25}, {"2", 2}, {" 1 : 30 ", 1.5}, {"-0:30", -0.5},
        {"1:-5", 1 + 5.0 / 60}, {"0.0125", 1.0 / 60}, {"0.025", 2.0 / 60}, {"26:10", 26 + 10.0 / 60},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(StrToDuration(QString::fromLatin1(c.text)), c.hours, 1e-12) << c.text;
}

TEST(Durations, UnreadableTextRaisesTheNamedError)
{
    struct Case { const char* text; const char* message; };
    const Case cases[] = {
        {"   ", "Invalid input value"}, {"", "Invalid input value"}, {"1:75", "Minutes overflow"},
        {"1:30:00", "Minutes conversion Error"}, {"a", "Hours conversion Error"}, {"1:x", "Minutes conversion Error"},
    };
    for (const auto& c : cases) {
        try {
            StrToDuration(QString::fromLatin1(c.text));
            // Getting here means StrToDuration returned instead of throwing.
            ADD_FAILURE() << "no error for '" << c.text << "'";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(c.message)) << c.text;
        }
    }
}

TEST(Durations, RoundTripIsTheValueRoundedToTheMinute)
{
    // Writing then reading a duration loses only what lies below one minute.
    for (double x : {0.0, 0.1, 1.234, -7.77, 48.51, 0.5083})
        EXPECT_NEAR(StrToDuration(DurationToStr(x)), RoundHalfAwayFromZero(x * 60) / 60.0, 1e-12) << x;
}

TEST(Rounding, HalvesGoAwayFromZero)
{
    EXPECT_EQ(RoundHalfAwayFromZero(2.5), 3);
    EXPECT_EQ(RoundHalfAwayFromZero(-2.5), -3);
    EXPECT_EQ(RoundHalfAwayFromZero(-0.5), -1);
    EXPECT_EQ(RoundHalfAwayFromZero(2.49), 2);
    // RoundToMinute works on the time of day: 40 seconds round up to the next minute and 20
    // seconds round down.
    EXPECT_EQ(RoundToMinute(TDateTime::EncodeTime(10, 0, 40)), TDateTime::EncodeTime(10, 1, 0));
    EXPECT_EQ(RoundToMinute(TDateTime::EncodeTime(10, 0, 20)), TDateTime::EncodeTime(10, 0, 0));
}

TEST(Rounding, CurrencyToItsUnit)
{
    struct Case { const char* amount; const char* unit; const char* expected; };
    const Case cases[] = {
        {"1.005", "0.01", "1.01"}, {"-1.005", "0.01", "-1.01"}, {"2.344", "0.01", "2.34"}, {"2.345", "0.01", "2.35"},
        {"1.025", "0.05", "1.05"}, {"1.0249", "0.05", "1"}, {"-1.025", "0.05", "-1.05"}, {"1.075", "0.05", "1.1"},
        {"2.5", "1", "3"}, {"-2.5", "1", "-3"}, {"2.4999", "1", "2"}, {"0", "0.05", "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoundCurrencyTo(Currency::FromString(c.amount), Currency::FromString(c.unit)).ToString(),
                  QString::fromLatin1(c.expected)) << c.amount << " / " << c.unit;
    // RoundCurrency matches rounding to 0.01 here, and RoundCurrencyToUnits rounds -2.5 to the
    // whole unit -3.
    EXPECT_EQ(RoundCurrency(Currency::FromString("1.005")).ToString(), QStringLiteral("1.01"));
    EXPECT_EQ(RoundCurrency(Currency::FromString("-1.005")).ToString(), QStringLiteral("-1.01"));
    EXPECT_EQ(RoundCurrencyToUnits(Currency::FromString("-2.5")).ToString(), QStringLiteral("-3"));
    EXPECT_EQ(AbsCurrency(Currency::FromString("-2.5")).ToString(), QStringLiteral("2.5"));
}

TEST(Dates, PeriodsAndWeeks)
{
    auto d = [](int y, int m, int day) { return TDateTime::EncodeDate(y, m, day); };
    // MonthPeriodStart goes back to the same day of the previous month: 15 March gives 15
    // February. When that day does not exist, as 30 February 2023, the result is the 1st of the
    // given month instead.
    EXPECT_EQ(MonthPeriodStart(d(2024, 3, 1)), d(2024, 2, 1));
    EXPECT_EQ(MonthPeriodStart(d(2023, 3, 30)), d(2023, 3, 1));
    EXPECT_EQ(MonthPeriodStart(d(2023, 3, 15)), d(2023, 2, 15));
    // Weeks run Monday to Sunday here: Saturday the 12th gives Monday the 7th and Sunday the 13th.
    EXPECT_EQ(StartOfTheWeekDate(d(2026, 12, 12)), d(2026, 12, 7));
    EXPECT_EQ(EndOfTheWeekDate(d(2026, 12, 12)), d(2026, 12, 13));
    EXPECT_EQ(EndOfTheMonthDate(d(2024, 2, 10)), d(2024, 2, 29));
    // The half-day fraction is dropped, so the month start is a pure date.
    EXPECT_EQ(StartOfTheMonthDate(TDateTime(d(2024, 2, 10).Value() + 0.5)), d(2024, 2, 1));
    EXPECT_EQ(WeekPeriodStart(d(2024, 3, 7)), d(2024, 3, 1));
    int16_t y = 2024, m = 11;
    // Months carry into the year both ways: November 2024 plus 3 is February 2025, and minus 14
    // from there is December 2023.
    IncYearMonth(y, m, 3);
    EXPECT_EQ(y, 2025); EXPECT_EQ(m, 2);
    IncYearMonth(y, m, -14);
    EXPECT_EQ(y, 2023); EXPECT_EQ(m, 12);
}

TEST(Text, SmallHelpers)
{
    // DigitsOnly drops letters, spaces and hyphens alike.
    EXPECT_EQ(DigitsOnly(QStringLiteral("CH93 0076-2011")), QStringLiteral("9300762011"));
    EXPECT_EQ(FirstNonEmptyStr({QString(), QStringLiteral("b"), QStringLiteral("c")}), QStringLiteral("b"));
    EXPECT_EQ(FirstNonEmptyStr({QString(), QString()}), QString());
    EXPECT_EQ(ConcatRegExMatches(QStringLiteral("a1b22c3"), QStringLiteral("[0-9]+")), QStringLiteral("1223"));
    // ScaleByPPI scales by ppi/96 and rounds: at 144 ppi, 100 becomes 150 and 1 becomes 1.5, which
    // rounds to 2.
    EXPECT_EQ(ScaleByPPI(100, 144), 150);
    EXPECT_EQ(ScaleByPPI(1, 144), 2);
    // MulDiv rounds half away from zero. For example, 3*1/2 = 1.5 gives 2, -1.5 gives -2, and
    // 10/-4 = -2.5 gives -3. A zero divisor returns -1.
    EXPECT_EQ(MulDiv(3, 1, 2), 2);
    EXPECT_EQ(MulDiv(-3, 1, 2), -2);
    EXPECT_EQ(MulDiv(3, -1, 2), -2);
    EXPECT_EQ(MulDiv(5, 2, -4), -3);
    EXPECT_EQ(MulDiv(600, 96, 144), 400);
    EXPECT_EQ(MulDiv(7, 3, 0), -1);
    EXPECT_EQ(GetFileSizeByName(QStringLiteral("/nonexistent/file")), -1);

    // A UTF-8 byte order mark is skipped, and data shorter than a mark is read as it is.
    TZMPStringStream s(QStringConverter::Utf8, QByteArray("\xEF\xBB\xBF" "Cr\xC3\xA8me"));
    EXPECT_EQ(s.DataString(), QString::fromUtf8("Crème"));
    TZMPStringStream shortOne(QStringConverter::Utf8, QByteArray("ab"));
    EXPECT_EQ(shortOne.DataString(), QStringLiteral("ab"));
}

TEST(Base64, BreaksLinesEvery76CharactersAndReadsThemBack)
{
    // 100 bytes make 34 groups of 4 characters, 136 in all, plus one CRLF after character 76. 57
    // bytes give exactly 76 characters and no break.
    QByteArray data(100, '\0');
    for (int i = 0; i < 100; ++i) data[i] = char(i * 7);
    QString text = EncodeBase64(data);
    EXPECT_EQ(text.size(), 136 + 2);
    EXPECT_EQ(text.indexOf(QStringLiteral("\r\n")), 76);
    EXPECT_EQ(text.count(QStringLiteral("\r\n")), 1);
    EXPECT_EQ(DecodeBase64(text), data);
    QString joined = text;
    joined.remove(QStringLiteral("\r\n"));
    EXPECT_EQ(DecodeBase64(joined), data);
    EXPECT_EQ(EncodeBase64(QByteArray(57, 'x')).contains(QChar('\n')), false);
    EXPECT_EQ(EncodeBase64(QByteArray("ab")), QStringLiteral("YWI="));
    // A character outside the Base64 alphabet, or a length that is not a multiple of 4, raises
    // EConvertError.
    EXPECT_THROW(DecodeBase64(QStringLiteral("YW*=")), EConvertError);
    EXPECT_THROW(DecodeBase64(QStringLiteral("YWI")), EConvertError);
}

TEST(FormatText, DirectivesOfTheMessageTexts)
{
    EXPECT_EQ(Format(QStringLiteral("Le champ '%s' (%d)"), {QStringLiteral("Nom"), 42}), QStringLiteral("Le champ 'Nom' (42)"));
    // The added 1e-9 lifts the value clearly above the half, since 1.005 is not exact as a double.
    EXPECT_EQ(Format(QStringLiteral("%.2f"), {1.005 + 1e-9}), QStringLiteral("1.01"));
    EXPECT_EQ(Format(QStringLiteral("%d.%d.%d.%d"), {24, 4, 3, 0}), QStringLiteral("24.4.3.0"));
    EXPECT_EQ(Format(QStringLiteral("%5s|%-5s|%.3d"), {QStringLiteral("ab"), QStringLiteral("cd"), 7}),
              QStringLiteral("   ab|cd   |007"));
    // A number before ':' picks the argument by index, so '%1:s %0:s' swaps them.
    EXPECT_EQ(Format(QStringLiteral("%1:s %0:s"), {QStringLiteral("a"), QStringLiteral("b")}), QStringLiteral("b a"));
    // %n groups thousands with an apostrophe and shows two decimals.
    EXPECT_EQ(Format(QStringLiteral("%n"), {1234567.891}), QStringLiteral("1'234'567.89"));
    EXPECT_EQ(Format(QStringLiteral("100%%"), {}), QStringLiteral("100%"));
    // A Null argument prints as empty text. Too few arguments, or text given for %d, raise
    // EConvertError.
    EXPECT_EQ(Format(QStringLiteral("%s"), {Variant::Null()}), QString());
    EXPECT_THROW(Format(QStringLiteral("%s %s"), {QStringLiteral("one")}), EConvertError);
    EXPECT_THROW(Format(QStringLiteral("%d"), {QStringLiteral("abc")}), EConvertError);
}

TEST(ErrorMessages, BuiltInTextsAndArguments)
{
    // The hook is cleared so the built-in texts are used, and it is put back at the end for other
    // tests.
    auto saved = GetErrorMessageHook;
    GetErrorMessageHook = nullptr;
    EZMPApplicationError required(QStringLiteral("TDMBasic"), QStringLiteral("DoValidateData"), 100001, QStringLiteral("Désignation"));
    // Code 100001 places the argument into the required-field text.
    EXPECT_EQ(GetErrorMessage(required), QString::fromUtf8("Une valeur pour le champ 'Désignation' est obligatoire."));
    EZMPApplicationError unknown(QStringLiteral("TUser"), QStringLiteral("Connect"), 500001);
    EXPECT_EQ(unknown.Message(), QStringLiteral("Class : TUser, Method : Connect, Error : 500001"));
    // An unknown code has no built-in text. Message falls back to class, method and number, and
    // GetErrorMessage returns empty text.
    EXPECT_EQ(GetErrorMessage(unknown), QString());
    EZMPApplicationError export3(QStringLiteral("T"), QStringLiteral("M"), 100003);
    // The two parts of this text are joined by a bare CR.
    EXPECT_EQ(GetErrorMessage(export3), QString::fromUtf8("Erreur d'exportation.\rFichier d'exportation manquant."));
    GetErrorMessageHook = saved;
}

TEST(Version, TextsAndPasswordRule)
{
    EXPECT_EQ(GetFullVersion(), QStringLiteral(KAVORO_VERSION_TEXT));
    EXPECT_TRUE(GetUserAgent().startsWith(QStringLiteral("Kavoro/") + GetFullVersion() + QStringLiteral(" (64-bit, Cloud Edition) ")));
    // A platform number with no name gives 'Unknown'.
    EXPECT_EQ(GetPlatformName(7), QStringLiteral("Unknown"));
    EXPECT_EQ(GetEditionName(2), QStringLiteral("Store Edition"));
    EXPECT_EQ(GetEditionName(0), QStringLiteral("Desktop Edition"));
    int a = -1, b = -1, c = -1, d = -1;
    // A file without version data returns false and leaves the outputs untouched.
    EXPECT_FALSE(GetFileVersion(QStringLiteral("/etc/hostname"), a, b, c, d));
    EXPECT_EQ(a, -1);

    struct Case { const char* pw; bool strong; };
    // Strong means at least the given length plus an ASCII capital, a lower-case letter and a
    // digit. 'Abcd1' is too short, and each other refused case lacks one of the three classes.
    const Case cases[] = {{"Abcde1", true}, {"Abcd1", false}, {"Abcdefgh", false}, {"Ébcdef1x", false}, {"abcdef12", false}, {"ABCDEF12", false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsStrongPassword(QString::fromUtf8(c.pw), 6), c.strong) << c.pw;
    // the accented capital does not count, an ASCII capital must be there
    EXPECT_TRUE(IsStrongPassword(QString::fromUtf8("Ébcdef1xA"), 6));
}

TEST(HashSet, MembersAndEnumerationCopy)
{
    THashSet s;
    // Add reports whether the key was new. Keys are case-sensitive, so 'WORD' is a second member.
    EXPECT_TRUE(s.Add(QStringLiteral("word")));
    EXPECT_FALSE(s.Add(QStringLiteral("word")));
    EXPECT_TRUE(s.Add(QStringLiteral("WORD")));
    EXPECT_EQ(s.Count(), 2);
    s.Add(QStringLiteral("x"));
    QStringList seen;
    // The enumerator walks a copy, so removing members inside the loop does not shorten it and all
    // three keys are seen.
    for (const QString& k : s.GetEnumerator()) {
        seen << k;
        s.Remove(QStringLiteral("x"));
        s.Remove(QStringLiteral("WORD"));
    }
    EXPECT_EQ(seen.size(), 3);
    EXPECT_EQ(s.Count(), 1);
    // Remove of a key that is not there returns false.
    EXPECT_FALSE(s.Remove(QStringLiteral("x")));
}
