/*
 * Holds field definitions, the field list and TField. TFieldDefs and TFields are ordered lists
 * searched by name without regard to case, and TFieldDefs numbers FieldNo from 1. A TField holds
 * no value itself: it reads and writes through its dataset, so it has data only while attached,
 * and the typed As accessors turn Null or unassigned into zero-like defaults. Text input flows
 * SetText, SetAsString, SetValue, with user date forms and number punctuation handled here. Output
 * flows FormatValue, using the display or edit format, then the OnGetText hook.
 */
#include "Field.h"
#include "DataSet.h"
#include "platform/core/Format.h"
#include "platform/core/Guid.h"
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cmath>

// ---------------------------------------------------------------- TFieldDefs

TFieldDef& TFieldDefs::Add(const QString& name, TFieldType type, int size, bool required)
{
    return Add(TFieldDef(name, type, size, required));
}

TFieldDef& TFieldDefs::Add(const TFieldDef& def)
{
    FItems.push_back(def);
    // FieldNo is the 1-based position after the append; duplicate names are not checked, and
    // IndexOf then finds the first one.
    FItems.back().FieldNo = int(FItems.size());
    return FItems.back();
}

int TFieldDefs::IndexOf(const QString& name) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].Name.compare(name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

const TFieldDef* TFieldDefs::Find(const QString& name) const
{
    int i = IndexOf(name);
    // The pointer points into FItems and is invalidated by a later Add or Assign, which may
    // reallocate it.
    return i < 0 ? nullptr : &FItems[size_t(i)];
}

void TFieldDefs::Assign(const std::vector<TFieldDef>& defs)
{
    FItems = defs;
    for (size_t i = 0; i < FItems.size(); ++i) FItems[i].FieldNo = int(i + 1);
}

// ---------------------------------------------------------------- TFields

TField* TFields::FindField(const QString& name) const
{
    for (const auto& f : FItems)
        if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0) return f.get();
    return nullptr;
}

int TFields::IndexOf(const TField* f) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == f) return int(i);
    return -1;
}

// ---------------------------------------------------------------- TField

TField::TField(const QString& fieldName, TFieldType dataType, int size, TFieldKind kind)
    : FFieldName(fieldName), FDataType(dataType), FFieldKind(kind), FSize(size)
{
    // A GUID field with no size gets 38 characters, the length of GUID text in braces.
    if (dataType == ftGuid && size == 0) FSize = 38;
}

TField::~TField() = default;

int TField::Index() const { return FDataSet ? FDataSet->Fields().IndexOf(this) : -1; }

int TField::DisplayWidth() const
{
    // An explicit width wins, then a string field's size, else 10.
    if (FDisplayWidth > 0) return FDisplayWidth;
    if (IsStringFieldType(FDataType) && FSize > 0) return FSize;
    return 10;
}

Variant TField::Value() const
{
    // A detached field reads as Null rather than failing.
    if (!FDataSet) return Variant::Null();
    return FDataSet->GetFieldValue(this);
}

void TField::SetValue(const Variant& v)
{
    if (!FDataSet) DatabaseError(QStringLiteral("Field '%1' has no dataset").arg(FFieldName));
    FDataSet->SetFieldValue(this, v);
}

QString TField::AsString() const
{
    Variant v = Value();
    if (v.IsNullOrEmpty()) return QString();
    // Booleans are written as True or False instead of Variant's own text.
    if (FDataType == ftBoolean) return v.AsBoolean() ? QStringLiteral("True") : QStringLiteral("False");
    return v.AsString();
}

int32_t TField::AsInteger() const
{
    Variant v = Value();
    // Null and unassigned read as 0; any other value goes through Variant's conversion, as in the
    // accessors below.
    return v.IsNullOrEmpty() ? 0 : v.AsInteger();
}

int64_t TField::AsLargeInt() const
{
    Variant v = Value();
    return v.IsNullOrEmpty() ? 0 : v.AsInt64();
}

double TField::AsFloat() const
{
    Variant v = Value();
    return v.IsNullOrEmpty() ? 0.0 : v.AsDouble();
}

::Currency TField::AsCurrency() const
{
    Variant v = Value();
    return v.IsNullOrEmpty() ? ::Currency() : v.AsCurrency();
}

TDateTime TField::AsDateTime() const
{
    Variant v = Value();
    return v.IsNullOrEmpty() ? TDateTime() : v.AsDateTime();
}

bool TField::AsBoolean() const
{
    Variant v = Value();
    return v.IsNullOrEmpty() ? false : v.AsBoolean();
}

QByteArray TField::AsBytes() const
{
    Variant v = Value();
    return v.IsNullOrEmpty() ? QByteArray() : v.AsBytes();
}

namespace {

// dd.MM.yyyy[ HH:mm[:ss]] or ISO text; false when it is neither.
bool ParseUserDateTime(const QString& text, TDateTime& out)
{
    const QString s = text.trimmed();
    // Formats are tried in the order listed and the first valid parse wins; a format that starts
    // with H is time-only, one that contains H is date and time, and the rest are dates.
    static const char* const formats[] = {"d.M.yyyy H:m:s", "d.M.yyyy H:m", "d.M.yyyy", "d.M.yy", "H:m:s", "H:m"};
    for (const char* f : formats) {
        const QString fmt = QString::fromLatin1(f);
        if (fmt.startsWith(QLatin1Char('H'))) {
            QTime t = QTime::fromString(s, fmt);
            if (t.isValid()) { out = TDateTime::FromQTime(t); return true; }
        } else if (fmt.contains(QLatin1Char('H'))) {
            QDateTime dt = QDateTime::fromString(s, fmt);
            if (dt.isValid()) { out = TDateTime::FromQDateTime(dt); return true; }
        } else {
            QDate d = QDate::fromString(s, fmt);
            if (d.isValid()) {
                // Qt reads yy as 1900 plus the year, so years below 1950 move a century: 1.2.24
                // gives 1924, then 2024, while 1.2.75 stays 1975.
                if (fmt.endsWith(QLatin1String("yy")) && !fmt.endsWith(QLatin1String("yyyy")) && d.year() < 1950)
                    d = d.addYears(100);
                out = TDateTime::FromQDate(d);
                return true;
            }
        }
    }
    // On failure out is left untouched.
    return false;
}

// A platform date format ("dd.mm.yyyy hh:nn") as a Qt format.
QString QtDateFormat(const QString& f)
{
    QString r;
    bool afterHour = false;
    // Works on runs of one letter, compared without regard to case: m means minutes right after an
    // hour run and months otherwise, n means minutes, and h becomes 24-hour H. For example,
    // dd.mm.yyyy hh:nn becomes dd.MM.yyyy HH:mm.
    for (int i = 0; i < f.size();) {
        QChar c = f[i].toLower();
        int n = 1;
        while (i + n < f.size() && f[i + n].toLower() == c) ++n;
        QString run(n, c);
        if (c == QLatin1Char('m')) run = afterHour ? QString(n, QLatin1Char('m')) : QString(n, QLatin1Char('M'));
        else if (c == QLatin1Char('n')) run = QString(n, QLatin1Char('m'));
        else if (c == QLatin1Char('h')) { run = QString(n, QLatin1Char('H')); afterHour = true; }
        else if (c == QLatin1Char('d') || c == QLatin1Char('y') || c == QLatin1Char('s')) run = QString(n, c);
        else if (c == QLatin1Char('z')) run = QString(n, QLatin1Char('z'));
        else run = f.mid(i, n);
        // Only colons, spaces and the time letters keep afterHour set, so in hh:mm:ss the mm stays
        // minutes, while any other character resets it.
        if (c != QLatin1Char('h') && c != QLatin1Char('n') && c != QLatin1Char('m') && c != QLatin1Char(':') && c != QLatin1Char(' ') && c != QLatin1Char('s'))
            afterHour = false;
        r += run;
        i += n;
    }
    return r;
}

// A numeric format "#,##0.00": decimals and grouping.
QString FormatNumber(double v, const QString& fmt)
{
    // Decimals are the run of 0 or # after the first dot: #,##0.00 gives 2 and grouped, 0.0 gives
    // 1 and plain, and no dot gives 0.
    int dot = fmt.indexOf(QLatin1Char('.'));
    int decimals = 0;
    if (dot >= 0)
        for (int i = dot + 1; i < fmt.size() && (fmt[i] == QLatin1Char('0') || fmt[i] == QLatin1Char('#')); ++i) ++decimals;
    bool grouped = fmt.contains(QLatin1Char(','));
    if (grouped) return FormatNumberGrouped(v, decimals);
    return QString::number(v, 'f', decimals);
}

} // namespace

Variant TField::ConvertValue(const Variant& v) const
{
    // Null and Empty both become Null, so a converted value is never unassigned.
    if (v.IsNullOrEmpty()) return Variant::Null();
    switch (FDataType) {
    case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar: case ftMemo: case ftWideMemo:
    case ftFmtMemo: case ftOraClob:
        return Variant(v.AsString());
    case ftGuid: {
        QString s = v.AsString();
        // Empty GUID text becomes Null; any other text is normalized by NormalizeGUIDText.
        if (s.isEmpty()) return Variant::Null();
        return Variant(NormalizeGUIDText(s));
    }
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftShortint: case ftByte:
        return Variant(v.AsInteger());
    case ftLargeint: case ftLongWord:
        return Variant(static_cast<long long>(v.AsInt64()));
    case ftBoolean:
        return Variant(v.AsBoolean());
    case ftFloat: case ftFMTBcd: case ftSingle: case ftExtended:
        return Variant(v.AsDouble());
    case ftBCD: case ftCurrency:
        return Variant(v.AsCurrency());
    case ftDate: {
        TDateTime d = v.AsDateTime();
        // A date field keeps only the whole day, by flooring.
        return Variant(TDateTime(std::floor(d.Value())));
    }
    case ftTime: {
        TDateTime d = v.AsDateTime();
        return Variant(d.TimeOf());
    }
    case ftDateTime: case ftTimeStamp:
        return Variant(v.AsDateTime());
    case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftTypedBinary: case ftOraBlob:
    case ftParadoxOle: case ftDBaseOle: case ftStream:
        return Variant(v.AsBytes());
    default:
        // Types not listed pass through unchanged.
        return v;
    }
}

void TField::SetAsString(const QString& v)
{
    switch (FDataType) {
    case ftDate: case ftTime: case ftDateTime: case ftTimeStamp: {
        // Blank text clears the field to Null.
        if (v.trimmed().isEmpty()) { SetValue(Variant::Null()); return; }
        TDateTime d;
        if (ParseUserDateTime(v, d)) { SetValue(Variant(d)); return; }
        SetValue(Variant(v));   // ISO forms, or EConvertError
        return;
    }
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftShortint: case ftByte: case ftLargeint:
    case ftLongWord: case ftFloat: case ftFMTBcd: case ftSingle: case ftExtended: case ftBCD: case ftCurrency: {
        QString s = v.trimmed();
        if (s.isEmpty()) { SetValue(Variant::Null()); return; }
        // Apostrophes used as group marks are removed and a decimal comma becomes a point:
        // 1'234,50 becomes 1234.50 before SetValue converts it.
        s.remove(QLatin1Char('\''));
        s.replace(QLatin1Char(','), QLatin1Char('.'));
        SetValue(Variant(s));
        return;
    }
    default:
        SetValue(Variant(v));
    }
}

QString TField::FormatValue(const Variant& v, bool display) const
{
    if (v.IsNullOrEmpty()) return QString();
    // Editing uses only EditFormat and does not fall back on DisplayFormat.
    const QString& fmt = display ? FDisplayFormat : (FEditFormat.isEmpty() ? QString() : FEditFormat);
    switch (FDataType) {
    case ftBoolean:
        return v.AsBoolean() ? QStringLiteral("True") : QStringLiteral("False");
    case ftFloat: case ftFMTBcd: case ftSingle: case ftExtended: case ftBCD: case ftCurrency:
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftShortint: case ftByte: case ftLargeint:
    case ftLongWord:
        // An explicit format wins; after that, a currency field shows 2 grouped decimals for
        // display and 2 plain decimals for editing.
        if (!fmt.isEmpty()) return FormatNumber(v.AsDouble(), fmt);
        if (FCurrency && display) return FormatNumberGrouped(v.AsDouble(), 2);
        if (FCurrency) return QString::number(v.AsDouble(), 'f', 2);
        return v.AsString();
    case ftDate: case ftTime: case ftDateTime: case ftTimeStamp: {
        TDateTime d = v.AsDateTime();
        if (!fmt.isEmpty()) return d.ToQDateTime().toString(QtDateFormat(fmt));
        if (FDataType == ftDate) return d.ToQDate().toString(QStringLiteral("dd.MM.yyyy"));
        if (FDataType == ftTime) return d.ToQTime().toString(QStringLiteral("HH:mm:ss"));
        // A date-time with no time part is shown as a date only.
        if (d.TimeOf().Value() == 0.0) return d.ToQDate().toString(QStringLiteral("dd.MM.yyyy"));
        return d.ToQDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    }
    case ftBlob: case ftGraphic: case ftBytes: case ftVarBytes: case ftTypedBinary:
        // Binary fields show the FieldTypeName text without its first two characters, in
        // parentheses, for display, and give empty text for editing.
        return display ? QStringLiteral("(%1)").arg(FieldTypeName(FDataType).mid(2)) : QString();
    default:
        return v.AsString();
    }
}

QString TField::DisplayText() const
{
    QString text = FormatValue(Value(), true);
    // The hook may rewrite the text; the last argument tells display (true) from edit (false).
    if (OnGetText) OnGetText(const_cast<TField*>(this), text, true);
    return text;
}

QString TField::Text() const
{
    QString text = FormatValue(Value(), false);
    if (OnGetText) OnGetText(const_cast<TField*>(this), text, false);
    return text;
}

void TField::SetText(const QString& v)
{
    // When set, OnSetText takes over all parsing.
    if (OnSetText) { OnSetText(this, v); return; }
    // Empty text becomes Null for every type, so SetText can never store an empty string in a
    // string field.
    if (v.isEmpty() && !IsStringFieldType(FDataType)) { SetValue(Variant::Null()); return; }
    if (v.isEmpty()) { SetValue(Variant::Null()); return; }
    SetAsString(v);
}

Variant TField::OldValue() const
{
    // Detached or inactive gives Null; a field whose kind is not fkData has no separate old value
    // and returns its current one.
    if (!FDataSet || !FDataSet->Active()) return Variant::Null();
    if (FFieldKind != fkData) return Value();
    return FDataSet->InternalGetOldValue(this);
}

Variant TField::NewValue() const
{
    // Gives Empty rather than Null when there is no new value to report.
    if (!FDataSet || !FDataSet->Active()) return Variant();
    if (FFieldKind != fkData) return Variant();
    return FDataSet->InternalGetNewValue(this);
}

void TField::SetNewValue(const Variant& v)
{
    if (!FDataSet) DatabaseError(QStringLiteral("Field '%1' has no dataset").arg(FFieldName));
    // The value is converted here, so the dataset receives it already in the field's type.
    FDataSet->InternalSetNewValue(this, ConvertValue(v));
}

bool TField::CanModify() const
{
    // Detached, read-only and aggregate fields are never modifiable; otherwise the dataset
    // decides.
    if (!FDataSet || FReadOnly || FFieldKind == fkAggregate) return false;
    return FDataSet->CanModify();
}

void TField::CheckCanModify() const
{
    if (!CanModify()) DatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(DisplayName()), FDataSet);
}
