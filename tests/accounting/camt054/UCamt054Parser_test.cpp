/*
 * Checks TCamt054Parser and the Camt054 conversion helpers it relies on. Parse selects
 * notifications whose account IBAN matches the given IBAN or QR-IBAN and recognises creditor
 * references in their transactions. For each recognised transaction it calls the callback with
 * booking date, value date, amount, reference, internal number, total count and running position.
 * TRecorder collects these calls as TPayment values so whole runs can be compared. Table tests pin
 * down RecognizeReference, IsoDateToUtc, DecimalToCurrency, and where IsCamt054File returns false
 * and where it throws.
 */
#include "accounting/camt054/UCamt054Parser.h"
#include "camt054_support.h"

#include <QDate>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

using namespace CamtFixture;

namespace {

// Serial day number counted from 1899-12-30, matching IsoDateToUtc, which maps that date to 0.0;
// Day(1900, 1, 1) is 2.
double Day(int y, int m, int d)
{
    return double(QDate(1899, 12, 30).daysTo(QDate(y, m, d)));
}

// Plain copy of one callback call. AmountRaw is the Currency raw value with four implied decimals,
// so 1234.5 is 12345000. The defaulted == lets EXPECT_EQ compare whole vectors.
struct TPayment {
    double OperationDate;
    double CreditDate;
    int64_t AmountRaw;
    QString Reference;
    QString InternalNumber;
    int LinesCount;
    int CurrentLine;
    bool operator==(const TPayment&) const = default;
};

// Lets googletest print a differing TPayment field by field instead of as raw bytes.
void PrintTo(const TPayment& p, std::ostream* os)
{
    *os << "{" << p.OperationDate << ", " << p.CreditDate << ", " << p.AmountRaw << ", \""
        << p.Reference.toStdString() << "\", \"" << p.InternalNumber.toStdString() << "\", " << p.LinesCount << ", "
        << p.CurrentLine << "}";
}

struct TRecorder {
    std::vector<TPayment> Payments;
    // The lambda captures this, so the recorder must outlive every Parse call that uses the
    // callback.
    TPaymentCallBack Callback()
    {
        return [this](TDateTime& op, TDateTime& credit, Currency& amount, QString& ref, QString& internal,
                      int32_t& lines, int32_t& current) {
            // The reference parameters are copied into a new TPayment at call time, so the record
            // does not follow later changes made by the parser.
            Payments.push_back({op.Value(), credit.Value(), amount.Raw(), ref, internal, lines, current});
        };
    }
};

// Written in printed groups of four; the account selection test shows that spaces and case in
// these arguments do not matter.
const QString MainIban = QStringLiteral("CH56 0483 5012 3456 7800 9");
const QString MainQRIban = QStringLiteral("CH44 3199 9123 0008 8901 2");

class Camt054Parser : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Write(const QByteArray& content) { return WriteFile(dir, QStringLiteral("camt.xml"), content); }
};

} // namespace

// Two selected notifications (one by IBAN, one by QR-IBAN) around one of another account.
TEST_F(Camt054Parser, ReportsRecognisedTransactionsOfSelectedAccounts)
{
    // The selected IBAN is written in lower case in the file and still matches the spaced
    // upper-case MainIban. The other account's entry with the unreadable date raises nothing, so
    // dates of unselected notifications are never converted.
    const QByteArray file = Document({
        Notification("by IBAN", QStringLiteral("ch5604835012345678009"),
                     {Entry("2024-03-01", "2024-03-02",
                            {Tx("RF18KVR4711", "1234.5"),
                             Tx("RF99KVRABCDEFGHIJKLMNOPQR", "10"),   // 18 characters after KVR
                             Tx("RF18KVRABCDEFGHIJKLMNOPQRS", "11"),  // 19: not recognised
                             Tx("rf18KVR4711", "12"), Tx("RF18kvr4711", "13"), Tx("RF18XYZ4711", "14"),
                             Tx("Facture 4711", "15")}),
                      Entry("2024-03-04", "2024-03-05",
                            {Tx("210000000003139471430009017", "0.05", QStringLiteral("DBIT")),
                             Tx("210000000003139471430009018", "", QStringLiteral("CRDT")),   // wrong check digit, no Amt
                             Tx("21000000000313947143000901", "16"),                           // 26 digits
                             Tx("2100000000031394714300090170", "17"),                         // 28 digits
                             Tx("21 00000 00003 13947 14300 09017", "18"),
                             TxWithRmtInf(QString(), "19"),                                     // no RmtInf
                             TxWithRmtInf(QStringLiteral("<Ustrd>RF18KVR4711</Ustrd>"), "20"),  // no Strd
                             TxWithRmtInf(QStringLiteral("<Strd><RfrdDocInf><Nb>1</Nb></RfrdDocInf></Strd>"
                                                         "<Strd><CdtrRefInf><Ref>RF18KVR4711</Ref></CdtrRefInf></Strd>"),
                                          "21")})}),
        Notification("other account", QStringLiteral("CH9300762011623852957"),
                     {Entry("not a date", "", {Tx("RF18KVR4711", "99")})}),
        Notification("by QR-IBAN", QStringLiteral("CH4431999123000889012"),
                     {Entry("2024-03-06", "2024-03-06",
                            {Tx("RF69KVR1", "100.00"), Tx("000000000000000000000000011", "1.23456")})}),
    });
    TCamt054Parser parser(Write(file));
    TRecorder rec;
    parser.Parse(MainIban, MainQRIban, rec.Callback());

    const double d1 = Day(2024, 3, 1), d2 = Day(2024, 3, 2), d4 = Day(2024, 3, 4), d5 = Day(2024, 3, 5),
                 d6 = Day(2024, 3, 6);
    // LinesCount is 6 in every record, counting the recognised transactions of both selected
    // notifications; CurrentLine runs from 1 to 6 in document order. The DBIT transaction is still
    // reported as +0.05 (raw 500), the one without Amt as 0, and 1.23456 rounds to raw 12346. The
    // transaction whose reference sits in its second Strd is not reported, because only the first
    // Strd is read.
    const std::vector<TPayment> expected = {
        {d1, d2, 12345000, "RF18KVR4711", "4711", 6, 1},
        {d1, d2, 100000, "RF99KVRABCDEFGHIJKLMNOPQR", "ABCDEFGHIJKLMNOPQR", 6, 2},
        {d4, d5, 500, "210000000003139471430009017", "21000000000313947143000901", 6, 3},
        {d4, d5, 0, "210000000003139471430009018", "21000000000313947143000901", 6, 4},
        {d6, d6, 1000000, "RF69KVR1", "1", 6, 5},
        {d6, d6, 12346, "000000000000000000000000011", "00000000000000000000000001", 6, 6},
    };
    EXPECT_EQ(rec.Payments, expected);

    // A second Parse on the same document gives the same reports.
    TRecorder again;
    parser.Parse(MainIban, MainQRIban, again.Callback());
    EXPECT_EQ(again.Payments, expected);
}

TEST_F(Camt054Parser, AccountSelection)
{
    // The first notification's IBAN is spaced in the file, and no case below selects it: spaces
    // are removed from the arguments only, not from the file's IBAN.
    const QByteArray file = Document({
        Notification("spaced in file", QStringLiteral("CH56 0483 5012 3456 7800 9"),
                     {Entry("2024-03-01", "2024-03-01", {Tx("RF18KVR4711", "1")})}),
        Notification("no IBAN", QString(), {Entry("2024-03-01", "2024-03-01", {Tx("RF18KVR4712", "2")})}),
        Notification("plain", QStringLiteral("CH5604835012345678009"),
                     {Entry("2024-03-01", "2024-03-01", {Tx("RF18KVR4713", "3")})}),
    });
    TCamt054Parser parser(Write(file));
    struct Case {
        const char* name;
        QString iban, qrIban;
        QStringList internals;
    } cases[] = {
        {"IBAN without spaces", "CH5604835012345678009", "", {"4713"}},
        {"IBAN in groups, lower case", "ch56 0483 5012 3456 7800 9", "", {"4713"}},
        {"no QR-IBAN never selects the account without IBAN", "CH9300762011623852957", "", {}},
        {"QR-IBAN only", "", "CH56 0483 5012 3456 7800 9", {"4713"}},
        {"both empty", "", "", {}},
    };
    // With an empty QR-IBAN, the notification identified only by Othr, whose IBAN reads as empty,
    // is still not selected; an empty argument never matches.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TRecorder rec;
        parser.Parse(c.iban, c.qrIban, rec.Callback());
        QStringList got;
        for (const auto& p : rec.Payments)
            got << p.InternalNumber;
        EXPECT_EQ(got, c.internals);
    }
}

TEST_F(Camt054Parser, UnreadableDateStopsAtItsEntry)
{
    const QByteArray file = Document({Notification(
        "n", QStringLiteral("CH5604835012345678009"),
        {Entry("2024-03-01", "2024-03-01", {Tx("RF18KVR4711", "1")}),
         // A booking date given as date-time only: the entry has no BookgDt/Dt.
         QStringLiteral("<Ntry><BookgDt><DtTm>2024-03-02T10:00:00</DtTm></BookgDt><ValDt><Dt>2024-03-02</Dt></ValDt>"
                        "<NtryDtls><TxDtls><Amt>5</Amt></TxDtls></NtryDtls></Ntry>"),
         Entry("2024-03-03", "2024-03-03", {Tx("RF18KVR4713", "3")})})});
    TCamt054Parser parser(Write(file));
    TRecorder rec;
    // The count pass finds two references, because the middle entry's transaction has none, so
    // LinesCount is 2. The report pass emits the first entry and then throws EConvertError on the
    // middle entry's missing BookgDt/Dt, before reaching the third.
    EXPECT_THROW(parser.Parse(QStringLiteral("CH5604835012345678009"), QString(), rec.Callback()), EConvertError);
    ASSERT_EQ(rec.Payments.size(), 1u);
    EXPECT_EQ(rec.Payments[0].CurrentLine, 1);
    EXPECT_EQ(rec.Payments[0].LinesCount, 2);
}

TEST_F(Camt054Parser, UnreadableAmountAndCallbackFailureStopParse)
{
    const QByteArray file = Document({Notification(
        "n", QStringLiteral("CH5604835012345678009"),
        {Entry("2024-03-01", "2024-03-01", {Tx("RF18KVR1", "1"), Tx("RF18KVR2", "1E3"), Tx("RF18KVR3", "3")})})});
    TCamt054Parser parser(Write(file));
    TRecorder rec;
    EXPECT_THROW(parser.Parse(QStringLiteral("CH5604835012345678009"), QString(), rec.Callback()), EConvertError);
    // Only the first transaction was reported before the refusal.
    EXPECT_EQ(rec.Payments.size(), 1u);

    int calls = 0;
    // An exception from the callback propagates out of Parse unchanged and ends it after the first
    // call.
    EXPECT_THROW(parser.Parse(QStringLiteral("CH5604835012345678009"), QString(),
                              [&](TDateTime&, TDateTime&, Currency&, QString&, QString&, int32_t&, int32_t&) {
                                  ++calls;
                                  throw EAbort(QStringLiteral("stop"));
                              }),
                 EAbort);
    EXPECT_EQ(calls, 1);
    // Without a callback both passes run to their end (the bad amount is reached and refused).
    EXPECT_THROW(parser.Parse(QStringLiteral("CH5604835012345678009"), QString(), nullptr), EConvertError);
}

TEST_F(Camt054Parser, WithoutCallbackReturnsNormally)
{
    TCamt054Parser parser(Write(Document({Notification(
        "n", QStringLiteral("CH5604835012345678009"), {Entry("2024-03-01", "2024-03-01", {Tx("RF18KVR1", "1")})})})));
    // An empty TPaymentCallBack is accepted like nullptr when every date and amount converts.
    EXPECT_NO_THROW(parser.Parse(QStringLiteral("CH5604835012345678009"), QString(), TPaymentCallBack()));
}

TEST_F(Camt054Parser, IsCamt054File)
{
    // IsCamt054File returns false for text that is not XML, for missing files and for files with a
    // DTD. For well-formed XML of another camt version it lets EIntfCastError through, so a wrong
    // message type surfaces as an exception rather than as false.
    EXPECT_TRUE(TCamt054Parser::IsCamt054File(WriteFile(dir, "ok.xml", Document({}))));
    EXPECT_FALSE(TCamt054Parser::IsCamt054File(WriteFile(dir, "text.txt", "Ceci n'est pas du XML.\n")));
    EXPECT_FALSE(TCamt054Parser::IsCamt054File(dir.filePath("missing.xml")));
    EXPECT_FALSE(TCamt054Parser::IsCamt054File(
        WriteFile(dir, "dtd.xml", "<!DOCTYPE Document [<!ENTITY a \"aaaa\">]><Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.054.001.04\">&a;</Document>")));
    EXPECT_THROW(TCamt054Parser::IsCamt054File(WriteFile(
                     dir, "camt053.xml", Document({}, QStringLiteral("urn:iso:std:iso:20022:tech:xsd:camt.053.001.04")))),
                 EIntfCastError);
    EXPECT_THROW(TCamt054Parser::IsCamt054File(WriteFile(
                     dir, "camt054v8.xml", Document({}, QStringLiteral("urn:iso:std:iso:20022:tech:xsd:camt.054.001.08")))),
                 EIntfCastError);
    // Unlike IsCamt054File, the constructor throws for a missing file, so the file is read at
    // construction.
    EXPECT_THROW(TCamt054Parser(dir.filePath("missing.xml")), EDOMParseError);
}

TEST(Camt054References, Recognition)
{
    // An RF reference is RF, two digits and upper-case KVR, followed by 1 to 18 letters or digits,
    // which become the internal number. A QR reference is exactly 27 digits without spaces and
    // yields its first 26. Check digits are verified in neither form, as the ...9010 case shows.
    struct Case {
        const char* ref;
        const char* internal;   // nullptr: not recognised
    } cases[] = {
        {"RF18KVR4711", "4711"},
        {"RF00KVRabcXYZ123", "abcXYZ123"},          // check digits are not verified
        {"RF18KVR123456789012345678", "123456789012345678"},
        {"RF18KVR1234567890123456789", nullptr},     // 19 characters after KVR
        {"RF18KVR", nullptr},
        {"rf18KVR4711", nullptr},
        {"RF18kvr4711", nullptr},
        {"RF18ABC4711", nullptr},
        {"RF1KVR4711", nullptr},
        {" RF18KVR4711", nullptr},
        {"RF18KVR47-11", nullptr},
        {"RF18KVR4711\n", "4711"},                   // "$" admits one final line feed
        {"RF18KVR4711\n\n", nullptr},
        {"210000000003139471430009017", "21000000000313947143000901"},
        {"210000000003139471430009010", "21000000000313947143000901"},
        {"210000000003139471430009017\n", "21000000000313947143000901"},
        {"21000000000313947143000901", nullptr},
        {"2100000000031394714300090170", nullptr},
        {"21 00000 00003 13947 14300 09017", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ref);
        // Preset so that a recognised case visibly overwrites it; unrecognised cases do not
        // inspect it.
        QString internal = QStringLiteral("unchanged");
        const bool recognised = Camt054::RecognizeReference(QString::fromLatin1(c.ref), internal);
        EXPECT_EQ(recognised, c.internal != nullptr);
        if (c.internal) {
            EXPECT_EQ(internal, QString::fromLatin1(c.internal));
        }
    }
}

TEST(Camt054Conversions, Dates)
{
    // Offsets are shifted to UTC. 2024-03-01T00:30:00+01:00 becomes 23:30 on 29 February, i.e.
    // Day(2024, 2, 29) + 23.5/24. A bare date with -06:00 stands for 06:00 UTC, hence +0.25. Z and
    // no suffix both mean UTC.
    struct Case {
        const char* text;
        double expected;   // < 0: refused
    } cases[] = {
        {"2024-03-01", Day(2024, 3, 1)},
        {"1899-12-30", 0.0},
        {"2024-02-29", Day(2024, 2, 29)},
        {"2024-03-01Z", Day(2024, 3, 1)},
        {"2024-03-01T12:00:00", Day(2024, 3, 1) + 0.5},
        {"2024-03-01T12:00:00Z", Day(2024, 3, 1) + 0.5},
        {"2024-03-01T12:00:00.500+02:00", Day(2024, 3, 1) + (10 * 3600 + 0.5) / 86400.0},
        {"2024-03-01T00:30:00+01:00", Day(2024, 2, 29) + 23.5 / 24.0},
        {"2024-03-01-06:00", Day(2024, 3, 1) + 0.25},
        {"", -1},
        {"2023-02-29", -1},
        {"2024-13-01", -1},
        {"01.03.2024", -1},
        {"2024-03-01T25:00:00", -1},
        {"2024-3-1", -1},
        {" 2024-03-01", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Refusals cover a non-leap 29 February, month 13, hour 25, unpadded fields, a dotted date
        // and a leading space; each must throw EConvertError rather than return a value.
        if (c.expected < 0) {
            EXPECT_THROW(Camt054::IsoDateToUtc(QString::fromLatin1(c.text)), EConvertError);
        } else {
            // The tolerance absorbs floating-point error in day fractions such as 0.5 s / 86400.
            EXPECT_NEAR(Camt054::IsoDateToUtc(QString::fromLatin1(c.text)).Value(), c.expected, 1e-9);
        }
    }
}

TEST(Camt054Conversions, Amounts)
{
    // Raw values carry four decimals, rounded half away from zero at the fifth. The largest
    // accepted text is INT64_MAX / 10^4, i.e. 922337203685477.5807, and one unit more is refused.
    // A sign, surrounding spaces, a missing integer or fraction part and the empty string (read as
    // 0) are accepted; exponents, NAN, INF, commas, apostrophes and a lone point are not.
    struct Case {
        QString text;
        int64_t raw;
        bool ok;
    } cases[] = {
        {"1234.5", 12345000, true},
        {"100.50", 1005000, true},
        {"0.05", 500, true},
        {"", 0, true},
        {"7", 70000, true},
        {"+7.", 70000, true},
        {".25", 2500, true},
        {"-3.25", -32500, true},
        {"1.23454", 12345, true},
        {"1.23455", 12346, true},            // halves away from zero
        {"-1.23455", -12346, true},
        {"0.000049999", 0, true},
        {" 12.5 ", 125000, true},
        {"922337203685477.5807", INT64_MAX, true},
        {"922337203685477.5808", 0, false},  // beyond the currency range
        {"1E3", 0, false},
        {"1e3", 0, false},
        {"NAN", 0, false},
        {"INF", 0, false},
        {"1,5", 0, false},
        {"1'000.00", 0, false},
        {"--1", 0, false},
        {".", 0, false},
        {"12.3.4", 0, false},
        {QString(66, u'0'), 0, true},
        {QString(67, u'0'), 0, false},
    };
    // Sixty-six and sixty-seven zeros have the same value, so the refusal of the longer one
    // depends on its length, not on range.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        if (c.ok) {
            EXPECT_EQ(Camt054::DecimalToCurrency(c.text).Raw(), c.raw);
        } else {
            EXPECT_THROW(Camt054::DecimalToCurrency(c.text), EConvertError);
        }
    }
}
