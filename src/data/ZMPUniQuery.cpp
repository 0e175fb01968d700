/*
 * Wraps a REST query or stored procedure as the embedded dataset of a client dataset, which reads
 * and resolves its rows through its own provider. The client's Parameters are pushed into the
 * embedded dataset before each fetch, refresh or execution. After each open or execution, a copy
 * is kept in LastOpenParameters and the output values are copied back. ReOpen and ReExecProc
 * compare against that copy to skip unneeded requests. The required-field names are read from the
 * embedded dataset during the fetch, and IsRequiredField and ValidateData rely on them.
 */
#include "data/ZMPUniQuery.h"
#include "platform/core/DateTime.h"
#include "platform/core/ZMPExceptions.h"

// ---------------------------------------------------------------- adapters

TCustomConnection* TZMPUniRESTQuery::GetDBConnection() { return Connection(); }

void TZMPUniRESTQuery::SetDBConnection(TCustomConnection* value)
{
    // dynamic_cast yields null for a null value as well as for any other connection type, so both
    // reach DatabaseError.
    auto* c = dynamic_cast<TZMPRESTConnection*>(value);
    if (!c) DatabaseError(QStringLiteral("Invalid connection for TZMPUniRESTQuery"));
    SetConnection(c);
}

// Reads the embedded dataset's own parameter, which holds the value the service returned;
// CopyOutputValues calls this for each output-type parameter.
Variant TZMPUniRESTQuery::GetDBParameterValue(const QString& name) { return Parameters().ParamByName(name)->Value(); }
void TZMPUniRESTQuery::InitDBParameters(const TUniParameters& value) { Parameters().Assign(value); }
void TZMPUniRESTQuery::SetSetOutputParamsValueMethod(TSetOutputParamsValueMethod method)
{
    TZMPCustomRESTDataSet::SetSetOutputParamsValueMethod(std::move(method));
}

TCustomConnection* TZMPUniRESTStoredProc::GetDBConnection() { return Connection(); }

void TZMPUniRESTStoredProc::SetDBConnection(TCustomConnection* value)
{
    auto* c = dynamic_cast<TZMPRESTConnection*>(value);
    if (!c) DatabaseError(QStringLiteral("Invalid connection for TZMPUniRESTStoredProc"));
    SetConnection(c);
}

Variant TZMPUniRESTStoredProc::GetDBParameterValue(const QString& name) { return Parameters().ParamByName(name)->Value(); }
void TZMPUniRESTStoredProc::InitDBParameters(const TUniParameters& value) { Parameters().Assign(value); }
void TZMPUniRESTStoredProc::SetSetOutputParamsValueMethod(TSetOutputParamsValueMethod method)
{
    TZMPCustomRESTDataSet::SetSetOutputParamsValueMethod(std::move(method));
}

// ---------------------------------------------------------------- TZMPUniCustomClientDataSet

TZMPUniCustomClientDataSet::TZMPUniCustomClientDataSet(std::unique_ptr<TZMPCustomRESTDataSet> embedded)
    : FEmbedded(dynamic_cast<IUniEmbeddedDataSet*>(embedded.get())), FDataSet(std::move(embedded))
{
    // FEmbedded is taken from embedded before FDataSet takes ownership, so both point to one
    // object; if this throws, the already constructed FDataSet destroys it.
    if (!FEmbedded) throw EArgumentError(QStringLiteral("The embedded dataset does not implement IUniEmbeddedDataSet"));
    FParameters.SetOwner(this);
    FLastOpenParameters.SetOwner(this);
    FDataSet->SetCommandTimeout(DefaultCommandTimeout);
    // Captures this, so the embedded dataset calls back into this client whenever it sets output
    // values.
    FEmbedded->SetSetOutputParamsValueMethod([this] { CopyOutputValues(); });
    FDataSetProvider.SetOptions(poPropogateChanges | poUseQuoteChar);
    FDataSetProvider.SetUpdateMode(upWhereKeyOnly);
    FDataSetProvider.SetDataSet(FDataSet.get());
    SetProvider(&FDataSetProvider);
}

TZMPUniCustomClientDataSet::~TZMPUniCustomClientDataSet()
{
    // Drops the callback capturing this, so the embedded dataset, destroyed later with FDataSet,
    // cannot call into a dead client.
    FEmbedded->SetSetOutputParamsValueMethod(nullptr);
}

void TZMPUniCustomClientDataSet::InternalFetch()
{
    // Parameters go in first, so the open below sends the current values.
    FEmbedded->InitDBParameters(FParameters);
    // The embedded dataset is opened here (one open request) so that its required fields can be
    // read before the provider closes it again.
    const bool wasActive = FDataSet->Active();
    // Only a dataset opened here is closed again; one the caller left open stays open.
    if (!wasActive) FDataSet->Open();
    try {
        TClientDataSet::InternalFetch();
        // Read while the embedded dataset is still open; InternalClose clears the list again.
        FEmbedded->FillRequiredFields(FRequiredFields);
        FRequiredFieldsLoaded = true;
    } catch (...) {
        // The error path closes the same way before rethrowing.
        if (!wasActive) FDataSet->Close();
        throw;
    }
    if (!wasActive) FDataSet->Close();
}

void TZMPUniCustomClientDataSet::InternalClose()
{
    TClientDataSet::InternalClose();
    // Prevents IsRequiredField from using the previous open's list after a close.
    FRequiredFields.clear();
    FRequiredFieldsLoaded = false;
}

void TZMPUniCustomClientDataSet::InternalRefresh()
{
    FEmbedded->InitDBParameters(FParameters);
    TClientDataSet::InternalRefresh();
}

void TZMPUniCustomClientDataSet::KeepOpenParameters()
{
    // Each parameter is copied field by field into a new entry, so later changes to Parameters
    // leave the snapshot unchanged.
    FLastOpenParameters.Clear();
    for (int i = 0; i < FParameters.Count(); ++i) {
        const TUniParameter* p = FParameters[i];
        TUniParameter* c = FLastOpenParameters.Add();
        c->SetName(p->Name());
        c->SetDataType(p->DataType());
        c->SetDirection(p->Direction());
        c->SetSize(p->Size());
        c->SetValue(p->Value());
    }
    // Runs after the snapshot, so LastOpenParameters keeps the values as sent, while output
    // parameters in Parameters get the returned values.
    CopyOutputValues();
}

void TZMPUniCustomClientDataSet::CopyOutputValues()
{
    for (int i = 0; i < FParameters.Count(); ++i) {
        TUniParameter* p = FParameters[i];
        // Input parameters are left untouched.
        if (p->Direction() == pdOutput || p->Direction() == pdInputOutput || p->Direction() == pdReturnValue)
            p->SetValue(FEmbedded->GetDBParameterValue(p->Name()));
    }
}

void TZMPUniCustomClientDataSet::DoAfterOpen()
{
    TZMPCustomUniDataSetClientDataSet::DoAfterOpen();
    KeepOpenParameters();
}

void TZMPUniCustomClientDataSet::DoBeforePost()
{
    // Only new rows get the defaults, and read-only fields are skipped.
    if (State() == dsInsert) {
        if (TField* f = FindField(QStringLiteral("CREATION_DATE")); f && !f->ReadOnly()) f->SetAsDateTime(Now());
        if (TField* f = FindField(QStringLiteral("CREATED_BY")); f && !f->ReadOnly()) f->SetAsString(QStringLiteral("Unknow"));
    }
    TZMPCustomUniDataSetClientDataSet::DoBeforePost();
}

void TZMPUniCustomClientDataSet::DoAfterDelete()
{
    // Active by default; the handler receives dsEdit before the base class's after-delete
    // handling.
    if (FZMPOnAfterDeleteStateChangeActive && ZMPOnAfterDeleteStateChange) ZMPOnAfterDeleteStateChange(this, dsEdit);
    TZMPCustomUniDataSetClientDataSet::DoAfterDelete();
}

void TZMPUniCustomClientDataSet::PSSetParams(const TParams& params)
{
    // An empty list neither replaces the parameters nor closes; PSReset runs in both cases.
    if (!params.IsEmpty()) {
        FParameters.AssignParams(params);
        Close();
    }
    PSReset();
}

void TZMPUniCustomClientDataSet::RefreshParameters()
{
    // The RefreshParameters of both REST adapters above does nothing, so for them only the re-read
    // from PSGetParams has an effect.
    if (auto* r = dynamic_cast<IUniRefreshableParameters*>(FDataSet.get())) r->RefreshParameters();
    FParameters.AssignParams(FDataSet->PSGetParams());
}

bool TZMPUniCustomClientDataSet::SameParameters(const TUniParameters& a, const TUniParameters& b)
{
    try {
        if (a.Count() != b.Count()) return false;
        for (int i = 0; i < a.Count(); ++i) {
            // QString comparison is case-sensitive, and entries are matched by index, so the same
            // parameters in another order count as different.
            if (a[i]->Name() != b[i]->Name()) return false;
            const Variant& x = a[i]->Value();
            const Variant& y = b[i]->Value();
            // Example: Null against 5 gives false here; two Null values pass, and their values are
            // not compared.
            if (x.IsEmpty() != y.IsEmpty()) return false;
            if (!x.IsEmpty() && !(x == y)) return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool TZMPUniCustomClientDataSet::ReOpen(const QStringList& paramNames, const TVariantArray& paramValues, bool forcedReopen)
{
    // With no names, or an empty first name, nothing is assigned and only the comparison below
    // decides; values beyond the names' count are ignored.
    if (!paramNames.isEmpty() && !paramNames.first().isEmpty()) {
        if (paramValues.size() < size_t(paramNames.size()))
            throw EArgumentError(QStringLiteral("ReOpen needs one value for each of its %1 parameters").arg(paramNames.size()));
        for (int i = 0; i < paramNames.size(); ++i) FParameters.ParamByName(paramNames[i])->SetValue(paramValues[size_t(i)]);
    }
    // An inactive dataset always opens, whatever the parameters.
    if (!forcedReopen && Active() && SameParameters(FLastOpenParameters, FParameters)) return false;
    Close();
    Open();
    return true;
}

bool TZMPUniCustomClientDataSet::IsRequiredField(const TField* field)
{
    if (!field) return false;
    if (field->Required()) return true;
    // A lookup field is required when the field named by its KeyFields is.
    if (field->Lookup()) return IsRequiredField(field->KeyFields());
    // Example: "NAME" in the loaded required list and "name" in UnrequiredFieldsDef gives false,
    // since the exclusion ignores case.
    return FRequiredFieldsLoaded && FRequiredFields.contains(field->FieldName(), Qt::CaseSensitive) &&
           !FUnrequiredFieldsDef.contains(field->FieldName(), Qt::CaseInsensitive);
}

bool TZMPUniCustomClientDataSet::IsRequiredField(const QString& fieldName)
{
    TField* f = FindField(fieldName);
    return f ? IsRequiredField(f) : false;
}

void TZMPUniCustomClientDataSet::ValidateData()
{
    if (!Active()) return;
    // Posts a pending edit so the clone below sees it; a failing Post stops the check.
    if (State() == dsEdit || State() == dsInsert) Post();
    TClientDataSet rows;
    // The clone walks the shared rows without moving this dataset's current record.
    rows.CloneCursor(this, true);
    for (rows.First(); !rows.Eof(); rows.Next()) {
        const TUpdateStatus st = rows.UpdateStatus();
        // Unchanged and deleted rows are skipped.
        if (st != usInserted && st != usModified) continue;
        for (const auto& f : Fields()) {
            TField* value = rows.FindField(f->FieldName());
            if (!value) continue;
            const Variant v = value->Value();
            // Example: Null or "" counts as missing, but " " does not.
            const bool missing = v.IsNullOrEmpty() || (v.IsString() && v.AsString().isEmpty());
            // The first required field missing a value in field order raises, and the validation
            // event is not reached for that row.
            if (missing && IsRequiredField(f->FieldName()))
                throw EZMPApplicationError(QStringLiteral("TZMPUniCustomClientDataSet"), QStringLiteral("ValidateData"), 100001,
                                           Variant(f->DisplayLabel()));
        }
        if (FValidateDataEvent) FValidateDataEvent(this, &rows);
    }
}

// ---------------------------------------------------------------- query and procedure

TZMPUniQueryDataSet::TZMPUniQueryDataSet() : TZMPUniCustomClientDataSet(std::make_unique<TZMPUniRESTQuery>()) {}

QStringList TZMPUniQueryDataSet::SQL() const { return Query()->SQL(); }

void TZMPUniQueryDataSet::SetSQL(const QStringList& lines)
{
    Close();
    Query()->SetSQL(lines);
    // The old statement's parameters no longer apply; EditSQL keeps them.
    Parameters().Clear();
}

void TZMPUniQueryDataSet::EditSQL(const QStringList& lines)
{
    Close();
    Query()->SetSQL(lines);
}

int TZMPUniQueryDataSet::ExecSQL()
{
    FEmbedded->InitDBParameters(Parameters());
    const int rows = Query()->ExecuteSQL();
    // Skipped when ExecuteSQL raises, so the snapshot still reflects the last successful run.
    KeepOpenParameters();
    return rows;
}

TZMPUniStoredProcDataSet::TZMPUniStoredProcDataSet() : TZMPUniCustomClientDataSet(std::make_unique<TZMPUniRESTStoredProc>()) {}

QString TZMPUniStoredProcDataSet::ProcedureName() const { return Proc()->ProcedureName(); }

void TZMPUniStoredProcDataSet::SetProcedureName(const QString& name)
{
    Close();
    Proc()->SetProcedureName(name);
    Parameters().Clear();
}

void TZMPUniStoredProcDataSet::ExecProc()
{
    FEmbedded->InitDBParameters(Parameters());
    Proc()->ExecuteProcedure();
    KeepOpenParameters();
}

bool TZMPUniStoredProcDataSet::ReExecProc(const QStringList& paramNames, const TVariantArray& paramValues, bool forcedReExecute)
{
    if (!paramNames.isEmpty() && !paramNames.first().isEmpty()) {
        if (paramValues.size() < size_t(paramNames.size()))
            throw EArgumentError(QStringLiteral("ReExecProc needs one value for each of its %1 parameters").arg(paramNames.size()));
        for (int i = 0; i < paramNames.size(); ++i) Parameters().ParamByName(paramNames[i])->SetValue(paramValues[size_t(i)]);
    }
    // No Active check, unlike ReOpen: with both lists empty, nothing runs unless forced.
    if (!forcedReExecute && SameParameters(LastOpenParameters(), Parameters())) return false;
    ExecProc();
    return true;
}
