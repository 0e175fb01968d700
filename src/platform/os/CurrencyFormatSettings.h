#pragma once
// The process-wide currency format settings: the currency symbol, where it goes
// for positive amounts and the shape of negative amounts, with the codes of the
// workstation's regional settings:
//   CurrencyFormat  0 "$1"  1 "1$"  2 "$ 1"  3 "1 $"
//   NegCurrFormat   0 "($1)"  1 "-$1"  2 "$-1"  3 "$1-"  4 "(1$)"  5 "-1$"  6 "1-$"  7 "1$-"
//                   8 "-1 $"  9 "-$ 1"  10 "1 $-"  11 "$ 1-"  12 "$ -1"  13 "1- $"  14 "($ 1)"  15 "(1 $)"
#include <QLocale>
#include <QString>

struct TCurrencyFormatSettings {
    QString CurrencyString;
    int CurrencyFormat = 0;
    int NegCurrFormat = 0;

    // Settings of a locale (its symbol and its two patterns).
    static TCurrencyFormatSettings FromLocale(const QLocale& locale);
    // An amount's absolute value, already formatted, placed with the symbol by the
    // patterns above ("1.1", negative, format 5, symbol "" -> "-1.1").
    QString Compose(const QString& absoluteNumber, bool negative) const;
};

// The settings of the process, taken from the system locale at first use.
TCurrencyFormatSettings& CurrencyFormatSettings();

// The locale's positive (0..3) and negative (0..15) currency patterns; 0 when the
// locale's pattern is none of those.
int LocaleCurrencyFormat(const QLocale& locale);
int LocaleNegativeCurrencyFormat(const QLocale& locale);
