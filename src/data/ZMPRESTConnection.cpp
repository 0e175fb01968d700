/*
 * Implements transport handling, posting with translation of refused commands, and transactions.
 * Open requests are always sent at once. ExecuteDataSet sends one command at once outside a
 * transaction, and queues a copy of it inside one. CommitTrans then sends the whole queue as a
 * single batch through ExecuteCommands. The batch's output values flow back to each queuing
 * dataset through a weak reference, so a dataset destroyed in the meantime is skipped.
 */
#include "data/ZMPRESTConnection.h"

#include "data/ZMPRESTDataSet.h"
#include <QObject>

void TTransCommand::SetDataSet(TZMPCustomRESTDataSet* value)
{
    // The dataset is held through its life token, so a dataset destroyed while its command waits
    // reads as nullptr.
    FDataSet.Set(value);
}

void TCustomConnection::SetConnected(bool value)
{
    // Setting the current state again runs no event and no step.
    if (value == GetConnected())
        return;
    if (value) {
        if (BeforeConnect)
            BeforeConnect(this);
        DoConnect();
        if (AfterConnect)
            AfterConnect(this);
    } else {
        if (BeforeDisconnect)
            BeforeDisconnect(this);
        DoDisconnect();
        if (AfterDisconnect)
            AfterDisconnect(this);
    }
}

TZMPCustomRESTConnection::~TZMPCustomRESTConnection()
{
    QObject::disconnect(FTransportDestroyed);
}

void TZMPCustomRESTConnection::ForgetTransport()
{
    // Runs from the transport's destroyed signal, so that Transport raises afterwards instead of
    // reaching a destroyed object.
    QObject::disconnect(FTransportDestroyed);
    FTransportDestroyed = {};
    FRESTConnection.reset();
}

void TZMPCustomRESTConnection::SetRESTConnection(std::shared_ptr<IRESTConnection> value)
{
    // The link to the previous transport's destroyed signal is cut first, so that transport's
    // later destruction cannot clear the new one.
    QObject::disconnect(FTransportDestroyed);
    FTransportDestroyed = {};
    FRESTConnection = std::move(value);
    // Only a transport that is also a QObject is watched for destruction.
    if (auto* component = dynamic_cast<QObject*>(FRESTConnection.get()))
        FTransportDestroyed = QObject::connect(component, &QObject::destroyed, [this]() { ForgetTransport(); });
}

IRESTConnection& TZMPCustomRESTConnection::Transport() const
{
    if (!FRESTConnection)
        throw Exception(QStringLiteral("No REST client connection "));
    return *FRESTConnection;
}

QByteArray TZMPCustomRESTConnection::PostRequest(const QString& url, const QByteArray& request) const
{
    // Keep the transport alive for the whole call, even if it is replaced meanwhile.
    const std::shared_ptr<IRESTConnection> transport = FRESTConnection;
    try {
        return transport->Post(url, request);
    } catch (const EHTTResponseError& e) {
        // Only a 409 is handed to the body parser; whatever that parser does not raise falls
        // through, and the original HTTP error is rethrown.
        if (e.StatusCode() == 409)
            RaiseSqlErrorFromBody(e.Body());
        throw;
    }
}

void TZMPCustomRESTConnection::BeginTrans()
{
    FInTransaction = true;
}

void TZMPCustomRESTConnection::CommitTrans()
{
    // The destructor runs on normal return and on exception alike, so the transaction ends after
    // every commit attempt.
    struct TCleanUp {
        TZMPCustomRESTConnection* c;
        ~TCleanUp()
        {
            c->FTransCommands.clear();
            c->FInTransaction = false;
        }
    };
    // The queue is taken out first, so that nothing queued while it is sent joins it.
    TTransCommands queue = std::move(FTransCommands);
    FTransCommands.clear();
    TCleanUp cleanUp{this};
    ExecuteCommands(queue);
}

void TZMPCustomRESTConnection::RollbackTrans()
{
    FTransCommands.clear();
    FInTransaction = false;
}

void TZMPCustomRESTConnection::OpenDataSet(TCommandType commandType, const QString& commandText,
                                           TRestParameters& parameters, TRemoteFields& remoteFields, TRows& rows,
                                           int commandTimeout)
{
    // Raises before any request is built when there is no transport.
    Transport();
    const bool isSql = commandType == ctText;
    const QByteArray request = WriteOpenRequest(commandType, commandText, parameters, commandTimeout, FCommandTimeout);
    const QByteArray answer = PostRequest(isSql ? OpenQueryURL() : OpenStoredProcURL(), request);
    ReadOpenAnswer(answer, remoteFields, rows, parameters, isSql);
}

int TZMPCustomRESTConnection::ExecuteDataSet(TZMPCustomRESTDataSet* dataSet)
{
    // Outside a transaction the dataset's own parameters are passed, so output values come
    // straight back into them.
    if (!FInTransaction)
        return ExecuteCommand(dataSet->CommandType(), dataSet->CommandText(), dataSet->Parameters(),
                              dataSet->CommandTimeout());
    auto command = std::make_unique<TTransCommand>();
    command->CommandType = dataSet->CommandType();
    command->CommandText = dataSet->CommandText();
    command->CommandTimeout = dataSet->CommandTimeout();
    // The command holds a copy of the parameters, so values the dataset changes after this call
    // are not sent.
    command->SetParameters(dataSet->Parameters());
    command->SetDataSet(dataSet);
    FTransCommands.push_back(std::move(command));
    return 1;
}

int TZMPCustomRESTConnection::ExecuteCommand(TCommandType commandType, const QString& commandText,
                                             TRestParameters& parameters, int commandTimeout)
{
    TTransCommands list;
    auto command = std::make_unique<TTransCommand>();
    command->CommandType = commandType;
    command->CommandText = commandText;
    command->CommandTimeout = commandTimeout;
    command->SetParameters(parameters);
    TTransCommand* sent = command.get();
    list.push_back(std::move(command));
    const int result = ExecuteCommands(list);
    const TRestParameters& back = sent->Parameters();
    // Values are copied back by position, over the shorter of the two lists.
    for (int i = 0; i < back.Count() && i < parameters.Count(); ++i)
        parameters[i]->SetValue(back[i]->Value());
    return result;
}

int TZMPCustomRESTConnection::ExecuteCommands(const TTransCommands& commands)
{
    Transport();
    if (commands.empty())
        return -1;
    std::vector<TRestCommandRequest> requests;
    std::vector<TRestCommandAnswer> answers;
    requests.reserve(commands.size());
    answers.reserve(commands.size());
    for (const auto& c : commands) {
        requests.push_back({c->CommandType, c->CommandText, &c->Parameters(), c->CommandTimeout});
        // Answers are written into each command's own parameter copy; text commands are flagged
        // apart from stored procedures.
        answers.push_back({&c->Parameters(), c->CommandType == ctText});
    }
    const QByteArray request = WriteExecuteRequest(requests, FCommandTimeout);
    const QByteArray answer = PostRequest(ExecuteCommandsURL(), request);
    int resultCount = 0;
    const int rowCount = ReadExecuteAnswer(answer, answers, &resultCount);

    // The output values of queued commands reach the datasets that queued them.
    for (int i = 0; i < resultCount && size_t(i) < commands.size(); ++i) {
        const TTransCommand& c = *commands[size_t(i)];
        TZMPCustomRESTDataSet* ds = c.DataSet();
        if (!ds)
            continue;
        TRestParameters& own = ds->Parameters();
        // Only parameters whose names appear in the command's copy are updated, matched without
        // regard to case.
        for (int p = 0; p < own.Count(); ++p)
            if (const TRestParameter* source = c.Parameters().FindParam(own[p]->Name()))
                own[p]->SetValue(source->Value());
        ds->SetOutputParamsValue();
        // The callback may have destroyed datasets of later commands: DataSet() tells.
    }
    return rowCount;
}
