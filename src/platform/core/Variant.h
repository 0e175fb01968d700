#pragma once
// Variant: a value of one of a few types, or Null, or Empty (unassigned).
// Null is distinct from every value: an empty string, 0 and False are values.
#include "Currency.h"
#include "DateTime.h"
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <variant>
#include <vector>

enum class TVarType : uint8_t {
    varEmpty, varNull, varBoolean, varInteger, varInt64, varDouble, varCurrency, varDate, varString, varBytes
};

struct VariantNullTag { bool operator==(const VariantNullTag&) const = default; };

class Variant {
public:
    Variant() = default;                                   // Empty
    Variant(bool v) : FData(v) {}
    Variant(int v) : FData(int32_t(v)) {}
    Variant(unsigned v) : FData(int64_t(v)) {}
    Variant(long v) : FData(int64_t(v)) {}
    Variant(long long v) : FData(int64_t(v)) {}
    Variant(double v) : FData(v) {}
    Variant(Currency v) : FData(v) {}
    Variant(TDateTime v) : FData(v) {}
    Variant(const QString& v) : FData(v) {}
    Variant(QString&& v) : FData(std::move(v)) {}
    Variant(const char* v) : FData(QString::fromUtf8(v)) {}
    Variant(const QByteArray& v) : FData(v) {}
    static Variant Null() { Variant v; v.FData = VariantNullTag{}; return v; }

    TVarType VarType() const { return TVarType(FData.index()); }
    bool IsEmpty() const { return FData.index() == 0; }
    bool IsNull() const { return FData.index() == 1; }
    bool IsNullOrEmpty() const { return FData.index() <= 1; }
    bool IsNumeric() const;   // integer, int64, double or currency
    bool IsString() const { return VarType() == TVarType::varString; }

    // Conversions. Null and Empty read as "" / 0 / False only through the *Def forms;
    // the plain forms raise EVariantTypeCastError on Null, as the platform does.
    QString AsString() const;          // Null and Empty give ""
    int32_t AsInteger() const;
    int64_t AsInt64() const;
    double AsDouble() const;
    bool AsBoolean() const;
    Currency AsCurrency() const;
    TDateTime AsDateTime() const;
    QByteArray AsBytes() const;

    template <class T> const T* Get() const { return std::get_if<T>(&FData); }

    // Equality as the data layer compares values: Null equals Null; numbers compare by
    // value across integer, double and currency; strings compare exactly.
    bool operator==(const Variant& o) const;
    bool operator!=(const Variant& o) const { return !(*this == o); }
    // Ordering for sorting: Null and Empty first, then numbers, dates, strings (case-sensitive).
    // Returns <0, 0, >0.
    static int Compare(const Variant& a, const Variant& b, bool caseInsensitive = false);

    // A readable form for diagnostics ("Null", "Empty", or the text).
    QString DebugText() const;

private:
    std::variant<std::monostate, VariantNullTag, bool, int32_t, int64_t, double, Currency, TDateTime, QString, QByteArray> FData;
};

using TVariantArray = std::vector<Variant>;

// Value, unless it is Null or Empty; then Default.
Variant NVL(const Variant& value, const Variant& deflt);
Variant IIF(bool condition, const Variant& trueValue, const Variant& falseValue);
bool IsNullOrEmpty(const Variant& value);
// The platform's VarToStr: Null gives "".
inline QString VarToStr(const Variant& v) { return v.AsString(); }
