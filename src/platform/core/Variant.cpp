/*
 * Implements Variant's conversions, ordering and equality over its std::variant payload, whose
 * index doubles as the TVarType value. Each As* method switches on that type, reads the stored
 * alternative and either converts it, delegates to another As* method, or raises EConvertError
 * (text that does not parse) or EVariantTypeCastError (a type with no conversion). Compare and
 * operator== build on these conversions, so a change to one As* method can change sorting and
 * equality too.
 */
#include "Variant.h"
#include "Exception.h"
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cmath>

namespace {
const char* TypeName(TVarType t)
{
    switch (t) {
    case TVarType::varEmpty: return "Empty";
    case TVarType::varNull: return "Null";
    case TVarType::varBoolean: return "Boolean";
    case TVarType::varInteger: return "Integer";
    case TVarType::varInt64: return "Int64";
    case TVarType::varDouble: return "Double";
    case TVarType::varCurrency: return "Currency";
    case TVarType::varDate: return "Date";
    case TVarType::varString: return "String";
    case TVarType::varBytes: return "Array Byte";
    }
    return "Unknown";
}

// Used as the default branch of every As* switch; being noreturn lets those functions end without
// a return after it.
[[noreturn]] void CastError(TVarType from, const char* to)
{
    throw EVariantTypeCastError(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                                    .arg(QLatin1String(TypeName(from)), QLatin1String(to)));
}

// Accepts apostrophes as digit grouping and a comma as decimal separator, so "1'234,5" reads as
// 1234.5; infinities and NaN count as failures.
bool ParseDouble(const QString& text, double& out)
{
    QString s = text.trimmed();
    s.remove(QChar('\''));
    s.replace(QChar(','), QChar('.'));
    bool ok = false;
    out = s.toDouble(&ok);
    return ok && std::isfinite(out);
}

QString DoubleToText(double v)
{
    // Up to 15 significant digits, no exponent for ordinary magnitudes.
    QString s = QString::number(v, 'g', 15);
    return s;
}

QString DateTimeToText(TDateTime d)
{
    QDateTime q = d.ToQDateTime();
    // A time part of zero gives the date alone, so when both parts are zero the date form is
    // chosen; a date part of zero gives the time alone.
    if (d.TimeOf().Value() == 0.0)
        return q.date().toString(QStringLiteral("dd.MM.yyyy"));
    if (d.DateOf().Value() == 0.0)
        return q.time().toString(QStringLiteral("HH:mm:ss"));
    return q.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

bool ParseDateTime(const QString& text, TDateTime& out)
{
    QString s = text.trimmed();
    // Formats are tried in order and the first that yields a valid value wins: full date-times
    // first, then dates, then times.
    for (const char* f : {"yyyy-MM-ddTHH:mm:ss.zzz", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd HH:mm:ss", "dd.MM.yyyy HH:mm:ss",
                          "dd.MM.yyyy HH:mm"}) {
        QDateTime q = QDateTime::fromString(s, QLatin1String(f));
        if (q.isValid()) {
            out = TDateTime::FromQDateTime(q);
            return true;
        }
    }
    for (const char* f : {"yyyy-MM-dd", "dd.MM.yyyy", "d.M.yyyy"}) {
        QDate q = QDate::fromString(s, QLatin1String(f));
        if (q.isValid()) {
            out = TDateTime::FromQDate(q);
            return true;
        }
    }
    for (const char* f : {"HH:mm:ss", "HH:mm", "H:mm"}) {
        QTime q = QTime::fromString(s, QLatin1String(f));
        if (q.isValid()) {
            out = TDateTime::FromQTime(q);
            return true;
        }
    }
    return false;
}
} // namespace

bool Variant::IsNumeric() const
{
    switch (VarType()) {
    case TVarType::varInteger:
    case TVarType::varInt64:
    case TVarType::varDouble:
    case TVarType::varCurrency:
        return true;
    default:
        return false;
    }
}

// Null and Empty give an empty string, so AsString and VarToStr cannot tell them from an empty
// text.
QString Variant::AsString() const
{
    switch (VarType()) {
    case TVarType::varEmpty:
    case TVarType::varNull: return QString();
    case TVarType::varBoolean: return std::get<bool>(FData) ? QStringLiteral("True") : QStringLiteral("False");
    case TVarType::varInteger: return QString::number(std::get<int32_t>(FData));
    case TVarType::varInt64: return QString::number(std::get<int64_t>(FData));
    case TVarType::varDouble: return DoubleToText(std::get<double>(FData));
    case TVarType::varCurrency: return std::get<Currency>(FData).ToString();
    case TVarType::varDate: return DateTimeToText(std::get<TDateTime>(FData));
    case TVarType::varString: return std::get<QString>(FData);
    case TVarType::varBytes: return QString::fromUtf8(std::get<QByteArray>(FData));
    }
    return QString();
}

int64_t Variant::AsInt64() const
{
    switch (VarType()) {
    case TVarType::varEmpty: return 0;
    case TVarType::varBoolean: return std::get<bool>(FData) ? 1 : 0;
    case TVarType::varInteger: return std::get<int32_t>(FData);
    case TVarType::varInt64: return std::get<int64_t>(FData);
    case TVarType::varDouble: {
        double d = std::get<double>(FData);
        // Outside roughly the int64 range the conversion is refused rather than cast; nearbyint
        // rounds in the current rounding mode, halves to even by default.
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18) CastError(VarType(), "Int64");
        return int64_t(std::nearbyint(d));
    }
    case TVarType::varCurrency: {
        int64_t raw = std::get<Currency>(FData).Raw();
        // The raw fixed-point value is divided by the scale in double and rounded, so a currency
        // of 2.5 gives 2 under the default mode.
        return int64_t(std::nearbyint(double(raw) / Currency::Scale));
    }
    // Truncation keeps only the day count, dropping the time of day.
    case TVarType::varDate: return int64_t(std::trunc(std::get<TDateTime>(FData).Value()));
    case TVarType::varString: {
        const QString s = std::get<QString>(FData).trimmed();
        bool ok = false;
        // Only a plain integer after trimming is accepted; "1.0" or "1,5" raise EConvertError.
        // Null reaches the default branch and raises a cast error.
        qlonglong v = s.toLongLong(&ok);
        if (ok) return v;
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(s));
    }
    default: CastError(VarType(), "Int64");
    }
}

int32_t Variant::AsInteger() const
{
    int64_t v = AsInt64();
    // Range checked after the 64-bit conversion, so the narrowing cast below cannot wrap.
    if (v < INT32_MIN || v > INT32_MAX) CastError(VarType(), "Integer");
    return int32_t(v);
}

double Variant::AsDouble() const
{
    switch (VarType()) {
    case TVarType::varEmpty: return 0.0;
    case TVarType::varBoolean: return std::get<bool>(FData) ? 1.0 : 0.0;
    case TVarType::varInteger: return std::get<int32_t>(FData);
    case TVarType::varInt64: return double(std::get<int64_t>(FData));
    case TVarType::varDouble: return std::get<double>(FData);
    case TVarType::varCurrency: return std::get<Currency>(FData).ToDouble();
    case TVarType::varDate: return std::get<TDateTime>(FData).Value();
    case TVarType::varString: {
        double d;
        // Uses the tolerant ParseDouble, so grouping apostrophes and decimal commas are accepted
        // here.
        if (ParseDouble(std::get<QString>(FData), d)) return d;
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(std::get<QString>(FData)));
    }
    default: CastError(VarType(), "Double");
    }
}

bool Variant::AsBoolean() const
{
    switch (VarType()) {
    case TVarType::varEmpty: return false;
    case TVarType::varBoolean: return std::get<bool>(FData);
    case TVarType::varInteger:
    // Null, Date and Bytes have no case here and raise a cast error.
    case TVarType::varInt64: return AsInt64() != 0;
    case TVarType::varDouble: return std::get<double>(FData) != 0.0;
    case TVarType::varCurrency: return !std::get<Currency>(FData).IsZero();
    case TVarType::varString: {
        const QString s = std::get<QString>(FData).trimmed();
        if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
        if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
        bool ok = false;
        double d = s.toDouble(&ok);
        if (ok) return d != 0.0;
        throw EConvertError(QStringLiteral("'%1' is not a valid boolean value").arg(s));
    }
    default: CastError(VarType(), "Boolean");
    }
}

Currency Variant::AsCurrency() const
{
    switch (VarType()) {
    case TVarType::varCurrency: return std::get<Currency>(FData);
    case TVarType::varString: return Currency::FromString(std::get<QString>(FData));
    case TVarType::varInteger:
    // Integers are scaled into raw units exactly rather than passing through double.
    case TVarType::varInt64: return Currency::FromRaw(AsInt64() * Currency::Scale);
    case TVarType::varEmpty:
    case TVarType::varBoolean:
    case TVarType::varDouble:
    // Empty, Boolean, Double and Date go through AsDouble, so True becomes one unit and a date
    // becomes its day value.
    case TVarType::varDate: return Currency::FromDouble(AsDouble());
    default: CastError(VarType(), "Currency");
    }
}

TDateTime Variant::AsDateTime() const
{
    switch (VarType()) {
    case TVarType::varDate: return std::get<TDateTime>(FData);
    case TVarType::varString: {
        TDateTime d;
        if (ParseDateTime(std::get<QString>(FData), d)) return d;
        throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(std::get<QString>(FData)));
    }
    case TVarType::varEmpty:
    case TVarType::varInteger:
    case TVarType::varInt64:
    case TVarType::varDouble:
    // Numbers are taken as day values through AsDouble; Boolean and Null are not listed and raise
    // a cast error.
    case TVarType::varCurrency: return TDateTime(AsDouble());
    default: CastError(VarType(), "Date");
    }
}

QByteArray Variant::AsBytes() const
{
    switch (VarType()) {
    case TVarType::varBytes: return std::get<QByteArray>(FData);
    case TVarType::varEmpty: return QByteArray();
    case TVarType::varString: return std::get<QString>(FData).toUtf8();
    default: CastError(VarType(), "Array Byte");
    }
}

// Only reached from Compare, with both sides numeric, Boolean or Date, so every conversion below
// succeeds.
static int CompareNumbers(const Variant& a, const Variant& b)
{
    // Exact where both are integers or currencies; doubles otherwise.
    auto isInt = [](const Variant& v) { return v.VarType() == TVarType::varInteger || v.VarType() == TVarType::varInt64; };
    if (isInt(a) && isInt(b)) {
        int64_t x = a.AsInt64(), y = b.AsInt64();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    // A mix of currency and integer compares exactly in raw units; Boolean, Date and Double fall
    // through to the double comparison.
    if ((a.VarType() == TVarType::varCurrency || isInt(a)) && (b.VarType() == TVarType::varCurrency || isInt(b))) {
        Currency x = a.AsCurrency(), y = b.AsCurrency();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    double x = a.AsDouble(), y = b.AsDouble();
    return x < y ? -1 : x > y ? 1 : 0;
}

int Variant::Compare(const Variant& a, const Variant& b, bool caseInsensitive)
{
    bool an = a.IsNullOrEmpty(), bn = b.IsNullOrEmpty();
    // Null and Empty sort before every value and compare equal to each other here, unlike
    // operator==, where Null and Empty differ.
    if (an || bn) return an == bn ? 0 : an ? -1 : 1;
    TVarType ta = a.VarType(), tb = b.VarType();
    // Booleans and dates join the numbers, so True compares as 1 and a date by its day value.
    bool numA = a.IsNumeric() || ta == TVarType::varBoolean || ta == TVarType::varDate;
    bool numB = b.IsNumeric() || tb == TVarType::varBoolean || tb == TVarType::varDate;
    if (numA && numB) return CompareNumbers(a, b);
    if (ta == TVarType::varString && tb == TVarType::varString) {
        int c = QString::compare(*a.Get<QString>(), *b.Get<QString>(),
                                 caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    if (ta == TVarType::varBytes && tb == TVarType::varBytes) {
        int c = a.Get<QByteArray>()->compare(*b.Get<QByteArray>());
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    // A number against a text: compare as numbers when the text reads as one.
    if ((numA && tb == TVarType::varString) || (numB && ta == TVarType::varString)) {
        // Text that does not read as a number makes AsDouble raise; the exception is swallowed and
        // the pair falls through to the text comparison below.
        try {
            double x = a.AsDouble(), y = b.AsDouble();
            return x < y ? -1 : x > y ? 1 : 0;
        } catch (const Exception&) {
        }
    }
    // Last resort for mixed types such as Bytes against a number: both sides compared by their
    // AsString text.
    int c = QString::compare(a.AsString(), b.AsString(), caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

bool Variant::operator==(const Variant& o) const
{
    // Null equals only Null and Empty only Empty, so Null != Empty here even though Compare ranks
    // them 0.
    if (IsNull() || o.IsNull()) return IsNull() && o.IsNull();
    if (IsEmpty() || o.IsEmpty()) return IsEmpty() && o.IsEmpty();
    // Same type compares the stored payloads directly, so strings are case-sensitive and doubles
    // use exact ==.
    if (VarType() == o.VarType()) return FData == o.FData;
    // Different types fall back to Compare, so Variant(1) == Variant(1.0) and Variant(1) ==
    // Variant("1") both hold.
    return Compare(*this, o) == 0;
}

QString Variant::DebugText() const
{
    if (IsNull()) return QStringLiteral("Null");
    if (IsEmpty()) return QStringLiteral("Empty");
    return AsString();
}

// Both Null and Empty are replaced, so NVL(Variant(), x) also yields x.
Variant NVL(const Variant& value, const Variant& deflt) { return value.IsNullOrEmpty() ? deflt : value; }
Variant IIF(bool condition, const Variant& trueValue, const Variant& falseValue) { return condition ? trueValue : falseValue; }
bool IsNullOrEmpty(const Variant& value) { return value.IsNullOrEmpty(); }
