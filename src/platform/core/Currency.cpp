/*
 * Implements Currency's conversions from double and text, its text output, and its rounded product
 * and quotient. Each value is an int64 count of ten-thousandths, so every conversion scales by
 * Scale and every output divides it back out.
 */
#include "Currency.h"
#include "Exception.h"
#include <cmath>
#include <QString>

Currency Currency::FromDouble(double v)
{
    // Keeps v times 10000 below the int64 maximum of about 9.22e18.
    if (!std::isfinite(v) || std::fabs(v) > 9.2e14)
        throw EConvertError(QStringLiteral("%1 is not a valid currency value").arg(v));
    // nearbyint uses the current rounding mode: round half to even by default.
    return FromRaw(int64_t(std::nearbyint(v * double(Scale))));
}

bool Currency::TryFromString(const QString& text, Currency& out)
{
    QString s = text.trimmed();
    // Drops grouping apostrophes, straight or typographic: "1'234.50" reads as 1234.50.
    s.remove(QChar('\''));
    s.remove(QChar(0x2019));
    if (s.isEmpty())
        return false;
    bool neg = false;
    int i = 0;
    if (s[0] == QChar('-') || s[0] == QChar('+')) {
        neg = s[0] == QChar('-');
        i = 1;
    }
    int64_t intPart = 0;
    int64_t frac = 0;
    int fracDigits = 0;
    bool seenSep = false, anyDigit = false;
    for (; i < s.size(); ++i) {
        QChar c = s[i];
        if (c.isDigit() && c.unicode() < 128) {
            anyDigit = true;
            int d = c.unicode() - '0';
            if (!seenSep) {
                // Refuses a further digit once the whole part exceeds a tenth of 922337203685477,
                // the whole units an int64 of ten-thousandths holds.
                if (intPart > 922337203685477LL / 10)
                    return false;
                intPart = intPart * 10 + d;
            } else if (fracDigits < 4) {
                frac = frac * 10 + d;
                ++fracDigits;
            } else if (d != 0) {
                return false;
            }
        } else if ((c == QChar('.') || c == QChar(',')) && !seenSep) {
            seenSep = true;
        } else {
            return false;
        }
    }
    if (!anyDigit)
        return false;
    // Scales the fraction to four digits: "2.5" gives frac 5000 and raw 25000.
    while (fracDigits < 4) {
        frac *= 10;
        ++fracDigits;
    }
    int64_t raw = intPart * Scale + frac;
    out = FromRaw(neg ? -raw : raw);
    return true;
}

Currency Currency::FromString(const QString& text)
{
    Currency c;
    if (!TryFromString(text, c))
        throw EConvertError(QStringLiteral("'%1' is not a valid currency value").arg(text));
    return c;
}

QString Currency::ToFixed(int decimals) const
{
    if (decimals < 0) decimals = 0;
    if (decimals > 4) decimals = 4;
    int64_t raw = FRaw;
    // round half away from zero to the requested decimals
    int64_t unit = 1;
    for (int i = decimals; i < 4; ++i) unit *= 10;
    int64_t a = raw < 0 ? -raw : raw;
    int64_t q = a / unit, r = a % unit;
    // Example: raw 125050 with decimals 2 gives unit 100, q 1250, r 50; 100 >= 100, so q becomes
    // 1251 and the text is "12.51".
    if (r * 2 >= unit) ++q;
    int64_t p10 = 1;
    for (int i = 0; i < decimals; ++i) p10 *= 10;
    QString res = QString::number(q / p10);
    if (decimals > 0)
        res += QChar('.') + QStringLiteral("%1").arg(q % p10, decimals, 10, QChar('0'));
    // The sign is added only if something nonzero remains, so -0.00004 with two decimals prints
    // "0.00".
    if (raw < 0 && q != 0)
        res.prepend(QChar('-'));
    return res;
}

QString Currency::ToString() const
{
    QString s = ToFixed(4);
    // Trims zeros only after a point: "12.5000" becomes "12.5", "3.0000" becomes "3".
    if (s.contains(QChar('.'))) {
        while (s.endsWith(QChar('0'))) s.chop(1);
        if (s.endsWith(QChar('.'))) s.chop(1);
    }
    return s;
}

// Rounds the magnitude half up with signs removed, so halves go away from zero; 128 bits hold
// products an int64 cannot.
static int64_t DivRoundAway(__int128 num, __int128 den)
{
    bool neg = (num < 0) != (den < 0);
    if (num < 0) num = -num;
    if (den < 0) den = -den;
    __int128 q = num / den, r = num % den;
    if (r * 2 >= den) ++q;
    return int64_t(neg ? -q : q);
}

Currency Currency::operator*(Currency o) const
{
    // Two raw values multiply to ten-thousandths squared, so one Scale is divided out: 1.5 *
    // 0.0001 is 15000 * 1 / 10000, rounded to raw 2.
    return FromRaw(DivRoundAway(__int128(FRaw) * o.FRaw, Scale));
}

Currency Currency::operator/(Currency o) const
{
    if (o.FRaw == 0)
        throw EArgumentError(QStringLiteral("Division by zero"));
    return FromRaw(DivRoundAway(__int128(FRaw) * Scale, o.FRaw));
}
