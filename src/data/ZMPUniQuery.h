#pragma once
// The query and stored-procedure components of the data modules: client datasets over an
// embedded REST query or procedure call, read and resolved through their own provider.
#include "data/ZMPParameters.h"
#include "data/ZMPRESTDataSet.h"
#include "data/ZMPUniDataSet.h"
#include "platform/db/Provider.h"
#include <QString>
#include <QStringList>
#include <memory>

// The REST query as a client dataset embeds it.
class TZMPUniRESTQuery : public TZMPRESTQuery, public IUniRefreshableParameters, public IUniEmbeddedDataSet,
                         public IUniEmbeddedQuery {
public:
    QString ClassName() const override { return QStringLiteral("TZMPUniRESTQuery"); }
    TCustomConnection* GetDBConnection() override;
    // Only a TZMPRESTConnection (or a descendant): else "Invalid connection for TZMPUniRESTQuery".
    void SetDBConnection(TCustomConnection* value) override;
    Variant GetDBParameterValue(const QString& name) override;
    void InitDBParameters(const TUniParameters& value) override;
    void SetSetOutputParamsValueMethod(TSetOutputParamsValueMethod method) override;
    int GetDBCommandTimeout() override { return CommandTimeout(); }
    void SetDBCommandTimeout(int value) override { SetCommandTimeout(value); }
    void FillRequiredFields(QStringList& list) override { list = RequiredFields(); }
    QStringList GetSQL() override { return SQL(); }
    void SetSQL(const QStringList& value) override { TZMPRESTQuery::SetSQL(value); }
    int ExecuteSQL() override { return ExecSQL(); }
    void RefreshParameters() override {}
};

// The REST procedure call as a client dataset embeds it.
class TZMPUniRESTStoredProc : public TZMPRESTStoredProc, public IUniRefreshableParameters, public IUniEmbeddedDataSet,
                              public IUniEmbeddedStoredProc {
public:
    QString ClassName() const override { return QStringLiteral("TZMPUniRESTStoredProc"); }
    TCustomConnection* GetDBConnection() override;
    // Only a TZMPRESTConnection (or a descendant): else "Invalid connection for TZMPUniRESTStoredProc".
    void SetDBConnection(TCustomConnection* value) override;
    Variant GetDBParameterValue(const QString& name) override;
    void InitDBParameters(const TUniParameters& value) override;
    void SetSetOutputParamsValueMethod(TSetOutputParamsValueMethod method) override;
    int GetDBCommandTimeout() override { return CommandTimeout(); }
    void SetDBCommandTimeout(int value) override { SetCommandTimeout(value); }
    void FillRequiredFields(QStringList& list) override { list = RequiredFields(); }
    QString GetProcedureName() override { return ProcedureName(); }
    void SetProcedureName(const QString& value) override { TZMPRESTStoredProc::SetProcedureName(value); }
    void ExecuteProcedure() override { ExecProc(); }
    void RefreshParameters() override {}
};

// A client dataset over an embedded REST dataset (a query or a procedure call).
class TZMPUniCustomClientDataSet : public TZMPCustomUniDataSetClientDataSet, public IUniRefreshableParameters {
public:
    ~TZMPUniCustomClientDataSet() override;
    QString ClassName() const override { return QStringLiteral("TZMPUniCustomClientDataSet"); }

    TCustomConnection* Connection() const { return FEmbedded->GetDBConnection(); }
    void SetConnection(TCustomConnection* value) { FEmbedded->SetDBConnection(value); }
    int CommandTimeout() const { return FEmbedded->GetDBCommandTimeout(); }
    void SetCommandTimeout(int value) { FEmbedded->SetDBCommandTimeout(value); }

    TUniParameters& Parameters() { return FParameters; }
    const TUniParameters& Parameters() const { return FParameters; }
    void SetParameters(const TUniParameters& value) { FParameters.Assign(value); }
    TUniParameter* ParamByName(const QString& name) const { return FParameters.ParamByName(name); }
    // The parameters as they were at the last successful open or execution.
    TUniParameters& LastOpenParameters() { return FLastOpenParameters; }
    const QStringList& UnrequiredFieldsDef() const { return FUnrequiredFieldsDef; }
    void SetUnrequiredFieldsDef(const QStringList& v) { FUnrequiredFieldsDef = v; }

    // Assigns the named parameters, then closes and opens unless forcedReopen is false and the
    // parameters equal those of the last open; true when it reopened.
    bool ReOpen(const QStringList& paramNames, const TVariantArray& paramValues, bool forcedReopen = false);
    // Checks the inserted and modified rows: EZMPApplicationError 100001 with the label of the
    // first required field without value; then the validation event for each such row.
    void ValidateData();
    // Re-reads the parameter list from the embedded dataset.
    void RefreshParameters() override;

    bool IsRequiredField(const TField* field) override;
    bool IsRequiredField(const QString& fieldName) override;

    // The provider's per-row events.
    void SetBeforeUpdateRecord(TBeforeUpdateRecordEvent e) { FDataSetProvider.BeforeUpdateRecord = std::move(e); }
    void SetAfterUpdateRecord(TAfterUpdateRecordEvent e) { FDataSetProvider.AfterUpdateRecord = std::move(e); }
    TDataSetProvider& DataSetProvider() { return FDataSetProvider; }
    TZMPCustomRESTDataSet* EmbeddedDataSet() const { return FDataSet.get(); }

    // Called with this dataset and dsEdit after a delete (the module's record state turns to
    // changed), while ZMPOnAfterDeleteStateChangeActive.
    TZMPStateChangeEvent ZMPOnAfterDeleteStateChange;
    bool ZMPOnAfterDeleteStateChangeActive() const { return FZMPOnAfterDeleteStateChangeActive; }
    void SetZMPOnAfterDeleteStateChangeActive(bool v) { FZMPOnAfterDeleteStateChangeActive = v; }

    // Two parameter lists are equal with the same count and, at each index, equal names (with
    // regard to case) and equal values (two Nulls are equal). Any error counts as unequal.
    static bool SameParameters(const TUniParameters& a, const TUniParameters& b);

protected:
    // embedded must implement IUniEmbeddedDataSet.
    explicit TZMPUniCustomClientDataSet(std::unique_ptr<TZMPCustomRESTDataSet> embedded);
    void InternalFetch() override;
    bool HasRowSource() const override { return true; }
    void InternalClose() override;
    void InternalRefresh() override;
    void DoAfterOpen() override;
    void DoBeforePost() override;
    void DoAfterDelete() override;
    void PSSetParams(const TParams& params) override;
    // LastOpenParameters := Parameters (name, type, direction, size, value), then the output values.
    void KeepOpenParameters();
    void CopyOutputValues();

    IUniEmbeddedDataSet* FEmbedded;
    std::unique_ptr<TZMPCustomRESTDataSet> FDataSet;

private:
    TUniParameters FParameters;
    TUniParameters FLastOpenParameters;
    TDataSetProvider FDataSetProvider;
    QStringList FRequiredFields;
    bool FRequiredFieldsLoaded = false;
    QStringList FUnrequiredFieldsDef;
    bool FZMPOnAfterDeleteStateChangeActive = true;
};

class TZMPUniQueryDataSet : public TZMPUniCustomClientDataSet {
public:
    TZMPUniQueryDataSet();
    QString ClassName() const override { return QStringLiteral("TZMPUniQueryDataSet"); }
    QStringList SQL() const;
    // New lines: copied into the embedded query; Parameters are emptied.
    void SetSQL(const QStringList& lines);
    void SetSQL(const QString& text) { SetSQL(text.split(QLatin1Char('\n'))); }
    // The lines changed in place (as between BeginUpdate and EndUpdate): Parameters stay.
    void EditSQL(const QStringList& lines);
    // The service's row count, or 1 inside a transaction.
    int ExecSQL();

private:
    TZMPUniRESTQuery* Query() const { return static_cast<TZMPUniRESTQuery*>(FDataSet.get()); }
};

class TZMPUniQuery : public TZMPUniQueryDataSet {
public:
    QString ClassName() const override { return QStringLiteral("TZMPUniQuery"); }
};

class TZMPUniStoredProcDataSet : public TZMPUniCustomClientDataSet {
public:
    TZMPUniStoredProcDataSet();
    QString ClassName() const override { return QStringLiteral("TZMPUniStoredProcDataSet"); }
    QString ProcedureName() const;
    // Sets the embedded procedure's name; Parameters are emptied.
    void SetProcedureName(const QString& name);
    void ExecProc();
    // As ReOpen, with ExecProc in place of close and open.
    bool ReExecProc(const QStringList& paramNames, const TVariantArray& paramValues, bool forcedReExecute = false);

private:
    TZMPUniRESTStoredProc* Proc() const { return static_cast<TZMPUniRESTStoredProc*>(FDataSet.get()); }
};

class TZMPUniStoredProc : public TZMPUniStoredProcDataSet {
public:
    QString ClassName() const override { return QStringLiteral("TZMPUniStoredProc"); }
};
