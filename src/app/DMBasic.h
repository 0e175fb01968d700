#pragma once
// Base data modules.
//
// TDMBasic keeps one record state for a module (inactive, browse, edit, insert) from the state
// changes of its data sources and queries, so that a window shows one state for a record and
// all its detail lists, and runs the save steps (validate, apply, accept, refresh) as virtual
// template steps.
// TDMBasicData edits one record set opened by its key "NR" through qryData: current key,
// opening parameter, read-only switch, title, position and the save protocol that sends every
// change of the record and its details in one transaction request.
// TDMBasicTable is the base of the modules of simple code tables.
#include "data/ZMPDataTypes.h"
#include "platform/core/Variant.h"
#include "platform/core/ZMPCommon.h"
#include "platform/db/DataSet.h"
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TZMPUniQuery;
class TZMPCustomRESTConnection;

// Event with the module as Sender.
using TNotifyEvent = std::function<void(QObject* Sender)>;
// A parameterless method: the lookup-cache refresh a module runs after a save.
using TRefreshMethod = std::function<void()>;

class TDMBasic : public QObject {
    Q_OBJECT
public:
    explicit TDMBasic(QObject* Owner = nullptr);
    ~TDMBasic() override;

    // The module's record state; read-only from outside.
    TDataSetState State() const { return FState; }

    TNotifyEvent OnChangeState;
    // When set, every state notification this module receives is forwarded to it unchanged.
    TZMPStateChangeEvent DetailChangeDMState;

    void ValidateData();
    void RefreshData();
    void UpdateBatch();
    // DoCancelBatch, then State := browse and DoChangeState.
    void CancelBatch();
    // DoAcceptChanges, then State := browse and DoChangeState.
    void AcceptChanges();

    // The state hook every data source and query of the module reports to.
    void DataSourceStateChange(void* Sender, TDataSetState NewState);

    // For OnCalcFields handlers: a Null lookup field gets LookupQuery's Lookup of the field's
    // key values (the unfiltered lookup list, so that a cancelled entry still shows its text).
    static void FillLookupField(TField* Field, TDataSet* LookupQuery);

protected:
    virtual void DoValidateData() {}
    virtual void DoRefreshData() {}
    virtual void DoUpdateBatch() {}
    virtual void DoCancelBatch() {}
    virtual void DoAcceptChanges() {}
    virtual void DoChangeState();

    // Components of the module, in component order. Registering hooks the component's state
    // event to DataSourceStateChange; the hooks fall silent when the module is destroyed.
    void RegisterDataSource(TZMPDataSource* DataSource);
    void RegisterQuery(TZMPUniQuery* Query);

    void DataModuleCreate();
    void DataModuleDestroy();

private:
    TDataSetState FState = dsInactive;
    std::vector<TZMPDataSource*> FDataSources;
    std::vector<TZMPUniQuery*> FQueries;
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);   // the hooks call while it lives
    bool FDestroyed = false;
};

class TDMBasicData : public TDMBasic {
    Q_OBJECT
public:
    explicit TDMBasicData(QObject* Owner = nullptr);
    ~TDMBasicData() override;

    TZMPDataSource* dsData() const { return FdsData.get(); }
    TZMPUniQuery* qryData() const { return FqryData.get(); }

    const QString& TableName() const { return FTableName; }
    void SetTableName(const QString& Value) { FTableName = Value; }
    const TRefreshMethod& RefreshMethod() const { return FRefreshMethod; }
    void SetRefreshMethod(TRefreshMethod Value) { FRefreshMethod = std::move(Value); }

    // "NR" of the current row (braced GUID text) or Null.
    const Variant& CurrentID() const { return FCurrentID; }
    void SetCurrentID(const Variant& Value);
    // The "NR" parameter of qryData: the key the module is opened on.
    Variant ParamCurrentID() const;
    void SetParamCurrentID(const Variant& Value);

    bool AutoRefresh() const { return FAutoRefresh; }
    void SetAutoRefresh(bool Value);
    bool Active() const { return FActive; }
    void SetActive(bool Value);
    bool DataReadOnly() const { return FDataReadOnly; }
    void SetDataReadOnly(bool Value);
    bool IsMasterDataSource() const;
    void SetIsMasterDataSource(bool Value);

    TCursorRecordPosition RecordPosition() const;
    QString CurrentTitle() const;
    const QString& FieldDescriptionName() const { return FFieldDescriptionName; }

    TNotifyEvent OnChangeTitle;
    TNotifyEvent OnChangeCurrentID;
    TNotifyEvent OnChangePosition;
    TNotifyEvent OnChangeDataReadOnly;
    TNotifyEvent OnValidateData;

    void OpenData() { SetActive(true); }
    void CloseData() { SetActive(false); }
    void ReOpenData(bool Force) { DoReOpenData(Force); }
    void InsertData();
    void EditData();
    void PostData();
    void DeleteData() { DoDeleteData(); }
    // Validates, then sends every change of the record and its details in one request.
    void SaveData();
    void NextData();
    void PriorData();
    void FirstData();
    int RecordCountData() const;
    bool EOFData() const;
    bool BOFData() const;
    bool IsEmptyData() const;
    TUpdateStatus UpdateStatus() const;
    bool LocateData(const QString& KeyFields, const TVariantArray& KeyValues, TLocateOptions Options = 0);
    TBookmark GetBookmark() const;
    void GotoBookmark(const TBookmark& CurrentRow);
    void FreeBookmark(TBookmark& CurrentRow);
    void DisableControls();
    void EnableControls();
    void DisableChangePosition() { FEnableChangePosition = false; }
    void EnableChangePosition() { FEnableChangePosition = true; }

    virtual void DeconnectOnChangeFields() {}
    virtual void ConnectOnChangeFields() {}
    // Runs RefreshMethod when assigned.
    virtual void RefreshLookupData();
    virtual void CloseOtherDetail() {}

protected:
    void DoValidateData() override;
    void DoRefreshData() override;
    void DoUpdateBatch() override;
    void DoCancelBatch() override;
    void DoAcceptChanges() override;

    virtual void DoOpenData();
    virtual void DoCloseData();
    virtual void DoReOpenData(bool Force);
    virtual void DoDeleteData();
    virtual void DoChangeCurrentID();
    virtual void UpdateDataReadOnly();
    virtual void DoChangeDataReadOnly() {}

    // The session's connection, whose transaction the save uses.
    TZMPCustomRESTConnection* Connection() const;

    void SetParamValue(const QString& Name, const Variant& Value);
    Variant GetParamValue(const QString& Name) const;
    void SetFieldValue(const QString& Name, const Variant& Value);
    Variant GetFieldValue(const QString& Name) const;
    void SetFieldValueAllRecords(const QString& Name, const Variant& Value);
    void SetFieldDescriptionName(const QString& Name);

    void qryDataAfterOpen(TDataSet* DataSet);
    void qryDataAfterClose(TDataSet* DataSet);
    void qryDataAfterCancel(TDataSet* DataSet);
    void qryDataAfterScroll(TDataSet* DataSet);
    void qryDataAfterRefresh(TDataSet* DataSet);
    void qryDataNewRecord(TDataSet* DataSet);

    void DataModuleCreate();

private:
    bool HasCurrentRow() const;
    // "NR" of the current row; Null without field "NR" or current row.
    Variant CurrentRowNR() const;
    void CurrentIDFromRow();
    void DescriptionFieldChange(TField* Sender);
    bool OwnsField(const TField* Field) const;
    void HookDescriptionField();
    void UnhookDescriptionField();
    void FireNotify(const TNotifyEvent& Event);

    std::unique_ptr<TZMPUniQuery> FqryData;
    std::unique_ptr<TZMPDataSource> FdsData;

    QString FTableName;
    TRefreshMethod FRefreshMethod;
    Variant FCurrentID = Variant::Null();
    QString FFieldDescriptionName;
    bool FAutoRefresh = true;
    bool FActive = false;
    bool FDataReadOnly = false;
    bool FEnableChangePosition = true;
    TFieldNotifyEvent FOriginalDescriptionFieldOnChangeEvent;
    TField* FHookedField = nullptr;   // the field whose OnChange is the title hook
};

// Base of the modules of simple code tables.
class TDMBasicTable : public TDMBasicData {
    Q_OBJECT
public:
    using TDMBasicData::TDMBasicData;
};
