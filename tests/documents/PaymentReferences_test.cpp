/*
 * Tests the Swiss payment reference helpers: the recursive mod-10 check digit, 27-digit QR
 * references, ISO 11649 creditor references and IBAN and QR-IBAN checks. Most tests feed a table
 * of cases through the helpers and compare exact strings. Bad input is expected to raise
 * EConvertError. The local Iso11649Remainder checks every built creditor reference without calling
 * the code under test, so a wrong Mod97CheckDigits shows up as a remainder other than 1.
 */
#include "documents/qrbill/PaymentReferences.h"
#include "platform/core/Exception.h"

#include <gtest/gtest.h>

namespace {

// ISO 11649 validity read the other way round: the first four characters moved to the end,
// letters as 10..35, the whole number modulo 97 must be 1.
int Iso11649Remainder(const QString& ref)
{
    // Moving the prefix and check digits to the end turns "RF18KVR4711" into "KVR4711RF18".
    const QString moved = ref.mid(4) + ref.left(4);
    // The remainder is updated one decimal digit at a time and stays below 97, so the full number,
    // far beyond int range, is never built.
    int r = 0;
    for (QChar c : moved) {
        // Letters count from 10 regardless of case: 'K' gives 20 and 'r' gives 27.
        const int v = c.isDigit() ? c.digitValue() : c.toUpper().unicode() - u'A' + 10;
        // A letter stands for two decimal digits, so each digit of v is fed in turn, as if the
        // converted string had been written out.
        for (char d : QByteArray::number(v))
            r = (r * 10 + (d - '0')) % 97;
    }
    // A valid reference gives 1.
    return r;
}

} // namespace

TEST(Mod10Recursive, CheckDigits)
{
    // An empty string gives check digit 0.
    EXPECT_EQ(Mod10RecursiveCheckDigit(QString(), 0), 0);
    // These are the first 26 digits of the built reference "210000000003139471430009017" in the
    // QRReference table below, whose last digit is this 7.
    EXPECT_EQ(Mod10RecursiveCheckDigit(QStringLiteral("21000000000313947143000901"), 0), 7);
    // A single digit d from carry 0 gives row 10 of T[d].
    EXPECT_EQ(Mod10RecursiveCheckDigit(QStringLiteral("1"), 0), 1);   // T[1] = 9, 10 - 9
    EXPECT_EQ(Mod10RecursiveCheckDigit(QStringLiteral("0"), 0), 0);
}

// Each of the 26 positions is set to each of the 9 other digits, 234 variants in all, and every
// one must move the check digit.
TEST(Mod10Recursive, DetectsEverySingleDigitChange)
{
    const QString base = QStringLiteral("12345600000000000000004711");
    const int check = Mod10RecursiveCheckDigit(base, 0);
    for (int pos = 0; pos < base.size(); ++pos)
        for (char d = '0'; d <= '9'; ++d) {
            if (base[pos] == QChar(d))
                continue;
            QString changed = base;
            changed[pos] = QChar(d);
            // The changed string is streamed so a failure names the variant.
            EXPECT_NE(Mod10RecursiveCheckDigit(changed, 0), check) << changed.toStdString();
        }
}

// A space fails as well, so formatting spaces must be removed before the digit is computed.
TEST(Mod10Recursive, NonDigitIsAConversionError)
{
    EXPECT_THROW(Mod10RecursiveCheckDigit(QStringLiteral("12a4"), 0), EConvertError);
    EXPECT_THROW(Mod10RecursiveCheckDigit(QStringLiteral("12 4"), 0), EConvertError);
}

TEST(QRReference, BuildAndFormat)
{
    // Build pads prefix and number with zeros to 26 digits and appends the check digit. Format
    // splits the 27 digits into a group of 2 and five groups of 5. For "123456" and 4711 the zeros
    // fill the middle to "12345600000000000000004711", and check digit 7 makes 27 digits.
    struct Case {
        const char* prefix;
        int64_t number;
        const char* built;
        const char* formatted;
    } cases[] = {
        {"", 0, "000000000000000000000000000", "00 00000 00000 00000 00000 00000"},
        {"", 1, "000000000000000000000000011", "00 00000 00000 00000 00000 00011"},
        {"123456", 4711, "123456000000000000000047117", "12 34560 00000 00000 00000 47117"},
        {"210000000003139471430009", 1, "210000000003139471430009017", "21 00000 00003 13947 14300 09017"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.built);
        EXPECT_EQ(BuildQRReference(QString::fromLatin1(c.prefix), c.number), QString::fromLatin1(c.built));
        EXPECT_EQ(FormatQRReference(QString::fromLatin1(c.prefix), c.number), QString::fromLatin1(c.formatted));
    }
}

// A 10-digit prefix and a 17-digit number make 27 digits, one more than fits. The result is 28
// characters, and the check digit covers the first 27.
TEST(QRReference, TooLongInputIsNotCut)
{
    const QString r = BuildQRReference(QStringLiteral("1234567890"), 12345678901234567LL);
    EXPECT_EQ(r.size(), 28);
    EXPECT_TRUE(r.startsWith(QStringLiteral("123456789012345678901234567")));
    EXPECT_EQ(r.right(1).toInt(), Mod10RecursiveCheckDigit(r.left(27), 0));
    // Groups of five from the right, as long as something stays in front.
    EXPECT_EQ(FormatQRReference(QStringLiteral("1234567890"), 12345678901234567LL),
              QStringLiteral("123 45678 90123 45678 90123 4567") + r.right(1));
}

TEST(QRReference, BadPrefixOrNegativeNumberIsAConversionError)
{
    // A letter in the prefix and a negative number are both rejected.
    EXPECT_THROW(BuildQRReference(QStringLiteral("12A"), 5), EConvertError);
    EXPECT_THROW(BuildQRReference(QString(), -5), EConvertError);
}

// A creditor reference is "RF", two mod-97 check digits, "KVR" and the number, formatted in groups
// of four. The cases without an expected string still have to pass the suffix check and the
// independent remainder check.
TEST(CreditorReference, BuildAndFormat)
{
    struct Case {
        const char* number;
        const char* built;
        const char* formatted;
    } cases[] = {
        {"1", "RF69KVR1", "RF69 KVR1"},
        {"4711", "RF18KVR4711", "RF18 KVR4 711"},
        {"123456789012345678", "RF15KVR123456789012345678", "RF15 KVR1 2345 6789 0123 4567 8"},
        {"00042", nullptr, nullptr},   // leading zeros are kept, no length limit
        {"ABC123xyz", nullptr, nullptr},   // letters of either case in the number
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        const QString built = BuildCreditorReference(QString::fromLatin1(c.number));
        if (c.built) {
            EXPECT_EQ(built, QString::fromLatin1(c.built));
        }
        EXPECT_TRUE(built.endsWith(QStringLiteral("KVR") + QString::fromLatin1(c.number)));
        EXPECT_EQ(Iso11649Remainder(built), 1);
        if (c.formatted) {
            EXPECT_EQ(FormatCreditorReference(QString::fromLatin1(c.number)), QString::fromLatin1(c.formatted));
        }
    }
    // Mod97CheckDigits is checked on its own, with the "RF" prefix passed apart from the body.
    EXPECT_EQ(Mod97CheckDigits(QStringLiteral("RF"), QStringLiteral("539007547034")), QStringLiteral("18"));
}

TEST(CreditorReference, NumberWithPunctuationIsAConversionError)
{
    // A hyphen in the number is not dropped but rejected.
    EXPECT_THROW(BuildCreditorReference(QStringLiteral("12-3")), EConvertError);
}

TEST(CreditorReference, LettersToDigits)
{
    // Each letter becomes its two-digit value (R = 27, F = 15) and digits pass through, so "RF00"
    // gives "27" "15" "00".
    EXPECT_EQ(LettersToDigits(QStringLiteral("RF00")), QStringLiteral("271500"));
    // Lower- and upper-case letters map alike: a and A give 10, z and Z give 35.
    EXPECT_EQ(LettersToDigits(QStringLiteral("azAZ09")), QStringLiteral("10351035") + QStringLiteral("09"));
}

// An IBAN is valid after spaces are removed, in either case, when its mod-97 check holds. A
// QR-IBAN must also be valid and carry an institution ID from 30000 to 31999 in characters 5 to 9.
// Hyphens, dots and tabs make the text invalid.
TEST(AccountChecks, IbanAndQrIban)
{
    struct Case {
        const char* text;
        bool valid;
        bool qr;
    } cases[] = {
        {"CH29 0123 4567 8901 2345 6", true, false},   // institution 01234
        {"ch29 0123 4567 8901 2345 6", true, false},   // lower case accepted
        {"CH2901234567890123456", true, false},
        {"CH29 0123 4567 8901 2345 7", false, false},  // last digit changed
        {"CH92 0123 4567 8901 2345 6", false, false},  // check digits swapped
        {"CH29", false, false},                        // fewer than 5 characters
        {"", false, false},
        {"CH29-0123-4567-8901-2345-6", false, false},
        {"CH29.0123.4567.8901.2345.6", false, false},
        {"DE89 3704 0044 0532 0130 00", true, false},
        {"CH57 3000 0123 4567 8901 2", true, true},     // IID 30000, lowest
        {"CH44 3199 9123 0008 8901 2", true, true},     // IID 31999, highest
        {"CH18 3199 9000 0000 0000 1", true, true},
        {"LI70 3000 0123 4567 8901 2", true, true},
        {"CH49 2999 9123 4567 8901 2", true, false},    // IID 29999, just below
        {"CH52 3200 0123 4567 8901 2", true, false},    // IID 32000, just above
        {"CH57 3000 0123 4567 8901 3", false, false},   // a QR-IBAN must be a valid IBAN
        {"CH8330000", true, true},                      // 9 characters, IID 30000
        {"CH313000", true, false},                      // valid, but only 8 characters
        {"CH57\t3000 0123 4567 8901 2", false, false},  // only spaces are removed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsValidIBAN(QString::fromUtf8(c.text)), c.valid);
        // IsQRIBAN is checked on every case, and no case expects a QR-IBAN that is not also a
        // valid IBAN.
        EXPECT_EQ(IsQRIBAN(QString::fromUtf8(c.text)), c.qr);
    }
}
