#pragma once
// Fixed-point amount with four decimals, held in 64 bits (value * 10000).
#include <QString>
#include <cstdint>
#include <compare>

class Currency {
public:
    static constexpr int64_t Scale = 10000;

    constexpr Currency() = default;
    constexpr Currency(int v) : FRaw(int64_t(v) * Scale) {}
    static constexpr Currency FromRaw(int64_t raw) { Currency c; c.FRaw = raw; return c; }
    // Nearest value with four decimals; halves go to the even neighbour (as the
    // platform converts floating-point numbers to currency).
    static Currency FromDouble(double v);
    // Reads "1234.5", "-0.05", "1'234.50", with "." or "," as decimal separator.
    // Raises EConvertError on text that is not a number or has more than four decimals
    // that are not zeros.
    static Currency FromString(const QString& text);
    static bool TryFromString(const QString& text, Currency& out);

    constexpr int64_t Raw() const { return FRaw; }
    double ToDouble() const { return double(FRaw) / double(Scale); }
    // Plain text with a "." and as many decimals as needed (at least none): "12.5", "-3".
    QString ToString() const;
    // Fixed number of decimals, "." separator, no grouping: ToFixed(2) -> "12.50".
    QString ToFixed(int decimals) const;

    constexpr Currency operator-() const { return FromRaw(-FRaw); }
    constexpr Currency operator+(Currency o) const { return FromRaw(FRaw + o.FRaw); }
    constexpr Currency operator-(Currency o) const { return FromRaw(FRaw - o.FRaw); }
    Currency& operator+=(Currency o) { FRaw += o.FRaw; return *this; }
    Currency& operator-=(Currency o) { FRaw -= o.FRaw; return *this; }
    // Product rounded to four decimals, halves away from zero.
    Currency operator*(Currency o) const;
    Currency operator*(int64_t n) const { return FromRaw(FRaw * n); }
    // Quotient rounded to four decimals, halves away from zero. Raises EArgumentError on 0.
    Currency operator/(Currency o) const;
    constexpr auto operator<=>(const Currency&) const = default;
    constexpr bool IsZero() const { return FRaw == 0; }

private:
    int64_t FRaw = 0;
};
