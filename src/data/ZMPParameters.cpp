/*
 * Implements the shared value setter, loading from files and devices, copying to and from platform
 * parameters and fields, and the refresh request. Every copy into a parameter ends in SetValue, so
 * typing from the value and the growth of Size apply to copied values too.
 */
#include "data/ZMPParameters.h"

#include "data/ZMPDataTypes.h"
#include "platform/db/Field.h"
#include <QFile>
#include <QIODevice>

namespace {

TFieldType FieldTypeOfValue(const Variant& v)
{
    switch (v.VarType()) {
    case TVarType::varBoolean: return ftBoolean;
    case TVarType::varInteger: return ftInteger;
    case TVarType::varInt64: return ftLargeint;
    case TVarType::varDouble: return ftFloat;
    case TVarType::varCurrency: return ftCurrency;
    case TVarType::varDate: return ftDateTime;
    case TVarType::varString: return ftWideString;
    case TVarType::varBytes: return ftBlob;
    default: return ftUnknown;
    }
}

// ftUnknown is included, so a parameter that is still untyped after being given Null gets the
// length -1.
bool SizeFollowsValue(TFieldType t)
{
    switch (t) {
    case ftUnknown: case ftString: case ftBytes: case ftVarBytes: case ftBlob: case ftMemo:
    case ftFixedChar: case ftWideString: case ftFixedWideChar: case ftWideMemo:
        return true;
    default:
        return false;
    }
}

// These are not exact inverses: ptUnknown becomes pdInput here, while pdUnknown becomes ptUnknown
// in ParamTypeOf.
TUniParameterDirection DirectionOf(TParamType t)
{
    switch (t) {
    case ptInput: return pdInput;
    case ptOutput: return pdOutput;
    case ptInputOutput: return pdInputOutput;
    case ptResult: return pdReturnValue;
    default: return pdInput;
    }
}

TParamType ParamTypeOf(TUniParameterDirection d)
{
    switch (d) {
    case pdInput: return ptInput;
    case pdOutput: return ptOutput;
    case pdInputOutput: return ptInputOutput;
    case pdReturnValue: return ptResult;
    default: return ptUnknown;
    }
}

} // namespace

void TCustomParameter::SetValue(const Variant& value)
{
    if (value.IsNullOrEmpty()) {
        FValue = Variant::Null();
    } else {
        if (FDataType == ftUnknown)
            FDataType = FieldTypeOfValue(value);
        // Text given to a blob parameter is stored as its UTF-8 bytes, so Size below counts bytes:
        // "é" gives 2.
        if (FDataType == ftBlob && value.IsString())
            FValue = Variant(value.Get<QString>()->toUtf8());
        else
            FValue = value;
    }
    if (SizeFollowsValue(FDataType)) {
        // The length is -1 for Null or empty text, the byte count for bytes, the UTF-16 unit count
        // for text, and 24 for any other value.
        int len;
        if (FValue.IsNull())
            len = -1;
        else if (const QByteArray* b = FValue.Get<QByteArray>())
            len = int(b->size());
        else if (const QString* s = FValue.Get<QString>())
            len = s->isEmpty() ? -1 : int(s->size());
        else
            len = 24;
        // A Size of 10 stays 10 for text of 4 and becomes 12 for text of 12. A Size of 0 takes
        // even -1, and a negative Size is replaced by any longer length.
        if (FSize == 0 || FSize < len)
            FSize = len;
    }
}

void TCustomParameter::LoadFromFile(const QString& fileName, TFieldType dataType)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    LoadFromStream(file, dataType);
}

void TCustomParameter::LoadFromStream(QIODevice& stream, TFieldType dataType)
{
    FDataType = dataType;
    // A sequential device cannot seek, so it is read from where it stands.
    if (!stream.isSequential())
        stream.seek(0);
    const QByteArray bytes = stream.readAll();
    switch (dataType) {
    case ftString: case ftMemo: case ftFixedChar:
        SetValue(Variant(QString::fromLocal8Bit(bytes)));
        break;
    case ftWideString: case ftFixedWideChar: case ftWideMemo:
        // The bytes are read as UTF-16 units in host order; an odd trailing byte is dropped, so 7
        // bytes give 3 characters.
        SetValue(Variant(QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2)));
        break;
    default:
        SetValue(Variant(bytes));
        break;
    }
}

void TCustomParameter::AssignParameter(const TCustomParameter& source)
{
    FName = source.FName;
    FDataType = source.FDataType;
    FDirection = source.FDirection;
    FNumericScale = source.FNumericScale;
    FPrecision = source.FPrecision;
    FSize = source.FSize;
    SetValue(source.FValue);
}

void TCustomParameter::AssignParam(const TParam& source)
{
    FName = source.Name;
    FDataType = source.DataType;
    FDirection = DirectionOf(source.ParamType);
    FNumericScale = uint8_t(source.NumericScale);
    FPrecision = uint8_t(source.Precision);
    FSize = source.Size;
    SetValue(source.Value);
}

void TCustomParameter::AssignToParam(TParam& dest) const
{
    dest.Name = FName;
    dest.ParamType = ParamTypeOf(FDirection);
    dest.DataType = FDataType;
    dest.Size = FSize;
    dest.Precision = FPrecision;
    dest.NumericScale = FNumericScale;
    dest.Value = FValue;
}

void TCustomParameter::AssignToField(TField& dest) const
{
    dest.SetValue(FValue);
}

void TUniParameters::Refresh()
{
    // Only an owner that implements the refresh interface is asked; with no owner, or another kind
    // of dataset, nothing happens.
    if (auto* r = dynamic_cast<IUniRefreshableParameters*>(Owner()))
        r->RefreshParameters();
}
