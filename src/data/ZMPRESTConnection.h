#pragma once
// The connection through which every dataset reaches the service: the API base address, the
// transport, the open requests and execute batches, and transactions as a queue of commands
// sent together by CommitTrans.
#include "data/RESTHttpTypes.h"
#include "data/RESTRows.h"
#include "data/RESTWire.h"
#include "data/ZMPParameters.h"
#include <QMetaObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TZMPCustomRESTDataSet;

// Lets others hold a pointer to an object that is forgotten when the object is destroyed.
class TLifeTracked {
public:
    std::weak_ptr<const void> LifeToken() const { return FLife; }

protected:
    TLifeTracked() = default;
    TLifeTracked(const TLifeTracked&) : TLifeTracked() {}
    TLifeTracked& operator=(const TLifeTracked&) { return *this; }

private:
    std::shared_ptr<const void> FLife = std::make_shared<int>(0);
};

// A pointer that reads as nullptr once its object is destroyed.
template <class T>
class TWeakRef {
public:
    TWeakRef() = default;
    TWeakRef(T* p) { Set(p); }
    void Set(T* p)
    {
        FPtr = p;
        FToken = p ? p->LifeToken() : std::weak_ptr<const void>();
    }
    T* Get() const { return FPtr && !FToken.expired() ? FPtr : nullptr; }

private:
    T* FPtr = nullptr;
    std::weak_ptr<const void> FToken;
};

// A database connection with connect and disconnect events.
class TCustomConnection : public TLifeTracked {
public:
    virtual ~TCustomConnection() = default;
    virtual QString ClassName() const { return QStringLiteral("TCustomConnection"); }

    bool Connected() const { return GetConnected(); }
    // Runs Before..., the connect or disconnect step, then After...
    void SetConnected(bool value);
    void Open() { SetConnected(true); }
    void Close() { SetConnected(false); }

    std::function<void(TCustomConnection* sender)> BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

protected:
    virtual void DoConnect() {}
    virtual void DoDisconnect() {}
    virtual bool GetConnected() const = 0;
};

// One queued execution.
class TTransCommand {
public:
    TCommandType CommandType = ctText;
    QString CommandText;
    int CommandTimeout = DefaultCommandTimeout;

    TRestParameters& Parameters() { return FParameters; }
    const TRestParameters& Parameters() const { return FParameters; }
    void SetParameters(const TRestParameters& value) { FParameters.Assign(value); }
    // The dataset that asked for the execution; nullptr once that dataset is destroyed.
    TZMPCustomRESTDataSet* DataSet() const { return FDataSet.Get(); }
    void SetDataSet(TZMPCustomRESTDataSet* value);

private:
    TRestParameters FParameters;
    TWeakRef<TZMPCustomRESTDataSet> FDataSet;
};

using TTransCommands = std::vector<std::unique_ptr<TTransCommand>>;

class TZMPCustomRESTConnection : public TCustomConnection {
public:
    TZMPCustomRESTConnection() = default;
    ~TZMPCustomRESTConnection() override;
    QString ClassName() const override { return QStringLiteral("TZMPCustomRESTConnection"); }

    const QString& URL() const { return FURL; }
    void SetURL(const QString& v) { FURL = v; }
    QString OpenQueryURL() const { return FURL + QStringLiteral("/v1/sql/openquery"); }
    QString ExecuteQueryURL() const { return FURL + QStringLiteral("/v1/sql/executequery"); }
    QString OpenStoredProcURL() const { return FURL + QStringLiteral("/v1/sql/openstoredproc"); }
    QString ExecuteStoredProcURL() const { return FURL + QStringLiteral("/v1/sql/executestoredproc"); }
    QString ExecuteCommandsURL() const { return FURL + QStringLiteral("/v1/sql/executecommands"); }

    // The transport, held with its reference count. A transport that is also a QObject is
    // forgotten when that object is destroyed (give it with a non-owning pointer when a Qt
    // parent owns it).
    const std::shared_ptr<IRESTConnection>& RESTConnection() const { return FRESTConnection; }
    void SetRESTConnection(std::shared_ptr<IRESTConnection> value);

    int CommandTimeout() const { return FCommandTimeout; }
    void SetCommandTimeout(int v) { FCommandTimeout = v; }
    bool InTransaction() const { return FInTransaction; }
    // The queued commands of the open transaction.
    const TTransCommands& TransCommands() const { return FTransCommands; }

    // Starts collecting; a second BeginTrans changes nothing (transactions do not nest).
    void BeginTrans();
    // Sends the queue as one batch, then empties it and ends the transaction, also when the
    // sending raised (the exception then passes on).
    void CommitTrans();
    // Drops the queue and ends the transaction; nothing is sent.
    void RollbackTrans();

    // Sends an open request at once (also inside a transaction) and fills the columns, rows
    // and output values. On any error nothing of the answer is stored.
    void OpenDataSet(TCommandType commandType, const QString& commandText, TRestParameters& parameters,
                     TRemoteFields& remoteFields, TRows& rows, int commandTimeout);
    // Outside a transaction executes the dataset's command and returns the service's row
    // count; inside one queues a copy of it and returns 1.
    int ExecuteDataSet(TZMPCustomRESTDataSet* dataSet);
    // Executes one command at once; its output values come back into parameters by position.
    int ExecuteCommand(TCommandType commandType, const QString& commandText, TRestParameters& parameters,
                       int commandTimeout);
    // Sends the commands as one batch and returns the "rowCount" of the last result that has
    // one, or -1 (also for an empty list, when nothing is sent).
    int ExecuteCommands(const TTransCommands& commands);

protected:
    void DoConnect() override { FConnected = true; }
    void DoDisconnect() override { FConnected = false; }
    bool GetConnected() const override { return FConnected; }

private:
    IRESTConnection& Transport() const;
    // Posts and turns a refused command (409 with a number) into EZMPSqlError.
    QByteArray PostRequest(const QString& url, const QByteArray& request) const;
    void ForgetTransport();

    std::shared_ptr<IRESTConnection> FRESTConnection;
    QMetaObject::Connection FTransportDestroyed;
    bool FInTransaction = false;
    TTransCommands FTransCommands;
    QString FURL;
    int FCommandTimeout = DefaultCommandTimeout;
    bool FConnected = false;
};

class TZMPRESTConnection : public TZMPCustomRESTConnection {
public:
    QString ClassName() const override { return QStringLiteral("TZMPRESTConnection"); }
};

class TZMPUniRESTConnection : public TZMPRESTConnection {
public:
    QString ClassName() const override { return QStringLiteral("TZMPUniRESTConnection"); }
};

class TZMPUniConnection : public TZMPUniRESTConnection {
public:
    QString ClassName() const override { return QStringLiteral("TZMPUniConnection"); }
};
