/*
 * Implements the shared helpers declared in the header: GUID and Variant bridging, duration text,
 * rounding of amounts and times, date-period arithmetic and a few system lookups. Most are
 * independent free functions; RoundHalfAwayFromZero is reused by duration formatting and minute
 * rounding, and RoundCurrency is RoundCurrencyTo with a fixed unit. The only shared state is the
 * static list of semaphores kept by CreateApplicationMutex.
 */
#include "ZMPCommon.h"
#include "Format.h"
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSystemSemaphore>
#include <cmath>
#include <memory>

QString TZMPStringStream::DataString() const
{
    QByteArray pre = Preamble(FEncoding);
    QByteArray data = FBytes;
    // The mark is stripped only when the buffer really starts with it; a stateless decoder decodes
    // each call independently.
    if (!pre.isEmpty() && data.size() >= pre.size() && data.startsWith(pre))
        data = data.mid(pre.size());
    auto decoder = QStringDecoder(FEncoding, QStringConverter::Flag::Stateless);
    return decoder.decode(data);
}

QByteArray TZMPStringStream::Preamble(QStringConverter::Encoding encoding)
{
    switch (encoding) {
    case QStringConverter::Utf8: return QByteArray("\xEF\xBB\xBF", 3);
    case QStringConverter::Utf16LE: return QByteArray("\xFF\xFE", 2);
    case QStringConverter::Utf16BE: return QByteArray("\xFE\xFF", 2);
    // Plain UTF-16 is given the little-endian mark.
    case QStringConverter::Utf16: return QByteArray("\xFF\xFE", 2);
    default: return QByteArray();
    }
}

TGUID NewGUID() { return QUuid::createUuid(); }
TGUID EmptyGUID() { return QUuid(); }

TGUID VariantToGUID(const Variant& value)
{
    if (value.IsNullOrEmpty()) return EmptyGUID();
    return StringToGUID(value.AsString());
}

Variant GUIDToVariant(const TGUID& g)
{
    if (g.isNull()) return Variant::Null();
    return Variant(GUIDToString(g));
}

int64_t RoundHalfAwayFromZero(double x)
{
    double t = std::trunc(x);
    // Twice the fraction truncates to 1 or -1 only when the fraction is at least a half: 2.5 gives
    // 2 + 1 = 3, -2.5 gives -3, and 2.4 gives 2 + 0 = 2.
    return int64_t(t) + int64_t(std::trunc((x - t) * 2));
}

QString DurationToStr(double hours)
{
    // Hours are rounded to whole minutes, e.g. 1.5 gives 90, which becomes "01:30"; -0.25 gives
    // "-00:15". Hours pad to at least two digits but are not capped, so 125 hours gives "125:00".
    int64_t m = RoundHalfAwayFromZero(hours * 60);
    int64_t a = m < 0 ? -m : m;
    QString h = QString::number(a / 60);
    if (h.size() < 2) h.prepend(QChar('0'));
    return (m < 0 ? QStringLiteral("-") : QString()) + h + QChar(':') + QStringLiteral("%1").arg(a % 60, 2, 10, QChar('0'));
}

static bool ParseLocaleFloat(const QString& s, double& out)
{
    // A plain decimal number in the program's locale: optional sign, digits, one decimal separator.
    static const QRegularExpression re(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    if (!re.match(s).hasMatch()) return false;
    bool ok = false;
    out = s.toDouble(&ok);
    return ok && std::isfinite(out);
}

static bool ParseInt(const QString& s, int64_t& out)
{
    static const QRegularExpression re(QStringLiteral("^[+-]?\\d+$"));
    if (!re.match(s).hasMatch()) return false;
    bool ok = false;
    out = s.toLongLong(&ok);
    return ok;
}

double StrToDuration(const QString& text)
{
    QString s = text.trimmed();
    // All whitespace is removed, so "1 : 30" reads like "1:30".
    s.remove(QRegularExpression(QStringLiteral("\\s")));
    if (s.isEmpty()) throw EConvertError(QStringLiteral("Invalid input value"));
    double x;
    if (ParseLocaleFloat(s, x))
        return std::nearbyint(x * 60) / 60; // halves to the even neighbour
    QString hoursText, minutesText;
    qsizetype p = s.indexOf(LocaleTimeSeparator());
    if (p < 0) {
        hoursText = s;
        minutesText = QStringLiteral("0");
    } else {
        // A missing side reads as zero: ":30" is 0.5 hours and "2:" is 2 hours; "1:2:3" leaves
        // "2:3" as minutes and fails to parse.
        hoursText = p == 0 ? QStringLiteral("0") : s.left(p);
        minutesText = p + 1 < s.size() ? s.mid(p + 1) : QStringLiteral("0");
    }
    // The sign is taken from the hour text before the magnitudes are made positive, so "-0:30"
    // still gives -0.5; a sign on the minutes is dropped.
    bool negative = hoursText.startsWith(QChar('-'));
    int64_t h, m;
    if (!ParseInt(hoursText, h)) throw EConvertError(QStringLiteral("Hours conversion Error"));
    if (!ParseInt(minutesText, m)) throw EConvertError(QStringLiteral("Minutes conversion Error"));
    h = h < 0 ? -h : h;
    m = m < 0 ? -m : m;
    // Minutes must be 0..59, so "1:60" is refused rather than carried into hours.
    if (m >= 60) throw EConvertError(QStringLiteral("Minutes overflow"));
    double r = double(h) + double(m) / 60.0;
    return negative ? -r : r;
}

// A day holds 1440 minutes; the day value is scaled to minutes, rounded with halves away from
// zero, and scaled back.
TDateTime RoundToMinute(TDateTime x) { return TDateTime(double(RoundHalfAwayFromZero(x.Value() * 1440)) / 1440.0); }

Currency RoundCurrencyToUnits(Currency a)
{
    int64_t raw = a.Raw();
    int64_t whole = raw / Currency::Scale;           // truncated toward zero
    int64_t frac = raw % Currency::Scale;            // same sign as raw
    // The remainder keeps the sign of raw, so twice it divided by the scale is 1 or -1 exactly
    // when at least half a unit remains, rounding whole units with halves away from zero.
    return Currency::FromRaw((whole + (2 * frac) / Currency::Scale) * Currency::Scale);
}

Currency RoundCurrencyTo(Currency a, Currency unit)
{
    // A zero or negative unit leaves the amount unchanged.
    if (unit.Raw() <= 0) return a;
    int64_t u = unit.Raw();
    int64_t raw = a.Raw();
    int64_t q = raw / u, r = raw % u;
    // Steps one unit away from zero when the remainder is at least half a unit: with unit raw 5,
    // raw 12 gives 10, 13 gives 15 and -13 gives -15.
    if (2 * (r < 0 ? -r : r) >= u) q += raw < 0 ? -1 : 1;
    return Currency::FromRaw(q * u);
}

// The unit is a raw value of 100, not 100 currency units.
Currency RoundCurrency(Currency a) { return RoundCurrencyTo(a, Currency::FromRaw(100)); }

Currency AbsCurrency(Currency a) { return a.Raw() < 0 ? -a : a; }

QString FloatToCurrencyStr(double x) { return FormatNumberGrouped(x, 2); }

TDateTime StartOfTheWeekDate(TDateTime d)
{
    QDate q = d.ToQDate();
    // Qt numbers Monday as 1 and Sunday as 7, so this gives the Monday of the week and the end
    // form below gives its Sunday.
    return TDateTime::FromQDate(q.addDays(1 - q.dayOfWeek()));
}

TDateTime EndOfTheWeekDate(TDateTime d)
{
    QDate q = d.ToQDate();
    return TDateTime::FromQDate(q.addDays(7 - q.dayOfWeek()));
}

TDateTime StartOfTheMonthDate(TDateTime d)
{
    QDate q = d.ToQDate();
    return TDateTime::FromQDate(QDate(q.year(), q.month(), 1));
}

TDateTime EndOfTheMonthDate(TDateTime d)
{
    QDate q = d.ToQDate();
    return TDateTime::FromQDate(QDate(q.year(), q.month(), q.daysInMonth()));
}

// Six days back from the date, so the date and the six days before it form a seven-day period.
TDateTime WeekPeriodStart(TDateTime d) { return TDateTime(d.DateOf().Value() - 6); }

TDateTime MonthPeriodStart(TDateTime d)
{
    QDate q = d.ToQDate();
    QDate prev = QDate(q.year(), q.month(), 1).addMonths(-1);
    // The earlier of the date minus the previous month's length and the first of its month: 15
    // March in a 28-day February gives 15 February, while 31 March gives 3 March, so 1 March wins.
    double a = d.DateOf().Value() - prev.daysInMonth();
    double b = StartOfTheMonthDate(d).Value();
    return TDateTime(std::min(a, b));
}

void IncYearMonth(int16_t& year, int16_t& month, int months)
{
    // Months are counted from zero in one running total, e.g. year 2023, month 11, +3 gives total
    // 24289, which is year 2024, month 2.
    int total = year * 12 + (month - 1) + months;
    year = int16_t(total / 12);
    month = int16_t(total % 12 + 1);
}

QString GetVersionInfoValue(const QString& key)
{
    // The program carries its version strings compiled in, in place of a resource block.
    if (key == QLatin1String("CompanyName")) return QStringLiteral("Zumpel");
    if (key == QLatin1String("ProductName")) return QStringLiteral("Kavoro");
    if (key == QLatin1String("FileVersion") || key == QLatin1String("ProductVersion")) return QStringLiteral(KAVORO_VERSION_TEXT);
    return QString();
}

int64_t GetFileSizeByName(const QString& fileName)
{
    QFileInfo fi(fileName);
    // Directories and missing paths both give -1, so 0 means an existing empty file.
    if (!fi.exists() || !fi.isFile()) return -1;
    return fi.size();
}

QString GetDownloadsFolder()
{
    QString d = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Used when Qt reports no downloads location.
    if (d.isEmpty()) d = QDir::homePath() + QStringLiteral("/Downloads");
    return d;
}

bool IsInternetConnected()
{
    // A machine with a non-loopback interface that is up counts as connected.
    QDir net(QStringLiteral("/sys/class/net"));
    for (const QString& iface : net.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (iface == QLatin1String("lo")) continue;
        QFile f(net.filePath(iface + QStringLiteral("/operstate")));
        // Interfaces whose state file cannot be read are skipped; only the exact text "up" counts.
        if (f.open(QIODevice::ReadOnly) && f.readAll().trimmed() == "up") return true;
    }
    return false;
}

void CreateApplicationMutex(const QString& name)
{
    // Two named system semaphores stand in for the two named mutexes; they are held
    // for the life of the process so that an installer can see the program runs.
    static std::vector<std::unique_ptr<QSystemSemaphore>> held;
    // The static list keeps both semaphores until the process exits; each call adds two more.
    held.push_back(std::make_unique<QSystemSemaphore>(name, 1, QSystemSemaphore::Open));
    held.push_back(std::make_unique<QSystemSemaphore>(QStringLiteral("Global\\") + name, 1, QSystemSemaphore::Open));
}

int MulDiv(int number, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    const int64_t n = int64_t(number) * numerator;
    const int64_t d = denominator;
    const bool negative = (n < 0) != (d < 0);
    const int64_t an = n < 0 ? -n : n;
    const int64_t ad = d < 0 ? -d : d;
    // Magnitudes are rounded by adding half the divisor, then the sign is restored: 5*3/2 gives
    // (15+1)/2 = 8, and -5*3/2 gives -8.
    const int64_t q = (an + ad / 2) / ad;
    return int(negative ? -q : q);
}

// For example, 10 at 144 pixels per inch gives 1440/96 = 15.
int ScaleByPPI(int value, int pixelsPerInch) { return MulDiv(value, pixelsPerInch, 96); }

QString DigitsOnly(const QString& s)
{
    QString r;
    // Only the ASCII digits 0 to 9 are kept.
    for (QChar c : s)
        if (c >= QChar('0') && c <= QChar('9')) r += c;
    return r;
}

QString FirstNonEmptyStr(std::initializer_list<QString> items)
{
    for (const QString& s : items)
        if (!s.isEmpty()) return s;
    return QString();
}

QString ConcatRegExMatches(const QString& input, const QString& pattern)
{
    QRegularExpression re(pattern);
    QString r;
    auto it = re.globalMatch(input);
    while (it.hasNext()) r += it.next().captured(0);
    return r;
}
