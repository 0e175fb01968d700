// The connection: requests through the transport, errors of the service, and transactions as a
// queue sent by CommitTrans.
#include "data/ZMPRESTConnection.h"
#include "data/ZMPRESTDataSet.h"
#include "platform/core/ZMPExceptions.h"
#include "wire_transport_support.h"

#include <gtest/gtest.h>

namespace {

const QByteArray OneResult = R"({"results":[{"rowCount":1}]})";

// Each test gets a recording transport behind a connection with a fixed base URL. Answers are
// pushed before a call, and the requests sent are recorded for inspection.
struct ConnectionFixture : testing::Test {
    std::shared_ptr<TRecordingTransport> transport = std::make_shared<TRecordingTransport>();
    TZMPUniConnection connection;

    ConnectionFixture()
    {
        connection.SetURL("https://api.test");
        connection.SetRESTConnection(transport);
    }

    std::unique_ptr<TZMPRESTQuery> Query(const QString& sql)
    {
        auto q = std::make_unique<TZMPRESTQuery>();
        q->SetConnection(&connection);
        q->SetSQL(sql);
        return q;
    }

    rapidjson::Document Request(size_t i) const { return ParseJson(transport->Requests.at(i).Body); }
};

} // namespace

// Each endpoint is the base URL followed by its /v1/sql path, and the default command timeout is
// 30.
TEST_F(ConnectionFixture, AddressesAreTheBaseFollowedByThePath)
{
    EXPECT_EQ(connection.OpenQueryURL(), "https://api.test/v1/sql/openquery");
    EXPECT_EQ(connection.ExecuteQueryURL(), "https://api.test/v1/sql/executequery");
    EXPECT_EQ(connection.OpenStoredProcURL(), "https://api.test/v1/sql/openstoredproc");
    EXPECT_EQ(connection.ExecuteStoredProcURL(), "https://api.test/v1/sql/executestoredproc");
    EXPECT_EQ(connection.ExecuteCommandsURL(), "https://api.test/v1/sql/executecommands");
    EXPECT_EQ(connection.CommandTimeout(), 30);
}

TEST_F(ConnectionFixture, WithoutTransportEveryRequestIsRefused)
{
    // With the transport cleared, opening, executing and batch execution all throw an Exception
    // with the same message, trailing space included.
    connection.SetRESTConnection(nullptr);
    TRestParameters params;
    TRemoteFields fields;
    TRows rows;
    TTransCommands commands;
    auto expectRefused = [](const std::function<void()>& f) {
        try {
            f();
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "No REST client connection ");
        }
    };
    expectRefused([&] { connection.OpenDataSet(ctText, "select 1", params, fields, rows, 30); });
    expectRefused([&] { connection.ExecuteCommand(ctText, "delete from T", params, 30); });
    expectRefused([&] { connection.ExecuteCommands(commands); });
}

TEST_F(ConnectionFixture, ATransportObjectThatIsDestroyedIsForgotten)
{
    auto* owned = new TRecordingTransport;
    // A no-op deleter hands over an object the test deletes itself. The connection must then
    // report no transport, and a later ExecSQL must throw rather than use the freed object.
    connection.SetRESTConnection(std::shared_ptr<IRESTConnection>(owned, [](IRESTConnection*) {}));
    delete owned;
    EXPECT_EQ(connection.RESTConnection(), nullptr);
    auto q = Query("delete from T");
    EXPECT_THROW(q->ExecSQL(), Exception);
}

// Outside a transaction, ExecSQL sends a one-command batch to executecommands at once. The :NR
// placeholder is rewritten to @NR, and the service's row count of 0 is returned.
TEST_F(ConnectionFixture, ExecSQLOutsideATransactionReturnsTheServiceRowCount)
{
    transport->PushAnswer(R"({"results":[{"rowCount":0}]})");
    auto q = Query("delete from T where NR = :NR");
    q->Parameters().AddParam("NR", ftGuid, "{00000000-0000-0000-0000-000000000001}");
    EXPECT_EQ(q->ExecSQL(), 0);
    ASSERT_EQ(transport->Requests.size(), 1u);
    EXPECT_EQ(transport->Requests[0].Url, "https://api.test/v1/sql/executecommands");
    const rapidjson::Document d = Request(0);
    ASSERT_EQ(d.Size(), 1u);
    EXPECT_STREQ(d[0]["commandText"].GetString(), "delete from T where NR = @NR");
}

// Inside a transaction, each ExecSQL queues its command and reports 1 without sending. CommitTrans
// sends the queue as one batch in execution order, then empties it and ends the transaction.
TEST_F(ConnectionFixture, InsideATransactionExecutionsAreQueuedAndSentByCommit)
{
    auto q1 = Query("delete from A");
    auto q2 = Query("delete from B");
    connection.BeginTrans();
    connection.BeginTrans();   // no nesting: still one transaction
    EXPECT_EQ(q1->ExecSQL(), 1);
    EXPECT_EQ(q2->ExecSQL(), 1);
    EXPECT_TRUE(transport->Requests.empty());
    EXPECT_EQ(connection.TransCommands().size(), 2u);

    transport->PushAnswer(R"({"results":[{"rowCount":0},{"rowCount":0}]})");
    connection.CommitTrans();
    EXPECT_FALSE(connection.InTransaction());
    EXPECT_TRUE(connection.TransCommands().empty());
    ASSERT_EQ(transport->Requests.size(), 1u);
    const rapidjson::Document d = Request(0);
    ASSERT_EQ(d.Size(), 2u);
    EXPECT_STREQ(d[0]["commandText"].GetString(), "delete from A");
    EXPECT_STREQ(d[1]["commandText"].GetString(), "delete from B");

    // The caller's own commit afterwards sends nothing.
    connection.CommitTrans();
    EXPECT_EQ(transport->Requests.size(), 1u);
}

// RollbackTrans discards queued commands without sending them, and a commit with an empty queue
// ends the transaction without any request.
TEST_F(ConnectionFixture, RollbackDropsTheQueueAndAnEmptyCommitSendsNothing)
{
    auto q = Query("delete from A");
    connection.BeginTrans();
    q->ExecSQL();
    connection.RollbackTrans();
    EXPECT_FALSE(connection.InTransaction());
    EXPECT_TRUE(connection.TransCommands().empty());
    connection.BeginTrans();
    connection.CommitTrans();
    EXPECT_FALSE(connection.InTransaction());
    EXPECT_TRUE(transport->Requests.empty());
}

// Only executions are queued: Open goes to openquery at once, and the transaction stays open.
TEST_F(ConnectionFixture, OpensInsideATransactionAreSentAtOnce)
{
    auto q = Query("select 1 as A");
    connection.BeginTrans();
    transport->PushAnswer(R"({"cols":[{"name":"A","type":11}],"rows":[[1]]})");
    q->Open();
    EXPECT_EQ(transport->Requests.size(), 1u);
    EXPECT_EQ(transport->Requests[0].Url, "https://api.test/v1/sql/openquery");
    EXPECT_TRUE(connection.InTransaction());
}

// A 409 answer whose body carries a non-zero number becomes EZMPSqlError with that number and
// message. The transaction is ended and the queue emptied even though the commit failed.
TEST_F(ConnectionFixture, RefusedCommitRaisesEZMPSqlErrorAndLeavesTheConnectionIdle)
{
    auto q = Query("delete from T_ADDRESSES");
    connection.BeginTrans();
    q->ExecSQL();
    transport->PushError(409, "Conflict", R"({"number":547,"message":"row in use"})");
    try {
        connection.CommitTrans();
        FAIL();
    } catch (const EZMPSqlError& e) {
        EXPECT_EQ(e.NativeError(), 547);
        EXPECT_EQ(e.Message(), "row in use");
    }
    EXPECT_FALSE(connection.InTransaction());
    EXPECT_TRUE(connection.TransCommands().empty());
    connection.RollbackTrans();   // what the save protocol does next: nothing left
    EXPECT_EQ(transport->Requests.size(), 1u);
}

// Every other failure stays EHTTResponseError with status and reason: a non-JSON body, number 0,
// an empty body, or a number under a status other than 409.
TEST_F(ConnectionFixture, HttpErrorsWithoutANumberPassAsTheHttpError)
{
    struct Case {
        int status;
        const char* text;
        QByteArray body;
    } cases[] = {
        {409, "Conflict", "<html><body>Conflict</body></html>"},
        {409, "Conflict", R"({"number":0,"message":"no number"})"},
        {404, "Not Found", ""},
        {502, "Bad Gateway", R"({"number":547,"message":"not a 409"})"},
    };
    for (const Case& c : cases) {
        transport->PushError(c.status, c.text, c.body);
        auto q = Query("delete from T");
        try {
            q->ExecSQL();
            ADD_FAILURE() << c.status;
        } catch (const EHTTResponseError& e) {
            EXPECT_EQ(e.StatusCode(), c.status);
            // The message joins the status and the reason with " : ", for example "404 : Not
            // Found".
            EXPECT_EQ(e.Message(), QStringLiteral("%1 : %2").arg(c.status).arg(c.text));
        }
    }
}

// ExecuteCommands returns the row count of the last result (2 here, not the sum 3), and -1 for an
// empty list without contacting the service.
TEST_F(ConnectionFixture, BatchReturnsTheLastRowCount)
{
    TTransCommands commands;
    for (const char* sql : {"update A set X = 1", "update B set X = 1", "update C set X = 1"}) {
        commands.push_back(std::make_unique<TTransCommand>());
        commands.back()->CommandText = sql;
    }
    transport->PushAnswer(R"({"results":[{"rowCount":1},{"rowCount":0},{"rowCount":2}]})");
    EXPECT_EQ(connection.ExecuteCommands(commands), 2);
    EXPECT_EQ(connection.ExecuteCommands({}), -1);   // nothing sent for an empty list
    EXPECT_EQ(transport->Requests.size(), 1u);
}

// ctStoredProcedure is sent as commandType 1. The answer lists @NUMBER before @RETURN_VALUE, yet
// each parameter ends with its own value, and the string output's size becomes the length of the
// returned text, 11.
TEST_F(ConnectionFixture, ExecuteCommandCopiesOutputValuesBackByPosition)
{
    TRestParameters params;
    params.AddParam("@RETURN_VALUE", ftInteger, Variant::Null())->SetDirection(pdReturnValue);
    params.AddParam("@NUMBER", ftWideString, Variant::Null())->SetDirection(pdOutput);
    transport->PushAnswer(R"({"results":[{"rowCount":-1,"outParams":[
        {"name":"@NUMBER","value":"F-2024-0001"},{"name":"@RETURN_VALUE","value":0}]}]})");
    EXPECT_EQ(connection.ExecuteCommand(ctStoredProcedure, "P_GET_NEXT_NUMBER", params, 30), -1);
    EXPECT_EQ(params[0]->Value(), Variant(0));
    EXPECT_EQ(params[1]->Value(), Variant("F-2024-0001"));
    EXPECT_EQ(params[1]->Size(), 11);
    const rapidjson::Document d = Request(0);
    EXPECT_EQ(d[0]["commandType"].GetInt(), 1);
    EXPECT_STREQ(d[0]["parameters"][1]["name"].GetString(), "@NUMBER");
}

// After a committed batch, output values reach the parameters of the stored procedure that queued
// the command, and its callback runs once. A command whose dataset was freed while queued is still
// sent as the second command of the batch.
TEST_F(ConnectionFixture, OutputValuesOfABatchReachTheDatasetThatQueuedTheCommand)
{
    TZMPRESTStoredProc proc;
    proc.SetConnection(&connection);
    proc.SetProcedureName("P_GET_NEXT_NUMBER");
    proc.Parameters().AddParam("@RETURN_VALUE", ftInteger, Variant::Null())->SetDirection(pdReturnValue);
    proc.Parameters().AddParam("@NUMBER", ftInteger, Variant::Null())->SetDirection(pdOutput);
    int callbacks = 0;
    // The check inside the callback shows it runs after the parameters have been filled.
    proc.SetSetOutputParamsValueMethod([&] {
        ++callbacks;
        EXPECT_EQ(proc.Parameters().ParamByName("@NUMBER")->Value(), Variant(42));
    });
    auto forgotten = std::make_unique<TZMPRESTStoredProc>();
    forgotten->SetConnection(&connection);
    forgotten->SetProcedureName("P_OTHER");
    forgotten->Parameters().AddParam("@X", ftInteger, 1);

    connection.BeginTrans();
    proc.ExecProc();
    forgotten->ExecProc();
    forgotten.reset();   // freed while its command waits: the command is still sent
    // Nothing has been sent yet, so the output is still null and the callback has not run.
    EXPECT_TRUE(proc.Parameters().ParamByName("@NUMBER")->Value().IsNull());
    EXPECT_EQ(callbacks, 0);

    transport->PushAnswer(R"({"results":[{"rowCount":1,"outParams":[{"name":"@NUMBER","value":42},
        {"name":"@RETURN_VALUE","value":0}]},{"rowCount":1,"outParams":[{"name":"@X","value":2}]}]})");
    connection.CommitTrans();
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(proc.Parameters().ParamByName("@NUMBER")->Value(), Variant(42));
    EXPECT_EQ(proc.Parameters().ParamByName("@RETURN_VALUE")->Value(), Variant(0));
    EXPECT_EQ(Request(0).Size(), 2u);
}

// A GUID parameter that cannot be converted throws EConvertError when the request is written.
// Outside a transaction that happens at once; inside one it happens at commit, where the
// transaction still ends and no request reaches the transport.
TEST_F(ConnectionFixture, AnUnwritableParameterFailsBeforeAnythingIsSent)
{
    auto q = Query("delete from T where NR = :NR");
    q->Parameters().AddParam("NR", ftGuid, "not a guid");
    EXPECT_THROW(q->ExecSQL(), EConvertError);
    connection.BeginTrans();
    q->ExecSQL();   // queued: the request is written by the commit
    EXPECT_THROW(connection.CommitTrans(), EConvertError);
    EXPECT_FALSE(connection.InTransaction());
    EXPECT_TRUE(transport->Requests.empty());
}

// Open and Close only switch the connected state and fire the before and after events; the second
// Open does nothing while already connected. The after handlers check that the state has already
// switched.
TEST_F(ConnectionFixture, ConnectAndDisconnectRunTheirEventsAndSendNothing)
{
    std::vector<std::string> events;
    connection.BeforeConnect = [&](TCustomConnection*) { events.push_back("before connect"); };
    connection.AfterConnect = [&](TCustomConnection* c) { events.push_back(c->Connected() ? "connected" : "?"); };
    connection.BeforeDisconnect = [&](TCustomConnection*) { events.push_back("before disconnect"); };
    connection.AfterDisconnect = [&](TCustomConnection* c) { events.push_back(c->Connected() ? "?" : "disconnected"); };
    connection.Open();
    connection.Open();
    connection.Close();
    EXPECT_EQ(events, (std::vector<std::string>{"before connect", "connected", "before disconnect", "disconnected"}));
    EXPECT_TRUE(transport->Requests.empty());
}
