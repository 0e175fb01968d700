/*
 * Implements the free helpers declared in DB.h: the name and kind tests for field types, adding
 * and finding statement parameters, and raising dataset errors. ParamByName relies on FindParam
 * and on DatabaseError never returning.
 */
#include "DB.h"
#include "DataSet.h"

QString FieldTypeName(TFieldType t)
{
    // Indexed by the enum's numeric value, so the entries must stay in TFieldType's declaration
    // order.
    static const char* const names[] = {
        "ftUnknown", "ftString", "ftSmallint", "ftInteger", "ftWord", "ftBoolean", "ftFloat", "ftCurrency", "ftBCD",
        "ftDate", "ftTime", "ftDateTime", "ftBytes", "ftVarBytes", "ftAutoInc", "ftBlob", "ftMemo", "ftGraphic",
        "ftFmtMemo", "ftParadoxOle", "ftDBaseOle", "ftTypedBinary", "ftCursor", "ftFixedChar", "ftWideString",
        "ftLargeint", "ftADT", "ftArray", "ftReference", "ftDataSet", "ftOraBlob", "ftOraClob", "ftVariant",
        "ftInterface", "ftIDispatch", "ftGuid", "ftTimeStamp", "ftFMTBcd", "ftFixedWideChar", "ftWideMemo",
        "ftOraTimeStamp", "ftOraInterval", "ftLongWord", "ftShortint", "ftByte", "ftExtended", "ftConnection",
        "ftParams", "ftStream", "ftTimeStampOffset", "ftObject", "ftSingle"};
    size_t i = size_t(t);
    // Any value past the table, for example a cast integer, yields "ftUnknown" instead of reading
    // beyond the array.
    return i < sizeof(names) / sizeof(names[0]) ? QString::fromLatin1(names[i]) : QStringLiteral("ftUnknown");
}

bool IsStringFieldType(TFieldType t)
{
    switch (t) {
    // The memo types and ftOraClob also appear in IsBlobFieldType, so they count as both text and
    // blob.
    case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar: case ftMemo: case ftWideMemo:
    case ftFmtMemo: case ftGuid: case ftOraClob:
        return true;
    default:
        return false;
    }
}

bool IsBlobFieldType(TFieldType t)
{
    switch (t) {
    case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo: case ftParadoxOle: case ftDBaseOle:
    case ftTypedBinary: case ftOraBlob: case ftOraClob: case ftWideMemo: case ftStream:
        return true;
    default:
        return false;
    }
}

TParam& TParams::AddParam(const QString& name, TFieldType type, const Variant& value, TParamType dir)
{
    TParam p;
    p.Name = name;
    p.DataType = type;
    p.ParamType = dir;
    // An Empty value is stored as Null, so an unassigned parameter still reads as Null.
    p.Value = value.IsEmpty() ? Variant::Null() : value;
    return Add(p);
}

TParam* TParams::FindParam(const QString& name)
{
    for (auto& p : FItems)
        if (p.Name.compare(name, Qt::CaseInsensitive) == 0) return &p;
    return nullptr;
}

const TParam* TParams::FindParam(const QString& name) const
{
    return const_cast<TParams*>(this)->FindParam(name);
}

TParam& TParams::ParamByName(const QString& name)
{
    TParam* p = FindParam(name);
    // DatabaseError is [[noreturn]], so the dereference below is reached only with a found
    // parameter.
    if (!p) DatabaseError(QStringLiteral("Parameter '%1' not found").arg(name));
    return *p;
}

void DatabaseError(const QString& message, const TDataSet* component)
{
    // The "<name>: " prefix is added only for a dataset whose name is not empty.
    if (component && !component->Name().isEmpty())
        throw EDatabaseError(component->Name() + QStringLiteral(": ") + message);
    throw EDatabaseError(message);
}
