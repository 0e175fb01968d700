/*
 * Builds and checks QR-bill payment references. A QR reference is digits padded to 26 characters
 * plus a check digit, computed by chaining a carry through the modulo-10 recursive table. A
 * creditor reference is "RF", MOD 97-10 check digits and "KVR" plus the number. IBAN checks reuse
 * the same mod-97 routine on the country code and the body.
 */
#include "documents/qrbill/PaymentReferences.h"
#include "platform/core/Exception.h"

const int Mod10RecursiveTable[11][10] = {
    {0, 9, 4, 6, 8, 2, 7, 1, 3, 5},
    {9, 4, 6, 8, 2, 7, 1, 3, 5, 0},
    {4, 6, 8, 2, 7, 1, 3, 5, 0, 9},
    {6, 8, 2, 7, 1, 3, 5, 0, 9, 4},
    {8, 2, 7, 1, 3, 5, 0, 9, 4, 6},
    {2, 7, 1, 3, 5, 0, 9, 4, 6, 8},
    {7, 1, 3, 5, 0, 9, 4, 6, 8, 2},
    {1, 3, 5, 0, 9, 4, 6, 8, 2, 7},
    {3, 5, 0, 9, 4, 6, 8, 2, 7, 1},
    {5, 0, 9, 4, 6, 8, 2, 7, 1, 3},
    {0, 9, 8, 7, 6, 5, 4, 3, 2, 1},
};

namespace {

int DigitValue(QChar c)
{
    // Only ASCII 0-9 is accepted; a sign, space or letter raises.
    if (c < u'0' || c > u'9')
        throw EConvertError(QStringLiteral("'%1' n'est pas une valeur entière correcte").arg(c));
    return c.unicode() - u'0';
}

QString WithoutSpaces(const QString& s)
{
    QString r = s;
    r.remove(QChar(u' '));
    return r;
}

bool IsAsciiAlnum(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

} // namespace

int Mod10RecursiveCheckDigit(const QString& Digits, int Carry)
{
    if (Carry < 0 || Carry > 9)
        throw EArgumentError(QStringLiteral("Retenue hors limites: %1").arg(Carry));
    for (QChar c : Digits)
        Carry = Mod10RecursiveTable[DigitValue(c)][Carry];
    return Mod10RecursiveTable[10][Carry];
}

QString BuildQRReference(const QString& Prefix, int64_t Number)
{
    QString n = QString::number(Number);
    // A prefix plus number longer than 26 is not cut, so the result grows beyond 27 characters.
    const qsizetype width = 26 - Prefix.size();
    if (n.size() < width)
        n = QString(width - n.size(), u'0') + n;
    const QString r = Prefix + n;
    return r + QString::number(Mod10RecursiveCheckDigit(r, 0));
}

QString FormatQRReference(const QString& Prefix, int64_t Number)
{
    QString s = BuildQRReference(Prefix, Number);
    // Example: 27 characters get spaces at 22, 17, 12, 7 and 2, leaving a first group of two.
    for (qsizetype i = s.size() - 5; i > 0; i -= 5)
        s.insert(i, u' ');
    return s;
}

QString LettersToDigits(const QString& Text)
{
    QString r;
    r.reserve(Text.size() * 2);
    for (QChar c : Text) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - u'a' + u'A');
        if (c >= u'A' && c <= u'Z')
            r += QString::number(c.unicode() - u'A' + 10);
        else
            r += c;
    }
    return r;
}

QString Mod97CheckDigits(const QString& Prefix, const QString& Body)
{
    // Example: Body "KVR4711" and "RF" give "2031274711271500", remainder 80, so the digits are
    // 98-80 = "18".
    const QString s = LettersToDigits(Body + Prefix + QStringLiteral("00"));
    int r = 0;
    for (QChar c : s)
        r = (r * 10 + DigitValue(c)) % 97;
    // The remainder is 0..96, so the result is 2..98, zero-padded to two characters.
    return QStringLiteral("%1").arg(98 - r, 2, 10, QChar(u'0'));
}

QString BuildCreditorReference(const QString& Number)
{
    const QString b = QStringLiteral("KVR") + Number;
    return QStringLiteral("RF") + Mod97CheckDigits(QStringLiteral("RF"), b) + b;
}

QString FormatCreditorReference(const QString& Number)
{
    const QString s = BuildCreditorReference(Number);
    QString r = s.left(4);
    // Example: "RF18KVR4711" gives "RF18" + " KVR4" + " 711".
    for (qsizetype pos = 4; pos < s.size(); pos += 4)
        r += u' ' + s.mid(pos, 4);
    return r;
}

bool IsValidIBAN(const QString& Text)
{
    const QString s = WithoutSpaces(Text);
    if (s.size() < 5)
        return false;
    for (QChar c : s)
        if (!IsAsciiAlnum(c))
            return false;
    // The two check characters are compared as text against those computed from the body after
    // position 4 and the country code.
    return s.mid(2, 2) == Mod97CheckDigits(s.left(2), s.mid(4));
}

bool IsQRIBAN(const QString& Text)
{
    const QString s = WithoutSpaces(Text);
    if (!IsValidIBAN(s) || s.size() < 9)
        return false;
    bool ok = false;
    // Letters in these five characters make toInt fail, which gives false.
    const int iid = s.mid(4, 5).toInt(&ok);
    return ok && iid >= 30000 && iid <= 31999;
}
