/*
 * Works out a locale's currency pattern codes and builds amounts from them. It formats 1.1 and
 * -1.1 with a marker in place of the symbol, reduces the text to a shape of "$", "N", "-", "(",
 * ")" and spaces, and looks that shape up in two fixed pattern tables. Compose runs the other way:
 * it expands a table entry, putting the symbol at "$" and the given number at "N". FromLocale
 * fills the settings from these lookups. CurrencyFormatSettings keeps one instance, built from the
 * system locale on its first call and returned by reference, so callers can change it.
 */
#include "platform/os/CurrencyFormatSettings.h"

#include <array>

namespace {

// Each pattern's index is its code, so the order must match the code tables in the header. Both
// the shape lookup and Compose rely on it.
const std::array<const char*, 4> PositivePatterns = {"$N", "N$", "$ N", "N $"};
const std::array<const char*, 16> NegativePatterns = {"($N)", "-$N", "$-N", "$N-", "(N$)", "-N$", "N-$", "N$-",
                                                      "-N $", "-$ N", "N $-", "$ N-", "$ -N", "N- $", "($ N)", "(N $)"};

// The shape of a locale's currency text for 1.1 or -1.1: "$" for the symbol,
// "N" for the number, "-", "(", ")" and " " kept, anything else dropped.
QString Shape(const QLocale& locale, double value)
{
    // A marker stands in for the real symbol, so a symbol made of letters, or one containing a
    // minus or a dot, is never taken for part of the number.
    const QString marker = QStringLiteral("\u00A4");
    const QString text = locale.toCurrencyString(value, marker);
    const QString minus = locale.negativeSign();
    QString shape;
    for (int i = 0; i < text.size();) {
        if (text.mid(i, marker.size()) == marker) {
            shape += QLatin1Char('$');
            i += int(marker.size());
            continue;
        }
        // The locale's minus is tested before single characters because it may be longer than one
        // character. An empty minus is skipped so that it does not match at every position.
        if (!minus.isEmpty() && text.mid(i, minus.size()) == minus) {
            shape += QLatin1Char('-');
            i += int(minus.size());
            continue;
        }
        const QChar c = text.at(i);
        // Digits, the decimal point and the group separator all fold into one N, so "1.10" gives a
        // single N rather than four.
        if (c.isDigit() || text.mid(i, locale.decimalPoint().size()) == locale.decimalPoint()
            || text.mid(i, locale.groupSeparator().size()) == locale.groupSeparator()) {
            if (!shape.endsWith(QLatin1Char('N')))
                shape += QLatin1Char('N');
        } else if (c == QLatin1Char('-') || c == QChar(0x2212)) {
            shape += QLatin1Char('-');
        } else if (c == QLatin1Char('(') || c == QLatin1Char(')')) {
            shape += c;
        } else if (c.isSpace()) {
            // A run of spaces becomes one space, and trimmed() below drops outer ones, so a
            // marker, a space and "1.10" give "$ N".
            if (!shape.endsWith(QLatin1Char(' ')))
                shape += QLatin1Char(' ');
        }
        ++i;
    }
    return shape.trimmed();
}

template <size_t N>
int IndexOf(const std::array<const char*, N>& patterns, const QString& shape)
{
    // A shape found in neither table falls back to 0, for example "-N" with no symbol at all.
    for (size_t i = 0; i < N; ++i)
        if (shape == QLatin1String(patterns[i]))
            return int(i);
    return 0;
}

} // namespace

int LocaleCurrencyFormat(const QLocale& locale)
{
    return IndexOf(PositivePatterns, Shape(locale, 1.1));
}

int LocaleNegativeCurrencyFormat(const QLocale& locale)
{
    return IndexOf(NegativePatterns, Shape(locale, -1.1));
}

TCurrencyFormatSettings TCurrencyFormatSettings::FromLocale(const QLocale& locale)
{
    TCurrencyFormatSettings s;
    s.CurrencyString = locale.currencySymbol();
    s.CurrencyFormat = LocaleCurrencyFormat(locale);
    s.NegCurrFormat = LocaleNegativeCurrencyFormat(locale);
    return s;
}

QString TCurrencyFormatSettings::Compose(const QString& absoluteNumber, bool negative) const
{
    QString pattern;
    // Codes out of range fall back to pattern 0 instead of indexing past the table.
    if (negative)
        pattern = QLatin1String(NegativePatterns[size_t(NegCurrFormat >= 0 && NegCurrFormat < 16 ? NegCurrFormat : 0)]);
    else
        pattern = QLatin1String(PositivePatterns[size_t(CurrencyFormat >= 0 && CurrencyFormat < 4 ? CurrencyFormat : 0)]);
    QString out;
    for (const QChar c : pattern) {
        if (c == QLatin1Char('N'))
            out += absoluteNumber;
        else if (c == QLatin1Char('$'))
            out += CurrencyString;
        else
            out += c;
    }
    return out;
}

TCurrencyFormatSettings& CurrencyFormatSettings()
{
    // Built once, on the first call, from the system locale. Changes made to the system settings
    // after that are not seen.
    static TCurrencyFormatSettings settings = TCurrencyFormatSettings::FromLocale(QLocale::system());
    return settings;
}
