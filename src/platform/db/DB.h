#pragma once
// Shared vocabulary of the dataset engine: field types, dataset states, update kinds, option
// flags, bookmarks, parameters of provider statements and the update error.
// See DataSet.h for the model.
#include "platform/core/Exception.h"
#include "platform/core/Variant.h"
#include <QString>
#include <QStringList>
#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

class TDataSet;
class TField;
class TClientDataSet;
class TDataSource;
class TDataLink;
class TDataSetProvider;

// Field types. The names are those the data modules and the wire protocol use.
enum TFieldType : uint8_t {
    ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD,
    ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic,
    ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar, ftWideString,
    ftLargeint, ftADT, ftArray, ftReference, ftDataSet, ftOraBlob, ftOraClob, ftVariant,
    ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd, ftFixedWideChar, ftWideMemo,
    ftOraTimeStamp, ftOraInterval, ftLongWord, ftShortint, ftByte, ftExtended, ftConnection,
    ftParams, ftStream, ftTimeStampOffset, ftObject, ftSingle
};

// The type's name as the platform spells it ("ftString", "ftInteger", ...).
QString FieldTypeName(TFieldType t);
// Text, memo and GUID types.
bool IsStringFieldType(TFieldType t);
// Blob, memo and graphic types (values of any length).
bool IsBlobFieldType(TFieldType t);

enum TDataSetState : uint8_t {
    dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue,
    dsOldValue, dsCurValue, dsBlockRead, dsInternalCalc, dsOpening
};

enum TFieldKind : uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

// The state of a row in the change log.
enum TUpdateStatus : uint8_t { usUnmodified, usModified, usInserted, usDeleted };
// What a provider does with one changed row.
enum TUpdateKind : uint8_t { ukModify, ukInsert, ukDelete };

// Option sets are plain bit masks: Locate(..., loCaseInsensitive | loPartialKey); {} is empty.
enum TLocateOption : unsigned { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = unsigned;

enum TFilterOption : unsigned { foCaseInsensitive = 1, foNoPartialCompare = 2 };
using TFilterOptions = unsigned;

enum TProviderFlag : unsigned { pfInUpdate = 1, pfInWhere = 2, pfInKey = 4, pfHidden = 8 };
using TProviderFlags = unsigned;

enum TIndexOption : unsigned { ixPrimary = 1, ixUnique = 2, ixDescending = 4, ixCaseInsensitive = 8 };
using TIndexOptions = unsigned;

enum TDataAction : uint8_t { daFail, daAbort, daRetry };
// What a reconcile-error handler decides for a row that the provider could not apply.
enum TReconcileAction : uint8_t { raSkip, raAbort, raMerge, raCorrect, raCancel, raRefresh };

// A row of a dataset that can be found again while that row exists (in any cursor over the
// same rows). An invalid bookmark has Id -1.
struct TBookmark {
    int64_t Id = -1;
    bool IsValid() const { return Id >= 0; }
    bool operator==(const TBookmark&) const = default;
};

// One field of a sort order (engine level; the data layer's sort descriptors map onto it).
struct TSortField {
    QString FieldName;
    bool Descending = false;
};

// Parameters of a statement the provider hands to its source dataset.
enum TParamType : uint8_t { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

struct TParam {
    QString Name;
    TFieldType DataType = ftUnknown;
    TParamType ParamType = ptInput;
    int Size = 0;
    int Precision = 0;
    int NumericScale = 0;
    Variant Value = Variant::Null();
};

class TParams {
public:
    int Count() const { return int(FItems.size()); }
    bool IsEmpty() const { return FItems.empty(); }
    TParam& operator[](int i) { return FItems.at(size_t(i)); }
    const TParam& operator[](int i) const { return FItems.at(size_t(i)); }
    TParam& Add(const TParam& p) { FItems.push_back(p); return FItems.back(); }
    TParam& AddParam(const QString& name, TFieldType type, const Variant& value, TParamType dir = ptInput);
    void Clear() { FItems.clear(); }
    // By name without regard to case; nullptr when absent.
    TParam* FindParam(const QString& name);
    const TParam* FindParam(const QString& name) const;
    // As FindParam; raises EDatabaseError "Parameter '%s' not found" when absent.
    TParam& ParamByName(const QString& name);
    auto begin() { return FItems.begin(); }
    auto end() { return FItems.end(); }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<TParam> FItems;
};

// The error of one row that a provider could not apply. ErrorCode is the service's number
// (0 when the failure carries none); Context names the class of the original exception.
class EUpdateError : public EDatabaseError {
public:
    EUpdateError(const QString& message, const QString& context, int errorCode, int previousError,
                 std::exception_ptr original = nullptr)
        : EDatabaseError(message), FContext(context), FErrorCode(errorCode), FPreviousError(previousError),
          FOriginal(std::move(original)) {}
    QString ClassName() const override { return QStringLiteral("EUpdateError"); }
    const QString& Context() const { return FContext; }
    int ErrorCode() const { return FErrorCode; }
    int PreviousError() const { return FPreviousError; }
    const std::exception_ptr& OriginalException() const { return FOriginal; }

private:
    QString FContext;
    int FErrorCode = 0;
    int FPreviousError = 0;
    std::exception_ptr FOriginal;
};

// Raises EDatabaseError with the message; when a dataset is given and has a name, the message
// is prefixed "<name>: " as the platform's dataset errors are.
[[noreturn]] void DatabaseError(const QString& message, const TDataSet* component = nullptr);

// Event types. Every event is a std::function member set by the owner.
using TDataSetNotifyEvent = std::function<void(TDataSet* dataSet)>;
using TDataSetErrorEvent = std::function<void(TDataSet* dataSet, EDatabaseError& e, TDataAction& action)>;
using TFilterRecordEvent = std::function<void(TDataSet* dataSet, bool& accept)>;
using TFieldNotifyEvent = std::function<void(TField* sender)>;
using TFieldGetTextEvent = std::function<void(TField* sender, QString& text, bool displayText)>;
using TFieldSetTextEvent = std::function<void(TField* sender, const QString& text)>;
using TReconcileErrorEvent = std::function<void(TClientDataSet* dataSet, const EUpdateError& e,
                                                TUpdateKind updateKind, TReconcileAction& action)>;
