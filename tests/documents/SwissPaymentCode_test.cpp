/*
 * Tests how TSwissPaymentData becomes the 31 lines of the Swiss QR-bill payload, how those lines
 * are joined into text, the character filter and the generated QR image. Biel() builds a full
 * example. Each table case changes a fresh copy, generates the lines, checks them all against the
 * guideline field rules in ExpectGuidelineConformant, then compares the lines it names. Case maps
 * use 1-based line numbers while the QStringList is 0-based, hence the l[n - 1] lookups. The last
 * test decodes the generated image with ZXing and compares the raw bytes with the UTF-8 text.
 */
#include "documents/qrbill/PaymentReferences.h"
#include "documents/qrbill/SwissPaymentCode.h"
#include "qr_decode_support.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <map>

namespace {

bool Matches(const QString& pattern, const QString& s)
{
    // The non-capturing group makes \A and \z hold for the whole pattern, so an alternation such
    // as "CH|LI" cannot escape one of the anchors.
    return QRegularExpression(QStringLiteral("\\A(?:") + pattern + QStringLiteral(")\\z")).match(s).hasMatch();
}

// The field rules of the QR-bill guidelines (version 2.0, combined addresses), line by line.
void ExpectGuidelineConformant(const QStringList& l)
{
    // ASSERT stops the check before the later index lookups, up to 30, could run past the end.
    ASSERT_EQ(l.size(), 31);
    EXPECT_EQ(l[0], QStringLiteral("SPC"));
    EXPECT_EQ(l[1], QStringLiteral("0200"));
    EXPECT_EQ(l[2], QStringLiteral("1"));
    // The account must appear with its spaces removed: country, two check digits and 17
    // characters.
    EXPECT_TRUE(Matches(QStringLiteral("(CH|LI)[0-9]{2}[0-9A-Za-z]{17}"), l[3])) << l[3].toStdString();
    // Each party block is the address type at index first, three text lines, two structured fields
    // left empty, then the country.
    for (int first : {4, 20}) {   // creditor, debtor
        EXPECT_EQ(l[first], QStringLiteral("K"));
        for (int i = first + 1; i <= first + 3; ++i) {
            EXPECT_LE(l[i].size(), 70);
            EXPECT_FALSE(l[i].contains(u'\r') || l[i].contains(u'\n'));
        }
        EXPECT_TRUE(l[first + 4].isEmpty());    // postal code: empty with combined addresses
        EXPECT_TRUE(l[first + 5].isEmpty());    // town
        // The country is either empty or two capital letters.
        EXPECT_TRUE(Matches(QStringLiteral("([A-Z]{2})?"), l[first + 6]));
    }
    // The failure message prints 1-based line numbers, hence i + 1.
    for (int i = 11; i <= 17; ++i)
        EXPECT_TRUE(l[i].isEmpty()) << "ultimate creditor line " << i + 1;
    // The amount is empty or up to nine integer digits with exactly two decimals. A leading minus
    // would fail this pattern, and the negative-amount test below does not call this check.
    EXPECT_TRUE(Matches(QStringLiteral("([0-9]{1,9}\\.[0-9]{2})?"), l[18])) << l[18].toStdString();
    EXPECT_TRUE(Matches(QStringLiteral("[A-Z]{3}"), l[19]));
    // Only QRR and SCOR are accepted. QRR requires an empty reference or 27 digits ending in their
    // mod-10 check digit on a QR-IBAN, and SCOR requires an RF reference on a plain IBAN.
    if (l[27] == QStringLiteral("QRR")) {
        EXPECT_TRUE(Matches(QStringLiteral("([0-9]{27})?"), l[28]));
        if (!l[28].isEmpty()) {
            EXPECT_EQ(l[28].right(1).toInt(), Mod10RecursiveCheckDigit(l[28].left(26), 0));
            EXPECT_TRUE(IsQRIBAN(l[3]));   // a QR reference goes with a QR-IBAN
        }
    } else {
        EXPECT_EQ(l[27], QStringLiteral("SCOR"));
        EXPECT_TRUE(IsValidIBAN(l[3]) && !IsQRIBAN(l[3]));
        EXPECT_TRUE(Matches(QStringLiteral("RF[0-9]{2}[0-9A-Za-z]{1,21}"), l[28]));
    }
    EXPECT_LE(l[29].size(), 140);
    EXPECT_EQ(l[30], QStringLiteral("EPD"));
}

TSwissPaymentData Biel()
{
    TSwissPaymentData d;
    d.AccountNumber = QStringLiteral("CH44 3199 9123 0008 8901 2");
    d.CreditorName = QStringLiteral("Robert Schneider AG");
    d.CreditorAddress = QStringLiteral("Rue du Lac 1268");
    d.CreditorCity = QStringLiteral("2501 Biel");
    d.CreditorCountryCode = QStringLiteral("CH");
    d.DebtorName = QStringLiteral("Pia-Maria Rutschmann-Schnyder");
    d.DebtorAddress = QStringLiteral("Grosse Marktgasse 28");
    d.DebtorCity = QStringLiteral("9400 Rorschach");
    d.DebtorCountryCode = QStringLiteral("CH");
    d.Amount = Currency::FromRaw(19497500);
    d.PrintAmount = true;
    d.Reference = TReference::Create(TReferenceType::Qrr, FormatQRReference(QStringLiteral("210000000003139471430009"), 1));
    d.Information = QStringLiteral("Commande du 15 juin 2020");
    return d;
}

} // namespace

TEST(SwissPaymentCode, DefaultsGiveTheBareFrame)
{
    // Default data fills only the fixed frame: header, address types, currency CHF, reference type
    // QRR and the trailer.
    const QStringList l = SwissPaymentCodeLines(TSwissPaymentData());
    ASSERT_EQ(l.size(), 31);
    const std::map<int, QString> fixed = {{1, "SPC"}, {2, "0200"}, {3, "1"}, {5, "K"}, {20, "CHF"},
                                          {21, "K"}, {28, "QRR"}, {31, "EPD"}};
    for (int n = 1; n <= 31; ++n) {
        const auto it = fixed.find(n);
        // Line numbers missing from the map must be empty.
        EXPECT_EQ(l[n - 1], it == fixed.end() ? QString() : it->second) << "line " << n;
    }
}

// Each case changes the full example and names the lines (1-based) it expects.
TEST(SwissPaymentCode, LinesFollowTheFieldRules)
{
    // The degree sign and the newline are filtered out before the 70-character cut, so 40 A and 30
    // B remain. Cutting first would leave only 68 characters after filtering.
    const QString long80 = QString(40, u'A') + QStringLiteral("°\n") + QString(40, u'B');
    struct Case {
        const char* name;
        std::function<void(TSwissPaymentData&)> change;
        std::map<int, QString> lines;
    } cases[] = {
        {"QRR with amount and postal codes", [](TSwissPaymentData&) {},
         {{4, "CH4431999123000889012"}, {6, "Robert Schneider AG"}, {7, "Rue du Lac 1268"},
          {8, "2501 Biel"}, {9, ""}, {10, ""}, {11, "CH"}, {19, "1949.75"}, {20, "CHF"},
          {22, "Pia-Maria Rutschmann-Schnyder"}, {24, "9400 Rorschach"}, {27, "CH"},
          {28, "QRR"}, {29, "210000000003139471430009017"}, {30, "Commande du 15 juin 2020"}}},
        {"SCOR without amount, towns without postal code",
         [](TSwissPaymentData& d) {
             // SCOR needs an IBAN that is not a QR-IBAN, or the conformance check fails.
             d.AccountNumber = QStringLiteral("CH29 0123 4567 8901 2345 6");
             d.Reference = TReference::Create(TReferenceType::Scor, FormatCreditorReference(QStringLiteral("4711")));
             d.PrintAmount = false;
             d.CreditorCity = QStringLiteral("Bienne");
             d.DebtorCity = QStringLiteral("Rorschach");
             d.Currency = QStringLiteral("EUR");
         },
         {{4, "CH2901234567890123456"}, {8, "Bienne"}, {9, ""}, {19, ""}, {20, "EUR"}, {24, "Rorschach"},
          {28, "SCOR"}, {29, "RF18KVR4711"}}},
        {"long names are filtered, then cut",
         [&](TSwissPaymentData& d) {
             d.CreditorName = long80;
             d.DebtorName = long80;
             // 75 accented letters are cut to 70, counted in characters, not UTF-8 bytes.
             d.CreditorAddress = QString(75, u'é');
             d.Information = QString(150, u'x');
         },
         {{6, QString(40, u'A') + QString(30, u'B')}, {22, QString(40, u'A') + QString(30, u'B')},
          {7, QString(70, u'é')}, {30, QString(140, u'x')}}},
        {"accents and & kept, other characters dropped",
         [](TSwissPaymentData& d) {
             d.CreditorName = QStringLiteral("Crème & Café Sàrl");
             // Tab, CR and LF are dropped, not replaced by spaces.
             d.DebtorName = QStringLiteral("Jürg\tMüller\r\n");
             // The degree sign, dash, curly quotes and euro sign vanish but their neighbouring
             // spaces stay: " – " leaves two spaces and " €" a trailing one.
             d.Information = QStringLiteral("Facture N°1234 – “été” 10 €");
         },
         {{6, "Crème & Café Sàrl"}, {22, "JürgMüller"}, {30, "Facture N1234  été 10 "}}},
        {"country codes keep two upper-case letters",
         [](TSwissPaymentData& d) {
             // Lower-case "ch" yields an empty line instead of being upper-cased, while "C-H-E"
             // yields "CH".
             d.CreditorCountryCode = QStringLiteral("ch");
             d.DebtorCountryCode = QStringLiteral("C-H-E");
         },
         {{11, ""}, {27, "CH"}}},
        {"amount rounding",
         [](TSwissPaymentData& d) { d.Amount = Currency::FromRaw(12345678); },
         {{19, "1234.57"}}},
        {"small amount", [](TSwissPaymentData& d) { d.Amount = Currency::FromRaw(500); }, {{19, "0.05"}}},
        {"large amount", [](TSwissPaymentData& d) { d.Amount = Currency::FromRaw(1000000LL * 10000); },
         {{19, "1000000.00"}}},
        {"amount 1234.5", [](TSwissPaymentData& d) { d.Amount = Currency::FromRaw(12345000); }, {{19, "1234.50"}}},
        {"half a cent rounds away from zero", [](TSwissPaymentData& d) { d.Amount = Currency::FromRaw(1250050); },
         {{19, "125.01"}}},
        {"QR reference with spaces", [](TSwissPaymentData& d) {
             d.Reference = TReference::Create(TReferenceType::Qrr, QStringLiteral("12 34560 00000 00000 00000 47117"));
         },
         {{28, "QRR"}, {29, "123456000000000000000047117"}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy, so no change leaks into the next case.
        TSwissPaymentData d = Biel();
        c.change(d);
        const QStringList l = SwissPaymentCodeLines(d);
        ExpectGuidelineConformant(l);
        for (const auto& [n, expected] : c.lines)
            EXPECT_EQ(l[n - 1], expected) << "line " << n;
    }
}

TEST(SwissPaymentCode, NegativeAmountKeepsItsSign)
{
    TSwissPaymentData d = Biel();
    // -125000 raw is -12.50. The conformance check is not run here.
    d.Amount = Currency::FromRaw(-125000);
    EXPECT_EQ(SwissPaymentCodeLines(d)[18], QStringLiteral("-12.50"));
}

// Only spaces are removed from the account and reference: case, hyphens and the degree sign stay.
// Default data leaves the other lines empty, and no validity is checked.
TEST(SwissPaymentCode, AccountAndReferenceAreNotFiltered)
{
    TSwissPaymentData d;
    d.AccountNumber = QStringLiteral("ch44 3199-9123");
    d.Reference = TReference::Create(TReferenceType::Scor, QStringLiteral("RF18 KVR4 711°"));
    const QStringList l = SwissPaymentCodeLines(d);
    EXPECT_EQ(l[3], QStringLiteral("ch443199-9123"));
    EXPECT_EQ(l[28], QStringLiteral("RF18KVR4711°"));
}

TEST(SwissPaymentCode, TextIsJoinedWithCrLfWithoutFinalBreak)
{
    const TSwissPaymentData d = Biel();
    const QString text = SwissPaymentCodeText(d);
    EXPECT_TRUE(text.startsWith(QStringLiteral("SPC\r\n0200\r\n1\r\nCH4431999123000889012\r\nK\r\n")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("\r\nCommande du 15 juin 2020\r\nEPD")));
    // Splitting the text on CR LF gives back the exact lines, so no line ends with a trailing
    // break.
    EXPECT_EQ(text.split(QStringLiteral("\r\n")), SwissPaymentCodeLines(d));
    // Every line feed is preceded by a carriage return.
    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[^\r]\n"))));
}

TEST(SwissPaymentCode, FilterKeepsTheAllowedSetOnly)
{
    const QString allowed = QStringLiteral(
        "azAZ09 .,;:'+-/()?*[]{}\\`´~!\"#%&<>÷=@_$£àáâäçèéêëìíîïñòóôöùúûüýßÀÁÂÄÇÈÉÊËÌÍÎÏÒÓÔÖÙÚÛÜÑ");
    EXPECT_EQ(FilterQRCharacters(allowed), allowed);
    // Characters outside the set are removed without replacement, including Latin-1 letters such
    // as ÿ, Ý and ã.
    EXPECT_EQ(FilterQRCharacters(QStringLiteral("\r\n\t°€ÿÝã‘’“”|^")), QString());
    EXPECT_EQ(FilterQRCharacters(QStringLiteral("a°b€c")), QStringLiteral("abc"));
    EXPECT_EQ(FilterQRCharacters(QString()), QString());
}

TEST(SwissPaymentCode, SymbolCarriesTheUtf8Text)
{
    TSwissPaymentData d = Biel();
    d.CreditorName = QStringLiteral("Crème & Café Sàrl");
    d.DebtorCity = QStringLiteral("8001 Zürich");
    // Accented creditor and debtor fields check that the symbol holds the UTF-8 bytes of the text,
    // with no ECI segment, at level M.
    const QImage img = GenerateQRCodeImage(d);
    ASSERT_FALSE(img.isNull());
    const TZXingReadout zx = DecodeWithZXing(img);
    ASSERT_TRUE(zx.Found);
    EXPECT_EQ(zx.Bytes, SwissPaymentCodeText(d).toUtf8());
    EXPECT_FALSE(zx.HasECI);
    EXPECT_EQ(zx.EcLevel, "M");
}
