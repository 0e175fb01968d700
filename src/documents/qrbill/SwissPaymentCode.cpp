/*
 * Turns the payment part's values into the Swiss Payment Code text and its QR symbol. Free-text
 * fields are reduced to the allowed characters by concatenating regex matches and are then cut to
 * length. Country codes keep the first two uppercase letters. The amount is rounded from four
 * decimals to two. The lines are joined with CR LF, and the trailing break is trimmed.
 */
#include "documents/qrbill/SwissPaymentCode.h"
#include "documents/qrbill/ZMPSwissQRCode.h"

#include <QRegularExpression>

namespace {

// Every non-empty match of Pattern in Input, joined without separator.
QString ConcatRegExMatches(const QString& Input, const QRegularExpression& Pattern)
{
    QString r;
    r.reserve(Input.size());
    auto it = Pattern.globalMatch(Input);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // The pattern also matches empty text at each disallowed character, so empty matches are
        // skipped.
        if (m.capturedLength() > 0)
            r += m.capturedView();
    }
    return r;
}

const QRegularExpression& QRCharacterPattern()
{
    static const QRegularExpression re(QStringLiteral(
        R"RX(([a-zA-Z0-9\.,;:'\+\-\/\(\)?\*\[\]\{\}\\`´~ ]|[!"#%&<>÷=@_$£]|[àáâäçèéêëìíîïñòóôöùúûüýßÀÁÂÄÇÈÉÊËÌÍÎÏÒÓÔÖÙÚÛÜÑ])*)RX"));
    return re;
}

QString CountryCode(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("[A-Z]{0,2}"));
    // Example: "CH-x" gives "CH", while "ch" gives "", since lowercase letters never match.
    return ConcatRegExMatches(text, re).left(2);
}

QString Filtered(const QString& text, qsizetype maxLength)
{
    return FilterQRCharacters(text).left(maxLength);
}

QString WithoutSpaces(const QString& text)
{
    QString r = text;
    r.remove(QChar(u' '));
    return r;
}

// "###0.00" with a point: rounded to two decimals, halves away from zero.
QString AmountText(Currency amount)
{
    // The raw value counts ten-thousandths; example: 123456 becomes (123456+50)/100 = 1235 cents,
    // "12.35".
    const int64_t raw = amount.Raw();
    const bool negative = raw < 0;
    // Negating in unsigned arithmetic gives every negative value, including the lowest, a
    // magnitude.
    const uint64_t magnitude = negative ? uint64_t(0) - uint64_t(raw) : uint64_t(raw);
    const uint64_t cents = (magnitude + 50) / 100;
    QString s = QString::number(cents / 100) + u'.' + QStringLiteral("%1").arg(cents % 100, 2, 10, QChar(u'0'));
    // An amount that rounds to zero prints "0.00" without a sign.
    if (negative && cents != 0)
        s.prepend(u'-');
    return s;
}

// Removes every character up to U+0020 at both ends.
QString TrimControls(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 0x20)
        ++b;
    while (e > b && s[e - 1].unicode() <= 0x20)
        --e;
    return s.mid(b, e - b);
}

} // namespace

QString FilterQRCharacters(const QString& Text)
{
    return ConcatRegExMatches(Text, QRCharacterPattern());
}

QStringList SwissPaymentCodeLines(const TSwissPaymentData& Data)
{
    QStringList l;
    // 3 header lines, the account, 7 creditor, 7 ultimate creditor, 2 amount, 7 debtor, 2
    // reference, the message and "EPD" make 31.
    l.reserve(31);
    l << QStringLiteral("SPC") << QStringLiteral("0200") << QStringLiteral("1");
    l << WithoutSpaces(Data.AccountNumber);
    // Creditor, combined address.
    l << QStringLiteral("K") << Filtered(Data.CreditorName, 70) << Filtered(Data.CreditorAddress, 70)
      << Filtered(Data.CreditorCity, 70) << QString() << QString() << CountryCode(Data.CreditorCountryCode);
    // Ultimate creditor: not used.
    for (int i = 0; i < 7; ++i)
        l << QString();
    // The currency is written as given, without filtering.
    l << (Data.PrintAmount ? AmountText(Data.Amount) : QString()) << Data.Currency;
    // Debtor, combined address.
    l << QStringLiteral("K") << Filtered(Data.DebtorName, 70) << Filtered(Data.DebtorAddress, 70)
      << Filtered(Data.DebtorCity, 70) << QString() << QString() << CountryCode(Data.DebtorCountryCode);
    // Any type other than Scor writes "QRR".
    l << (Data.Reference.FRefType == TReferenceType::Scor ? QStringLiteral("SCOR") : QStringLiteral("QRR"));
    l << WithoutSpaces(Data.Reference.FValue);
    l << Filtered(Data.Information, 140);
    l << QStringLiteral("EPD");
    return l;
}

QString SwissPaymentCodeText(const TSwissPaymentData& Data)
{
    QString text;
    for (const QString& line : SwissPaymentCodeLines(Data))
        text += line + QStringLiteral("\r\n");
    // The text starts with "SPC" and ends with "EPD", so only the final CR LF is removed.
    return TrimControls(text);
}

QImage GenerateQRCodeImage(const TSwissPaymentData& Data)
{
    TZMPSwissQRCode code(SwissPaymentCodeText(Data), TQRCodeEncoding::qrUTF8NoBOM);
    // copy() gives the image its own pixel data, independent of the code object that ends with
    // this function.
    return code.QRCodeBitmap().copy();
}
