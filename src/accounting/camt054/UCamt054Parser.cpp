/*
 * Turns the transactions of a loaded camt.054 notification into payment reports handed to a
 * callback. Parse walks notifications, entries, entry details and transaction details twice. The
 * first pass only counts the transactions whose first structured reference RecognizeReference
 * accepts, so each report can carry the total. The second pass converts the booking and value
 * dates with IsoDateToUtc and the amount with DecimalToCurrency, then calls back. A notification
 * is used only when its account IBAN matches one of the two given IBANs, and an EConvertError from
 * a helper ends Parse at that point.
 */
#include "accounting/camt054/UCamt054Parser.h"

#include <QDate>
#include <QRegularExpression>

namespace Camt054 {

namespace {

// Matches "RF", two digits, "KVR" and then 1 to 18 ASCII letters or digits; the named group ref is
// what RecognizeReference returns.
const QRegularExpression& CreditorReferencePattern()
{
    static const QRegularExpression re(QStringLiteral("^RF(?<check>[0-9]{2})KVR(?<ref>[a-zA-Z0-9]{1,18})$"));
    return re;
}

// Matches exactly 27 ASCII digits with nothing in front.
const QRegularExpression& QRReferencePattern()
{
    static const QRegularExpression re(QStringLiteral("^(?<ref>[0-9]{27})$"));
    return re;
}

// Builds the value of count decimal digits starting at from. A position past the end or a
// non-digit clears ok and returns 0, and nothing sets ok back to true, so two calls sharing one
// flag fail together. For "+02:30", Digits(zone, 1, 2) gives 2 and Digits(zone, 4, 2) gives 30.
int Digits(const QString& s, qsizetype from, qsizetype count, bool& ok)
{
    int v = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        // isDigit also accepts non-ASCII Unicode digits; the upper bound on '9' narrows the test
        // to ASCII 0 to 9, so the subtraction below always yields 0 to 9.
        if (i >= s.size() || !s[i].isDigit() || s[i].unicode() > u'9') {
            ok = false;
            return 0;
        }
        v = v * 10 + (s[i].unicode() - u'0');
    }
    return v;
}

[[noreturn]] void BadDate(const QString& text)
{
    throw EConvertError(QStringLiteral("« %1 » n'est pas une date ISO 8601 valide").arg(text));
}

} // namespace

// The result counts days from 30 December 1899, with the time of day as a fraction. A text without
// a zone is used unchanged, and a text without a time gives midnight. For "T10:30:00+02:00",
// seconds is 37800 minus 7200, which is 30600, or 0.354166 of a day.
TDateTime IsoDateToUtc(const QString& text)
{
    // YYYY-MM-DD, optionally Thh:mm:ss[.fff], optionally Z or +hh:mm / -hh:mm.
    static const QRegularExpression re(QStringLiteral(
        "\\A(\\d{4})-(\\d{2})-(\\d{2})(?:T(\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d+))?)?(Z|[+-]\\d{2}:\\d{2})?\\z"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        BadDate(text);
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        BadDate(text);
    double seconds = 0;
    if (m.capturedLength(4) > 0) {
        const int h = m.captured(4).toInt(), mi = m.captured(5).toInt(), s = m.captured(6).toInt();
        // An hour of 24 is admitted only as 24:00:00, which gives 86400 seconds and so lands on
        // midnight of the next day.
        if (h > 24 || mi > 59 || s > 59 || (h == 24 && (mi != 0 || s != 0)))
            BadDate(text);
        seconds = h * 3600.0 + mi * 60.0 + s;
        if (m.capturedLength(7) > 0)
            seconds += QStringLiteral("0.%1").arg(m.captured(7).left(3)).toDouble();
    }
    const QString zone = m.captured(8);
    if (!zone.isEmpty() && zone != QLatin1String("Z")) {
        bool ok = true;
        const int zh = Digits(zone, 1, 2, ok), zm = Digits(zone, 4, 2, ok);
        if (!ok || zh > 14 || zm > 59)
            BadDate(text);
        // A "-" zone gives a negative offset, so subtracting it moves the time forward.
        const int offset = (zh * 3600 + zm * 60) * (zone[0] == u'-' ? -1 : 1);
        seconds -= offset;   // local time minus its offset gives UTC
    }
    static const QDate epoch(1899, 12, 30);
    // seconds can be negative after the offset, or a full day or more, and the division carries
    // this into the day count: "T01:00:00+02:00" gives -3600 seconds, which is 23:00 on the day
    // before.
    return TDateTime(double(epoch.daysTo(date)) + seconds / 86400.0);
}

// Builds the value times 10000 in an unsigned 128-bit integer and applies the sign last. For
// "12.34567", the digits give 123456, the fifth decimal 7 rounds it to 123457, and the result is
// 12.3457.
Currency DecimalToCurrency(const QString& text)
{
    if (text.isEmpty())
        return Currency();
    auto refuse = [&]() -> Currency {
        throw EConvertError(QStringLiteral("« %1 » n'est pas un nombre décimal valide").arg(text));
    };
    // The length is checked before trimming, so surrounding blanks count toward the 66 characters.
    if (text.size() > 66)
        return refuse();
    // xs:decimal: optional sign, digits with an optional "." part; blanks around are collapsed.
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        negative = t[i++] == u'-';
    // The integer loop stops at INT64_MAX * 10, and at most four more factors of ten follow, so
    // the 128-bit value cannot wrap before the final range check.
    unsigned __int128 scaled = 0;   // value * 10000
    int intDigits = 0, fracDigits = 0;
    int roundDigit = -1;            // the fifth decimal
    for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i, ++intDigits) {
        scaled = scaled * 10 + unsigned(t[i].unicode() - u'0');
        if (scaled > (unsigned __int128)(INT64_MAX) * 10)
            return refuse();
    }
    if (i < t.size() && t[i] == u'.') {
        for (++i; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i, ++fracDigits) {
            const unsigned d = unsigned(t[i].unicode() - u'0');
            if (fracDigits < 4)
                scaled = scaled * 10 + d;
            else if (fracDigits == 4)
                roundDigit = int(d);
        }
    }
    // Refuses trailing characters, a lone sign, a lone ".", and a text of blanks only; only the
    // text that is empty before trimming gives 0.
    if (i != t.size() || intDigits + fracDigits == 0)
        return refuse();
    // Pads to four decimals: "2.5" reads as 25 and becomes 25000.
    for (int k = std::min(fracDigits, 4); k < 4; ++k)
        scaled *= 10;
    // Rounding is applied to the magnitude before the sign, so "-0.00005" gives a raw value of -1.
    if (roundDigit >= 5)
        ++scaled;   // halves and above away from zero
    if (scaled > (unsigned __int128)INT64_MAX)
        return refuse();
    const int64_t raw = int64_t(scaled);
    return Currency::FromRaw(negative ? -raw : raw);
}

// The creditor reference form is tried first; a text matching neither pattern leaves
// InternalNumber unchanged.
bool RecognizeReference(const QString& Reference, QString& InternalNumber)
{
    const QRegularExpressionMatch a = CreditorReferencePattern().match(Reference);
    if (a.hasMatch()) {
        InternalNumber = a.captured(u"ref");
        return true;
    }
    const QRegularExpressionMatch b = QRReferencePattern().match(Reference);
    if (b.hasMatch()) {
        // The 26 digits in front of the check digit ("$" also admits a final line feed,
        // which is no part of the reference).
        InternalNumber = b.captured(u"ref").left(26);
        return true;
    }
    return false;
}

} // namespace Camt054

namespace {

QString WithoutSpaces(const QString& s)
{
    QString r = s;
    r.remove(QChar(u' '));
    return r;
}

// Only a to z are folded; any other character must be equal as it is.
bool EqualsIgnoringAsciiCase(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= u'a' && x <= u'z') x = char16_t(x - u'a' + u'A');
        if (y >= u'a' && y <= u'z') y = char16_t(y - u'a' + u'A');
        if (x != y)
            return false;
    }
    return true;
}

// A notification without an IBAN is never selected, even when Iban or QRIban is empty.
bool IsSelected(const IXMLAccountNotification7& n, const QString& iban, const QString& qrIban)
{
    const QString account = n->Acct()->Id()->IBAN();
    return !account.isEmpty() && (EqualsIgnoringAsciiCase(account, iban) || EqualsIgnoringAsciiCase(account, qrIban));
}

// The Ref text of the first structured block, "" when the transaction has none.
bool ReferenceOf(const IXMLEntryTransaction4& tx, QString& reference)
{
    // Only the first structured block is looked at; the references of later blocks are never
    // reported.
    const IXMLStructuredRemittanceInformation9List strd = tx->RmtInf()->Strd();
    if (strd->Count() == 0)
        return false;
    reference = strd->Items(0)->CdtrRefInf()->Ref();
    return true;
}

} // namespace

TCamt054Parser::TCamt054Parser(const QString& FileName)
    : FFileName(FileName), FXmlDocument(LoadCamt054Document(FileName))
{
}

TCamt054Parser::~TCamt054Parser() = default;

// The whole document is loaded and then dropped; only EDOMParseError is turned into false.
bool TCamt054Parser::IsCamt054File(const QString& FileName)
{
    try {
        LoadCamt054Document(FileName);
        return true;
    } catch (const EDOMParseError&) {
        return false;
    }
}

void TCamt054Parser::Parse(const QString& Iban, const QString& QRIban, const TPaymentCallBack& PaymentCallback)
{
    const QString iban = WithoutSpaces(Iban);
    const QString qrIban = WithoutSpaces(QRIban);
    const IXMLAccountNotification7List notifications = FXmlDocument->BkToCstmrDbtCdtNtfctn()->Ntfctn();

    // The counting pass applies the same filters as the reporting pass, so CurrentLine reaches
    // LinesCount on the last report.
    int32_t LinesCount = 0;
    QString reference, internalNumber;
    for (int n = 0; n < notifications->Count(); ++n) {
        const IXMLAccountNotification7 ntfctn = notifications->Items(n);
        if (!IsSelected(ntfctn, iban, qrIban))
            continue;
        const IXMLReportEntry4List entries = ntfctn->Ntry();
        for (int e = 0; e < entries->Count(); ++e) {
            const IXMLEntryDetails3List details = entries->Items(e)->NtryDtls();
            for (int d = 0; d < details->Count(); ++d) {
                const IXMLEntryTransaction4List txs = details->Items(d)->TxDtls();
                for (int t = 0; t < txs->Count(); ++t)
                    if (ReferenceOf(txs->Items(t), reference) && Camt054::RecognizeReference(reference, internalNumber))
                        ++LinesCount;
            }
        }
    }

    int32_t CurrentLine = 0;
    for (int n = 0; n < notifications->Count(); ++n) {
        const IXMLAccountNotification7 ntfctn = notifications->Items(n);
        if (!IsSelected(ntfctn, iban, qrIban))
            continue;
        const IXMLReportEntry4List entries = ntfctn->Ntry();
        for (int e = 0; e < entries->Count(); ++e) {
            const IXMLReportEntry4 entry = entries->Items(e);
            // The dates are converted for each entry of a selected notification before its
            // transactions are checked, so an unreadable date stops Parse even on an entry with no
            // recognised transaction.
            TDateTime OperationDate = Camt054::IsoDateToUtc(entry->BookgDt()->Dt());
            TDateTime CreditDate = Camt054::IsoDateToUtc(entry->ValDt()->Dt());
            const IXMLEntryDetails3List details = entry->NtryDtls();
            for (int d = 0; d < details->Count(); ++d) {
                const IXMLEntryTransaction4List txs = details->Items(d)->TxDtls();
                for (int t = 0; t < txs->Count(); ++t) {
                    const IXMLEntryTransaction4 tx = txs->Items(t);
                    // These are declared fresh for each transaction, so a change the callback
                    // makes to them is not carried over. LinesCount and CurrentLine are passed by
                    // reference, so a change the callback makes to them does carry into later
                    // reports.
                    QString Reference, InternalNumber;
                    if (!ReferenceOf(tx, Reference) || !Camt054::RecognizeReference(Reference, InternalNumber))
                        continue;
                    ++CurrentLine;
                    // The amount is read only for recognised transactions, so a bad amount
                    // elsewhere causes no error.
                    Currency Amount = Camt054::DecimalToCurrency(tx->Amt()->Text());
                    if (PaymentCallback)
                        PaymentCallback(OperationDate, CreditDate, Amount, Reference, InternalNumber, LinesCount,
                                        CurrentLine);
                }
            }
        }
    }
}
