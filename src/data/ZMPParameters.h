#pragma once
// Parameters of the data components: TUniParameter(s) of the client datasets and
// TRestParameter(s) of the REST datasets and queued commands. Both share one value setter.
#include "platform/db/DB.h"
#include "platform/core/Variant.h"
#include <QString>
#include <memory>
#include <vector>

class QIODevice;
class TDataSet;
class TField;

// Sent as 0 to 4.
enum TUniParameterDirection : uint8_t { pdUnknown, pdInput, pdOutput, pdInputOutput, pdReturnValue };

// A file that cannot be opened.
KV_EXCEPTION_CLASS(EFOpenError, Exception)

// Name, type, direction, size and value of one parameter.
class TCustomParameter {
public:
    virtual ~TCustomParameter() = default;

    const QString& Name() const { return FName; }
    void SetName(const QString& v) { FName = v; }
    TFieldType DataType() const { return FDataType; }
    void SetDataType(TFieldType v) { FDataType = v; }
    TUniParameterDirection Direction() const { return FDirection; }
    void SetDirection(TUniParameterDirection v) { FDirection = v; }
    uint8_t NumericScale() const { return FNumericScale; }
    void SetNumericScale(uint8_t v) { FNumericScale = v; }
    uint8_t Precision() const { return FPrecision; }
    void SetPrecision(uint8_t v) { FPrecision = v; }
    int Size() const { return FSize; }
    void SetSize(int v) { FSize = v; }

    const Variant& Value() const { return FValue; }
    // Stores Null for an unassigned value; types an ftUnknown parameter from the value; stores
    // text given to an ftBlob parameter as its bytes; raises Size of text and byte types to the
    // value's length (Size only grows while it is positive).
    void SetValue(const Variant& value);

    // Reads the whole file (EFOpenError when it cannot be opened; the value is then unchanged).
    void LoadFromFile(const QString& fileName, TFieldType dataType);
    // Reads the whole device from its start: 8-bit text for ftString, ftMemo and ftFixedChar,
    // UTF-16 text for ftWideString, ftFixedWideChar and ftWideMemo, bytes for every other type.
    void LoadFromStream(QIODevice& stream, TFieldType dataType);

    // Copies name, type, direction, scale, precision, size, then the value through the setter.
    void AssignParameter(const TCustomParameter& source);
    // From a parameter of a provider statement (an unknown direction becomes pdInput).
    void AssignParam(const TParam& source);
    // To a parameter of a provider statement, and to a field (its value).
    void AssignToParam(TParam& dest) const;
    void AssignToField(TField& dest) const;

private:
    QString FName;
    TFieldType FDataType = ftUnknown;
    TUniParameterDirection FDirection = pdInput;
    uint8_t FNumericScale = 0;
    uint8_t FPrecision = 0;
    int FSize = 0;
    Variant FValue = Variant::Null();
};

// An owned, ordered collection of parameters. The owner (a dataset, or none) is named in the
// error of ParamByName.
template <class T>
class TParameterCollection {
public:
    explicit TParameterCollection(TDataSet* owner = nullptr) : FOwner(owner) {}
    TParameterCollection(const TParameterCollection& o) : FOwner(nullptr) { Assign(o); }
    TParameterCollection& operator=(const TParameterCollection& o)
    {
        if (this != &o)
            Assign(o);
        return *this;
    }
    virtual ~TParameterCollection() = default;

    TDataSet* Owner() const { return FOwner; }
    void SetOwner(TDataSet* owner) { FOwner = owner; }

    int Count() const { return int(FItems.size()); }
    T* Items(int index) const { return FItems.at(size_t(index)).get(); }
    T* operator[](int index) const { return Items(index); }
    T* Add() { return FItems.emplace_back(std::make_unique<T>()).get(); }
    T* AddParameter() { return Add(); }
    T* AddParam(const QString& name, TFieldType dataType, const Variant& value)
    {
        T* p = Add();
        p->SetName(name);
        p->SetDataType(dataType);
        p->SetDirection(pdInput);
        p->SetValue(value);
        return p;
    }
    void Delete(int index) { FItems.erase(FItems.begin() + index); }
    void Clear() { FItems.clear(); }
    // First parameter of that name without regard to case, or nullptr.
    T* FindParam(const QString& name) const
    {
        for (const auto& p : FItems)
            if (p->Name().compare(name, Qt::CaseInsensitive) == 0)
                return p.get();
        return nullptr;
    }
    // As FindParam; raises EDatabaseError "Parameter '%s' not found" in the owner's name.
    T* ParamByName(const QString& name) const
    {
        if (T* p = FindParam(name))
            return p;
        DatabaseError(QStringLiteral("Parameter '%1' not found").arg(name), FOwner);
    }
    // Copies every parameter of another collection (of either kind).
    template <class U>
    void Assign(const TParameterCollection<U>& source)
    {
        std::vector<std::unique_ptr<T>> items;
        items.reserve(size_t(source.Count()));
        for (int i = 0; i < source.Count(); ++i) {
            auto p = std::make_unique<T>();
            p->AssignParameter(*source.Items(i));
            items.push_back(std::move(p));
        }
        FItems = std::move(items);
    }
    // The platform's parameter list, and back.
    void AssignParams(const TParams& source)
    {
        std::vector<std::unique_ptr<T>> items;
        for (const TParam& sp : source) {
            auto p = std::make_unique<T>();
            p->AssignParam(sp);
            items.push_back(std::move(p));
        }
        FItems = std::move(items);
    }
    void AssignToParams(TParams& dest) const
    {
        dest.Clear();
        for (const auto& p : FItems) {
            TParam tp;
            p->AssignToParam(tp);
            dest.Add(tp);
        }
    }

private:
    TDataSet* FOwner;
    std::vector<std::unique_ptr<T>> FItems;
};

// Parameter of a client dataset (query or stored-procedure component).
class TUniParameter : public TCustomParameter {};

// Parameter of a REST dataset or of a queued command.
class TRestParameter : public TCustomParameter {
public:
    // The platform's parameter attributes; always empty.
    unsigned Attributes() const { return 0; }
};

class TRestParameters : public TParameterCollection<TRestParameter> {
public:
    using TParameterCollection::TParameterCollection;
};

class TUniParameters : public TParameterCollection<TUniParameter> {
public:
    using TParameterCollection::TParameterCollection;
    TUniParameters(const TUniParameters&) = default;
    TUniParameters& operator=(const TUniParameters&) = default;
    // When the owner re-reads its parameters (IUniRefreshableParameters), asks it to.
    void Refresh();
};
