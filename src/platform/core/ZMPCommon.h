#pragma once
// Plain routines and small shared types used all over the program: Variant null handling,
// record keys as GUIDs, durations as "hh:mm", currency rounding, date periods, version lookup.
#include "Currency.h"
#include "DateTime.h"
#include "Exception.h"
#include "Guid.h"
#include "Variant.h"
#include <QByteArray>
#include <QString>
#include <QStringConverter>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

class QObject;

// Position of the current record in a data window.
enum TCursorRecordPosition { crpUnknow, crpFirstLast, crpFirst, crpLast, crpMiddle };

// Event signatures shared by windows and controls.
using TGetDataPositionEvent = std::function<void(QObject* sender, TCursorRecordPosition& position)>;
class TDataSource;
using TOnCreateDMDetail = std::function<void(QObject* sender, TDataSource* dataSource)>;
using TOnClosingNotifyEvent = std::function<void(QObject* sender, int index, bool& canClose)>;
using TOnDropFileEvent = std::function<void(QObject* sender, const QString& fileName)>;

using TLongWordArray = std::vector<uint32_t>;

// One Variant per list entry (combo-box item data and the like).
class TVariantObject {
public:
    TVariantObject() : FValue(Variant::Null()) {}
    static TVariantObject* CreateValue(const Variant& value) { auto* o = new TVariantObject; o->FValue = value; return o; }
    const Variant& Value() const { return FValue; }
    void SetValue(const Variant& v) { FValue = v; }
    Variant FValue;
};

// A byte buffer with a text encoding; DataString skips the encoding's byte-order mark.
class TZMPStringStream {
public:
    explicit TZMPStringStream(QStringConverter::Encoding encoding = QStringConverter::Utf8, QByteArray bytes = {})
        : FEncoding(encoding), FBytes(std::move(bytes)) {}
    QByteArray& Bytes() { return FBytes; }
    const QByteArray& Bytes() const { return FBytes; }
    qsizetype Size() const { return FBytes.size(); }
    QString DataString() const;
    static QByteArray Preamble(QStringConverter::Encoding encoding);

private:
    QStringConverter::Encoding FEncoding;
    QByteArray FBytes;
};

// Variants and keys
TGUID NewGUID();
TGUID EmptyGUID();
// Null or Empty give the all-zero GUID; other values are read as braced GUID text
// (EConvertError otherwise, an empty string included).
TGUID VariantToGUID(const Variant& value);
// The all-zero GUID gives Null; others the braced upper-case text.
Variant GUIDToVariant(const TGUID& g);

// Durations, rounding and amounts
QString DurationToStr(double hours);
// Raises EConvertError with "Invalid input value", "Hours conversion Error",
// "Minutes conversion Error" or "Minutes overflow".
double StrToDuration(const QString& text);
int64_t RoundHalfAwayFromZero(double x);
TDateTime RoundToMinute(TDateTime x);
Currency RoundCurrencyToUnits(Currency a);
// Rounded to the program's currency decimals (2), halves away from zero.
Currency RoundCurrency(Currency a);
// Rounded to a multiple of the rounding unit (0.01, 0.05, 1 ...), halves away from zero.
Currency RoundCurrencyTo(Currency a, Currency unit);
Currency AbsCurrency(Currency a);
QString FloatToCurrencyStr(double x);

// Dates (at midnight)
TDateTime StartOfTheWeekDate(TDateTime d);
TDateTime EndOfTheWeekDate(TDateTime d);
TDateTime StartOfTheMonthDate(TDateTime d);
TDateTime EndOfTheMonthDate(TDateTime d);
TDateTime WeekPeriodStart(TDateTime d);
TDateTime MonthPeriodStart(TDateTime d);
void IncYearMonth(int16_t& year, int16_t& month, int months);

// System and text
QString GetVersionInfoValue(const QString& key);
int64_t GetFileSizeByName(const QString& fileName);
QString GetDownloadsFolder();
bool IsInternetConnected();
void CreateApplicationMutex(const QString& name);
// number * numerator / denominator with a 64-bit intermediate, rounded to the nearest with
// halves away from zero; -1 when the denominator is 0.
int MulDiv(int number, int numerator, int denominator);
// A size designed at 96 pixels per inch, at pixelsPerInch.
int ScaleByPPI(int value, int pixelsPerInch);
QString DigitsOnly(const QString& s);
QString FirstNonEmptyStr(std::initializer_list<QString> items);
QString ConcatRegExMatches(const QString& input, const QString& pattern);

// The program's locale: decimal and time separators.
constexpr QChar LocaleDecimalSeparator() { return QChar('.'); }
constexpr QChar LocaleTimeSeparator() { return QChar(':'); }
