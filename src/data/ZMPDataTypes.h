#pragma once
// The shared vocabulary of the data layer: sort orders, the events and interfaces through which
// the client datasets, their embedded REST datasets and the data modules talk to one another,
// and the data source that reports the state changes of its dataset.
#include "data/ZMPParameters.h"
#include "platform/db/DataLink.h"
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class TCustomConnection;

enum TDataSortMode : uint8_t { smAscending, smDescending };

struct TSortInfo {
    QString FieldName;
    TDataSortMode SortMode = smAscending;

    static TSortInfo GetSortInfo(const QString& fieldName) { return {fieldName, smAscending}; }
    static TSortInfo GetSortInfo(const QString& fieldName, TDataSortMode sortMode) { return {fieldName, sortMode}; }
    bool operator==(const TSortInfo&) const = default;
};
// Most significant first.
using TSortInfoArray = std::vector<TSortInfo>;

// Sender is the object that reports (a data source, a client dataset).
using TZMPStateChangeEvent = std::function<void(void* sender, TDataSetState newState)>;
// Called with a dataset positioned on the row to check.
using TZMPValidateDataEvent = std::function<void(void* sender, TDataSet* dataSet)>;
// Tells a client dataset that new output-parameter values have arrived in its REST dataset.
using TSetOutputParamsValueMethod = std::function<void()>;

class IRequiredField {
public:
    static constexpr const char* IID = "{A3E0C519-B1F4-40D6-AFEF-AB9230AB21D5}";
    virtual ~IRequiredField() = default;
    virtual bool IsRequiredField(const TField* field) = 0;
    virtual bool IsRequiredField(const QString& fieldName) = 0;
};

class IValidateData {
public:
    static constexpr const char* IID = "{1A27C2C1-BD50-4B9E-AE6C-0A8A40FE5614}";
    virtual ~IValidateData() = default;
    virtual void SetValidateDataEvent(TZMPValidateDataEvent validateEvent) = 0;
};

// The contract between a client dataset and the REST dataset it embeds.
class IUniEmbeddedDataSet {
public:
    static constexpr const char* IID = "{8FB2E0EF-6A8F-4017-B2DA-896D120FBA3C}";
    virtual ~IUniEmbeddedDataSet() = default;
    virtual TCustomConnection* GetDBConnection() = 0;
    virtual void SetDBConnection(TCustomConnection* value) = 0;
    virtual Variant GetDBParameterValue(const QString& name) = 0;
    virtual void InitDBParameters(const TUniParameters& value) = 0;
    virtual void SetSetOutputParamsValueMethod(TSetOutputParamsValueMethod method) = 0;
    virtual int GetDBCommandTimeout() = 0;
    virtual void SetDBCommandTimeout(int value) = 0;
    virtual void FillRequiredFields(QStringList& list) = 0;
};

class IUniEmbeddedQuery {
public:
    static constexpr const char* IID = "{CC1CF99C-108B-455A-ABF9-361F8F471220}";
    virtual ~IUniEmbeddedQuery() = default;
    virtual QStringList GetSQL() = 0;
    virtual void SetSQL(const QStringList& value) = 0;
    virtual int ExecuteSQL() = 0;
};

class IUniEmbeddedStoredProc {
public:
    static constexpr const char* IID = "{229206F1-8453-447F-B0F2-92A64F977FCA}";
    virtual ~IUniEmbeddedStoredProc() = default;
    virtual QString GetProcedureName() = 0;
    virtual void SetProcedureName(const QString& value) = 0;
    virtual void ExecuteProcedure() = 0;
};

class IUniRefreshableParameters {
public:
    static constexpr const char* IID = "{E52D0F6D-DB2A-409B-917C-5B3857411BF0}";
    virtual ~IUniRefreshableParameters() = default;
    virtual void RefreshParameters() = 0;
};

class TZMPDataSource;

// Asks its data source to compare the dataset's state with the one last reported.
class TZMPStateChangeDataLink : public TDataLink {
public:
    explicit TZMPStateChangeDataLink(TZMPDataSource* owner) : FOwner(owner) {}

protected:
    void ActiveChanged() override;
    void DataSetChanged() override;
    void EditingChanged() override;

private:
    TZMPDataSource* FOwner;
};

// A data source that reports each change of its dataset's state once.
class TZMPDataSource : public TDataSource {
public:
    TZMPDataSource();
    ~TZMPDataSource() override;

    TZMPStateChangeEvent ZMPOnStateChange;
    // While false, state changes are recorded but not reported.
    bool ZMPOnStateChangeActive() const { return FZMPOnStateChangeActive; }
    void SetZMPOnStateChangeActive(bool v) { FZMPOnStateChangeActive = v; }
    // A mark the base data modules read and set; the data source does nothing with it.
    bool MasterDataSource() const { return FMasterDataSource; }
    void SetMasterDataSource(bool v) { FMasterDataSource = v; }
    TDataSetState ZMPState() const { return FZMPState; }

private:
    friend class TZMPStateChangeDataLink;
    void CheckStateChange();

    TDataSetState FZMPState = dsInactive;
    std::unique_ptr<TZMPStateChangeDataLink> FStateChangeDataLink;
    bool FMasterDataSource = true;
    bool FZMPOnStateChangeActive = true;
};
