/*
 * Implements Format and the grouped number text used for "%n". Format walks fmt once, copying
 * plain characters and turning each directive into a piece. A directive is an optional index
 * ending in ':', an optional '-', a width, a '.precision' and a type letter. The cursor next picks
 * the argument: an index moves it, and each '*' and each directive take the argument at it and
 * advance. Any parse failure or unfit argument ends in FormatError, which raises EConvertError
 * naming the whole format string.
 */
#include "Format.h"
#include "Exception.h"
#include <cmath>
#include <QRegularExpression>

namespace {
[[noreturn]] void FormatError(const QString& fmt)
{
    throw EConvertError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(fmt));
}

QString Grouped(const QString& digits)
{
    QString out;
    int n = int(digits.size());
    for (int i = 0; i < n; ++i) {
        // An apostrophe goes before each digit that starts a group of three counted from the
        // right: "1234567" becomes "1'234'567".
        if (i > 0 && (n - i) % 3 == 0) out += QChar('\'');
        out += digits[i];
    }
    return out;
}
} // namespace

QString FormatNumberGrouped(double value, int decimals)
{
    QString s = QString::number(std::fabs(value), 'f', decimals);
    QString intPart = s.section(QChar('.'), 0, 0);
    QString frac = s.section(QChar('.'), 1);
    QString res = Grouped(intPart);
    if (decimals > 0) res += QChar('.') + frac;
    // Only a nonzero digit left after rounding keeps the sign, so -0.001 with two decimals prints
    // "0.00".
    bool negative = value < 0 && s.contains(QRegularExpression(QStringLiteral("[1-9]")));
    return negative ? QChar('-') + res : res;
}

QString Format(const QString& fmt, const std::vector<Variant>& args)
{
    QString out;
    out.reserve(fmt.size() + 16);
    size_t next = 0;
    const int n = int(fmt.size());
    for (int i = 0; i < n; ++i) {
        QChar c = fmt[i];
        if (c != QChar('%')) {
            out += c;
            continue;
        }
        // A lone '%' at the end of fmt is an error.
        if (++i >= n) FormatError(fmt);
        if (fmt[i] == QChar('%')) {
            out += QChar('%');
            continue;
        }
        auto readNumber = [&](int& value) -> bool {
            if (i < n && fmt[i] == QChar('*')) {
                if (next >= args.size()) FormatError(fmt);
                value = args[next++].AsInteger();
                ++i;
                return true;
            }
            bool any = false;
            value = 0;
            while (i < n && fmt[i].isDigit()) {
                value = value * 10 + fmt[i].digitValue();
                ++i;
                any = true;
            }
            return any;
        };
        int num = 0;
        bool hasNum = readNumber(num);
        // A number followed by ':' is an index, not a width: "%1:-8.3s" sets next to 1,
        // left-justifies, with width 8 and precision 3.
        if (hasNum && i < n && fmt[i] == QChar(':')) {
            next = size_t(num);
            ++i;
            hasNum = false;
        }
        bool left = false;
        if (i < n && fmt[i] == QChar('-')) {
            left = true;
            ++i;
        }
        int width = -1;
        if (!hasNum) {
            int w;
            if (readNumber(w)) width = w;
        } else {
            width = num;
        }
        int prec = -1;
        if (i < n && fmt[i] == QChar('.')) {
            ++i;
            int p;
            // A '.' with no digits means precision 0.
            if (!readNumber(p)) p = 0;
            prec = p;
        }
        if (i >= n) FormatError(fmt);
        QChar type = fmt[i].toLower();
        if (next >= args.size()) FormatError(fmt);
        const Variant& a = args[next++];
        QString piece;
        try {
            switch (type.unicode()) {
            case 'd':
            case 'u': {
                // A double with a fraction is refused for an integer directive; a null or empty
                // argument prints as 0.
                if (a.VarType() == TVarType::varDouble && std::trunc(a.AsDouble()) != a.AsDouble()) FormatError(fmt);
                int64_t v = a.IsNullOrEmpty() ? 0 : a.AsInt64();
                // 'u' reads a negative value as 32-bit unsigned: -1 prints 4294967295.
                if (type == QChar('u') && v < 0) v = int64_t(uint32_t(v));
                // Forms the magnitude as -(v + 1) + 1 so the most negative int64 is never negated
                // directly.
                QString digits = QString::number(v < 0 ? -(v + 1) + 1ULL : uint64_t(v));
                // Precision pads with leading zeros: "%.4d" of 42 gives "0042".
                if (prec > 0 && digits.size() < prec) digits = QString(prec - digits.size(), QChar('0')) + digits;
                piece = v < 0 ? QChar('-') + digits : digits;
                break;
            }
            case 'x': {
                int64_t v = a.AsInt64();
                QString digits = QString::number(quint64(v), 16).toUpper();
                if (prec > 0 && digits.size() < prec) digits = QString(prec - digits.size(), QChar('0')) + digits;
                piece = digits;
                break;
            }
            case 'f':
            case 'm': {
                if (a.IsString() || a.IsNullOrEmpty()) FormatError(fmt);
                piece = QString::number(a.AsDouble(), 'f', prec < 0 ? 2 : prec);
                break;
            }
            case 'n': {
                if (a.IsString() || a.IsNullOrEmpty()) FormatError(fmt);
                piece = FormatNumberGrouped(a.AsDouble(), prec < 0 ? 2 : prec);
                break;
            }
            case 'e': {
                if (a.IsString() || a.IsNullOrEmpty()) FormatError(fmt);
                // Precision counts significant digits, so one fewer goes after the point: "%.3e"
                // of 1234.5 gives "1.23E+03".
                piece = QString::number(a.AsDouble(), 'E', prec < 0 ? 14 : std::max(prec - 1, 0));
                break;
            }
            case 'g': {
                if (a.IsString() || a.IsNullOrEmpty()) FormatError(fmt);
                piece = QString::number(a.AsDouble(), 'g', prec < 0 ? 15 : prec);
                break;
            }
            case 's': {
                piece = a.AsString();
                // For strings, precision is a maximum length.
                if (prec >= 0 && piece.size() > prec) piece.truncate(prec);
                break;
            }
            default:
                FormatError(fmt);
            }
        } catch (const EConvertError&) {
            // EConvertError, FormatError's own included, passes through; any other Exception from
            // reading the argument becomes the format error.
            throw;
        } catch (const Exception&) {
            FormatError(fmt);
        }
        // Width is a minimum: a longer piece is never cut.
        if (width > piece.size()) {
            QString pad(width - piece.size(), QChar(' '));
            piece = left ? piece + pad : pad + piece;
        }
        out += piece;
    }
    return out;
}
