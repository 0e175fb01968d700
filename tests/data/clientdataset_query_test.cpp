// The query and procedure components over the service: opening and reopening by parameters,
// required fields, audit columns, refresh, clones, sorting, filtering, and saving through the
// provider into one execute request.
#include "data/ZMPUniQuery.h"
#include "platform/core/ZMPExceptions.h"
#include "platform/db/DataLink.h"
#include "wire_transport_support.h"

#include <gtest/gtest.h>

namespace {

// The answer to openquery: six columns with NR as the key, and three rows. REMARK, CREATION_DATE
// and CREATED_BY are nullable, and a later test shows that only the columns without "nullable" are
// treated as required.
const QByteArray Mandates = R"({"cols":[
  {"name":"NR","type":25,"isKey":true},
  {"name":"DESIGNATION","type":2,"size":100},
  {"name":"STATUS","type":11},
  {"name":"REMARK","type":2,"size":255,"nullable":true},
  {"name":"CREATION_DATE","type":19,"nullable":true},
  {"name":"CREATED_BY","type":2,"size":50,"nullable":true}],
 "rows":[["{00000000-0000-0000-0000-000000000001}","Audit",1,null,"2024-01-02T10:00:00.000Z","anna"],
         ["{00000000-0000-0000-0000-000000000002}","beta",2,"old","2024-01-03T10:00:00.000Z","anna"],
         ["{00000000-0000-0000-0000-000000000003}","Compta",1,null,"2024-01-04T10:00:00.000Z","bruno"]]})";

// The number is padded to twelve digits in the last group, so Guid(2) gives the NR of the second
// row in Mandates.
QString Guid(int n) { return QStringLiteral("{00000000-0000-0000-0000-%1}").arg(n, 12, 10, QLatin1Char('0')); }

QByteArray Results(int n)
{
    QByteArray r = R"({"results":[)";
    // Each result reports rowCount 1; Results(2) gives {"results":[{...},{...}]} with the two
    // objects separated by a comma.
    for (int i = 0; i < n; ++i) r += QByteArray(i ? "," : "") + R"({"rowCount":1,"outParams":[]})";
    return r + "]}";
}

// Every test gets a new recording transport, a connection that uses it, and a query with one
// STATUS parameter set to 3. Answers must be pushed before the call that sends a request, and they
// are used in the order they were pushed.
struct QueryFixture : testing::Test {
    std::shared_ptr<TRecordingTransport> transport = std::make_shared<TRecordingTransport>();
    TZMPUniConnection connection;
    TZMPUniQuery qry;

    QueryFixture()
    {
        connection.SetURL("https://api.test");
        connection.SetRESTConnection(transport);
        qry.SetName("qryData");
        qry.SetConnection(&connection);
        qry.SetSQL("select * from T_MANDATES where STATUS <> :STATUS");
        qry.Parameters().AddParam("STATUS", ftInteger, 3);
    }

    void OpenWith(const QByteArray& answer)
    {
        transport->PushAnswer(answer);
        qry.Open();
    }
    // The JSON body of the i-th request sent, counting from 0.
    rapidjson::Document Request(size_t i) const { return ParseJson(transport->Requests.at(i).Body); }
    QStringList Column(TDataSet& ds, const char* field)
    {
        QStringList out;
        // Walks from First to Eof, so the cursor ends past the last row. Values come in the
        // current sort order and only from rows that pass the filter.
        for (ds.First(); !ds.Eof(); ds.Next()) out << ds.FieldByName(field)->AsString();
        return out;
    }
};

// "name:type:value" of each parameter of a command.
QStringList ParamsOf(const rapidjson::Value& command)
{
    QStringList out;
    for (const auto& p : command["parameters"].GetArray()) {
        // Numbers are read as double and printed with QString::number, so an integer 1 shows as
        // "1" and 12.35 shows as "12.35".
        QString value = p["value"].IsNull() ? "null"
                        : p["value"].IsString() ? QString::fromUtf8(p["value"].GetString())
                                                : QString::number(p["value"].GetDouble());
        out << QStringLiteral("%1:%2:%3").arg(QString::fromUtf8(p["name"].GetString())).arg(p["type"].GetInt()).arg(value);
    }
    return out;
}

TEST_F(QueryFixture, OpensWithItsParametersAndMarksTheKey)
{
    OpenWith(Mandates);
    ASSERT_EQ(transport->Requests.size(), 1u);
    EXPECT_TRUE(transport->Requests[0].Url.endsWith("/v1/sql/openquery"));
    auto req = Request(0);
    // The :STATUS placeholder is sent in @STATUS form.
    EXPECT_EQ(QString::fromUtf8(req["sqlQuery"].GetString()).trimmed(), "select * from T_MANDATES where STATUS <> @STATUS");
    EXPECT_EQ(qry.RecordCount(), 3);
    EXPECT_EQ(qry.KeyFields(), QStringList({"NR"}));
    // The rows are read from the embedded dataset once and it is closed afterwards, while the
    // values used for the open are kept in LastOpenParameters.
    EXPECT_FALSE(qry.EmbeddedDataSet()->Active());   // read once, then closed
    ASSERT_EQ(qry.LastOpenParameters().Count(), 1);
    EXPECT_EQ(qry.LastOpenParameters()[0]->Value().AsInteger(), 3);
}

TEST_F(QueryFixture, ReOpenIsSkippedWhenNothingChanged)
{
    OpenWith(Mandates);
    // The same value as the last open, or an empty name with no values, sends nothing and returns
    // false. The third argument true forces the reopen, and parameter names are matched without
    // regard to case ("status").
    EXPECT_FALSE(qry.ReOpen({"STATUS"}, {Variant(3)}));
    EXPECT_FALSE(qry.ReOpen({""}, {}));
    EXPECT_EQ(transport->Requests.size(), 1u);
    transport->PushAnswer(Mandates);
    EXPECT_TRUE(qry.ReOpen({"STATUS"}, {Variant(3)}, true));
    transport->PushAnswer(Mandates);
    EXPECT_TRUE(qry.ReOpen({"status"}, {Variant(2)}));
    EXPECT_EQ(transport->Requests.size(), 3u);
    EXPECT_EQ(qry.LastOpenParameters()[0]->Value().AsInteger(), 2);
    try {
        // An unknown name throws before any request, so the request count stays at 3.
        qry.ReOpen({"MISSING"}, {Variant(1)});
        FAIL() << "unknown parameter accepted";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "qryData: Parameter 'MISSING' not found");
    }
    EXPECT_EQ(transport->Requests.size(), 3u);
}

TEST_F(QueryFixture, AFailedOpenLeavesItClosedAndTheLastParametersKept)
{
    OpenWith(Mandates);
    transport->PushError(409, "Conflict", R"({"number":50001,"message":"refused"})");
    // The failed reopen leaves the query closed, and LastOpenParameters keeps the values of the
    // last open that succeeded. Because the query is closed, the same values then open it again.
    EXPECT_THROW(qry.ReOpen({"STATUS"}, {Variant(9)}), EZMPSqlError);
    EXPECT_FALSE(qry.Active());
    EXPECT_EQ(qry.LastOpenParameters()[0]->Value().AsInteger(), 3);
    transport->PushAnswer(Mandates);
    EXPECT_TRUE(qry.ReOpen({"STATUS"}, {Variant(3)}));   // closed: the same values open again
    EXPECT_TRUE(qry.Active());
}

TEST_F(QueryFixture, SQLAndConnectionSetters)
{
    // EditSQL takes the statement as a list of lines and reads the parameters from it again;
    // SetSQL with text that has no placeholder leaves the parameter list empty.
    qry.EditSQL({"select * from T_MANDATES", "where STATUS <> :STATUS"});
    EXPECT_EQ(qry.Parameters().Count(), 1);
    qry.SetSQL("select 1");
    EXPECT_EQ(qry.Parameters().Count(), 0);
    try {
        qry.SetConnection(nullptr);
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Invalid connection for TZMPUniRESTQuery");
    }
    TZMPUniStoredProc sp;
    EXPECT_THROW(sp.SetConnection(nullptr), EDatabaseError);
}

TEST_F(QueryFixture, SavesAnInsertAnUpdateOfTwoFieldsAndADeleteInOneRequest)
{
    OpenWith(Mandates);
    // update: two fields changed, REMARK set to the value it had
    qry.Locate("NR", Variant(Guid(2)));
    qry.Edit();
    qry.FieldByName("DESIGNATION")->SetAsString("Beta SA");
    qry.FieldByName("STATUS")->SetAsInteger(1);
    qry.FieldByName("REMARK")->SetAsString("old");
    qry.Post();
    // insert
    qry.Append();
    qry.FieldByName("NR")->SetAsString(Guid(4));
    qry.FieldByName("DESIGNATION")->SetAsString("Nouveau");
    qry.Post();
    // delete
    qry.Locate("NR", Variant(Guid(3)));
    qry.Delete();

    // One answer with three results, one for each command sent in the single executecommands
    // request.
    transport->PushAnswer(Results(3));
    qry.UpdateBatch();
    ASSERT_EQ(transport->Requests.size(), 2u);
    EXPECT_TRUE(transport->Requests[1].Url.endsWith("/v1/sql/executecommands"));
    auto req = Request(1);
    ASSERT_TRUE(req.IsArray());
    ASSERT_EQ(req.Size(), 3u);
    EXPECT_STREQ(req[0]["commandText"].GetString(), "update T_MANDATES set DESIGNATION = @P0, STATUS = @P1 where NR = @P2");
    EXPECT_EQ(ParamsOf(req[0]), QStringList({"@P0:2:Beta SA", "@P1:11:1", "@P2:25:" + Guid(2)}));
    EXPECT_EQ(req[0]["commandType"].GetInt(), 0);
    // The audit columns of the new row were set on insert.
    EXPECT_STREQ(req[1]["commandText"].GetString(),
                 "insert into T_MANDATES (NR, DESIGNATION, CREATION_DATE, CREATED_BY) values (@P0, @P1, @P2, @P3)");
    QStringList ins = ParamsOf(req[1]);
    ASSERT_EQ(ins.size(), 4);
    EXPECT_EQ(ins[0], "@P0:25:" + Guid(4));
    EXPECT_EQ(ins[1], "@P1:2:Nouveau");
    // Only the prefix is checked, because the creation date is set when the row is inserted.
    EXPECT_TRUE(ins[2].startsWith("@P2:19:20")) << ins[2].toStdString();
    // CREATED_BY is expected to be the fixed text "Unknow" in this setup.
    EXPECT_EQ(ins[3], "@P3:2:Unknow");
    EXPECT_STREQ(req[2]["commandText"].GetString(), "delete from T_MANDATES where NR = @P0");
    EXPECT_EQ(ParamsOf(req[2]), QStringList({"@P0:25:" + Guid(3)}));
    // After a successful save no change is pending and no transaction is left open.
    EXPECT_EQ(qry.ChangeCount(), 0);
    EXPECT_FALSE(connection.InTransaction());
}

TEST_F(QueryFixture, NullOldValuesAreSentAsNullAndLocatedWithIsNull)
{
    // VALUE_DATE is part of the key and is Null in the only row.
    OpenWith(R"({"cols":[{"name":"NR","type":25,"isKey":true},{"name":"VALUE_DATE","type":21,"isKey":true,"nullable":true},
                 {"name":"AMOUNT","type":17,"numPrecision":19,"numScale":4,"nullable":true}],
                "rows":[["{00000000-0000-0000-0000-000000000001}",null,null]]})");
    qry.Edit();
    qry.FieldByName("AMOUNT")->SetAsCurrency(Currency::FromString("12.35"));
    qry.Post();
    transport->PushAnswer(Results(1));
    qry.UpdateBatch();
    auto req = Request(1);
    // A Null key value is matched with "is null" in the where clause rather than through a
    // parameter, so only two parameters are sent.
    EXPECT_STREQ(req[0]["commandText"].GetString(), "update T_MANDATES set AMOUNT = @P0 where NR = @P1 and VALUE_DATE is null");
    EXPECT_EQ(ParamsOf(req[0]), QStringList({"@P0:13:12.35", "@P1:25:" + Guid(1)}));
    // And the other way: a value cleared to Null.
    qry.Edit();
    qry.FieldByName("AMOUNT")->Clear();
    qry.Post();
    transport->PushAnswer(Results(1));
    qry.UpdateBatch();
    // Clearing AMOUNT sends the parameter with a JSON null value; Request(2) is the third request,
    // after the open and the first save.
    EXPECT_EQ(ParamsOf(Request(2)[0]).first(), "@P0:13:null");
}

TEST_F(QueryFixture, ThreeEditsTravelAsOneRequestOfThreeCommands)
{
    OpenWith(Mandates);
    for (int i = 0; i < 3; ++i) {
        qry.SetRecNo(i + 1);
        qry.Edit();
        qry.FieldByName("STATUS")->SetAsInteger(7);
        qry.Post();
    }
    transport->PushAnswer(Results(3));
    qry.UpdateBatch();
    ASSERT_EQ(transport->Requests.size(), 2u);
    EXPECT_EQ(Request(1).Size(), 3u);
}

// The service refuses the save with 409 and a body whose number becomes NativeError. All three
// changes stay pending, no transaction or queued command is left behind, and the retry sends the
// same three commands.
TEST_F(QueryFixture, ARefusedSaveLosesNothingAndCanBeRepeated)
{
    OpenWith(Mandates);
    for (int i = 0; i < 3; ++i) {
        qry.SetRecNo(i + 1);
        qry.Edit();
        qry.FieldByName("DESIGNATION")->SetAsString(QStringLiteral("edit %1").arg(i));
        qry.Post();
    }
    transport->PushError(409, "Conflict", R"({"number":547,"message":"conflit de clé"})");
    try {
        qry.UpdateBatch();
        FAIL() << "refusal not raised";
    } catch (const EZMPSqlError& e) {
        EXPECT_EQ(e.NativeError(), 547);
    }
    EXPECT_EQ(qry.ChangeCount(), 3);
    EXPECT_FALSE(connection.InTransaction());
    EXPECT_TRUE(connection.TransCommands().empty());
    transport->PushAnswer(Results(3));
    qry.UpdateBatch();
    EXPECT_EQ(Request(2).Size(), 3u);   // the same three commands again
    EXPECT_EQ(qry.ChangeCount(), 0);
}

TEST_F(QueryFixture, InTheCallersTransactionARefusedCommitKeepsTheChanges)
{
    OpenWith(Mandates);
    qry.Edit();
    qry.FieldByName("DESIGNATION")->SetAsString("x");
    qry.Post();
    connection.BeginTrans();
    // Inside the caller's transaction UpdateBatch only queues its commands, and the change stays
    // pending until AcceptChanges is called after a commit that succeeded.
    qry.UpdateBatch();
    EXPECT_EQ(transport->Requests.size(), 1u);   // only queued
    EXPECT_EQ(qry.ChangeCount(), 1);             // pending until the commit succeeded
    transport->PushError(409, "Conflict", R"({"number":50101,"message":"refusé"})");
    EXPECT_THROW(connection.CommitTrans(), EZMPSqlError);
    connection.RollbackTrans();
    EXPECT_EQ(qry.ChangeCount(), 1);
    // The save protocol tries again: the change travels again, and is accepted after the commit.
    connection.BeginTrans();
    qry.UpdateBatch();
    transport->PushAnswer(Results(1));
    connection.CommitTrans();
    qry.AcceptChanges();
    // Request(2) is the third request: the open, the refused commit, and this commit.
    EXPECT_EQ(Request(2).Size(), 1u);
    EXPECT_EQ(qry.ChangeCount(), 0);
}

TEST_F(QueryFixture, NoPendingChangeSendsNothing)
{
    OpenWith(Mandates);
    qry.UpdateBatch();
    EXPECT_EQ(transport->Requests.size(), 1u);
}

TEST_F(QueryFixture, ProcedureOrJoinlessSqlHasNoTable)
{
    OpenWith(Mandates);
    // After switching the statement to one with no table, saving a posted change throws
    // EDatabaseError and the change stays pending.
    qry.EditSQL({"select 1 as X"});
    transport->PushAnswer(Mandates);
    qry.Open();
    qry.Edit();
    qry.FieldByName("STATUS")->SetAsInteger(5);
    qry.Post();
    EXPECT_THROW(qry.UpdateBatch(), EDatabaseError);
    EXPECT_EQ(qry.ChangeCount(), 1);
}

TEST_F(QueryFixture, CancelBatchRestoresTheSavedValues)
{
    OpenWith(Mandates);
    qry.Edit();
    qry.FieldByName("DESIGNATION")->SetAsString("x");
    qry.Post();
    qry.Next();
    qry.Edit();
    qry.FieldByName("DESIGNATION")->SetAsString("y");
    qry.Post();
    // CancelBatch puts back the original values of both edited rows.
    qry.CancelBatch();
    EXPECT_EQ(Column(qry, "DESIGNATION"), QStringList({"Audit", "beta", "Compta"}));
    EXPECT_EQ(qry.ChangeCount(), 0);
}

TEST_F(QueryFixture, RequiredFieldsComeFromTheColumnsUnlessUnrequired)
{
    OpenWith(Mandates);
    // Required comes from the open columns: DESIGNATION has no nullable flag, REMARK has one, and
    // an unknown name is never required.
    EXPECT_TRUE(qry.IsRequiredField("DESIGNATION"));
    EXPECT_FALSE(qry.IsRequiredField("REMARK"));
    EXPECT_FALSE(qry.IsRequiredField("NOPE"));
    qry.Append();
    qry.FieldByName("NR")->SetAsString(Guid(9));
    qry.FieldByName("STATUS")->SetAsInteger(1);
    qry.FieldByName("DESIGNATION")->SetDisplayLabel("Désignation");
    qry.FieldByName("DESIGNATION")->SetAsString("");
    try {
        // ValidateData first posts the appended row, then throws EZMPApplicationError with code
        // 100001, its own method name and the field's display label for the empty DESIGNATION.
        qry.ValidateData();
        FAIL() << "missing value accepted";
    } catch (const EZMPApplicationError& e) {
        EXPECT_EQ(e.ZMPErrorCode(), 100001);
        EXPECT_EQ(e.ZMPMethodName(), "ValidateData");
        EXPECT_EQ(e.ZMPArg1().AsString(), QString::fromUtf8("Désignation"));
    }
    EXPECT_EQ(qry.State(), dsBrowse);   // posted before the check
    // The unrequired list is matched without regard to case. The validate event is then called
    // only for the one appended row, and after Close no field counts as required.
    qry.SetUnrequiredFieldsDef({"designation"});
    int checked = 0;
    qry.SetValidateDataEvent([&checked](void*, TDataSet* row) {
        ++checked;
        EXPECT_EQ(row->FieldByName("NR")->AsString(), Guid(9));
    });
    qry.ValidateData();
    EXPECT_EQ(checked, 1);   // unchanged rows are not checked
    qry.Close();
    EXPECT_FALSE(qry.IsRequiredField("DESIGNATION"));
}

TEST_F(QueryFixture, ALookupFieldIsRequiredWhenItsKeyFieldIs)
{
    TZMPUniDataSet statuses;
    statuses.LoadData({TFieldDef("CODE", ftInteger), TFieldDef("CAPTION", ftString, 20)}, {{Variant(1), Variant("Actif")}});
    // The fields are created before the open, so the lookup fields exist when the rows are read.
    for (const char* name : {"NR", "DESIGNATION", "REMARK", "CREATION_DATE", "CREATED_BY"})
        qry.CreateField(name, name == QLatin1String("NR") ? ftGuid : name == QLatin1String("CREATION_DATE") ? ftDateTime : ftWideString);
    qry.CreateField("STATUS", ftInteger);
    TField* caption = qry.CreateField("STATUS_CAPTION", ftString, 20, fkLookup);
    caption->SetKeyFields("STATUS");
    caption->SetLookupDataSet(&statuses);
    caption->SetLookupKeyFields("CODE");
    caption->SetLookupResultField("CAPTION");
    TField* remarkCaption = qry.CreateField("REMARK_CAPTION", ftString, 20, fkLookup);
    remarkCaption->SetKeyFields("REMARK");
    OpenWith(Mandates);
    EXPECT_EQ(caption->AsString(), "Actif");
    // A lookup field is required when its key field is: STATUS has no nullable flag, so
    // STATUS_CAPTION is required, while REMARK_CAPTION, keyed on the nullable REMARK, is not.
    EXPECT_TRUE(qry.IsRequiredField(caption));
    EXPECT_FALSE(qry.IsRequiredField(remarkCaption));
}

TEST_F(QueryFixture, ParametersAreReadBackFromTheEmbeddedQuery)
{
    OpenWith(Mandates);
    // After Clear, Refresh reads the parameter name and its value 3 back from the embedded query.
    qry.Parameters().Clear();
    qry.Parameters().Refresh();
    ASSERT_EQ(qry.Parameters().Count(), 1);
    EXPECT_EQ(qry.Parameters()[0]->Name(), "STATUS");
    EXPECT_EQ(qry.Parameters()[0]->Value().AsInteger(), 3);
}

TEST_F(QueryFixture, ReadOnlyAuditColumnKeepsTheModulesValue)
{
    OpenWith(Mandates);
    // CREATED_BY is read-only, so the inserted row keeps it Null, and the CREATION_DATE set in
    // BeforePost is kept rather than replaced.
    qry.FieldByName("CREATED_BY")->SetReadOnly(true);
    qry.BeforePost = [](TDataSet* d) { d->FieldByName("CREATION_DATE")->SetAsDateTime(TDateTime::EncodeDate(2020, 1, 1)); };
    qry.Append();
    qry.Post();
    EXPECT_TRUE(qry.FieldByName("CREATED_BY")->IsNull());
    EXPECT_EQ(qry.FieldByName("CREATION_DATE")->AsDateTime(), TDateTime::EncodeDate(2020, 1, 1));
}

TEST_F(QueryFixture, DeleteReportsTheEditState)
{
    OpenWith(Mandates);
    std::vector<TDataSetState> seen;
    // The handler receives dsEdit for the first delete; after it is switched off, the second
    // delete reports nothing.
    qry.ZMPOnAfterDeleteStateChange = [&seen](void*, TDataSetState s) { seen.push_back(s); };
    qry.Delete();
    qry.SetZMPOnAfterDeleteStateChangeActive(false);
    qry.Delete();
    EXPECT_EQ(seen, std::vector<TDataSetState>{dsEdit});
}

TEST_F(QueryFixture, RefreshFindsTheCurrentRowAgainByItsKey)
{
    OpenWith(Mandates);
    qry.Locate("NR", Variant(Guid(2)));
    // The service now returns the rows in another order, with a new row first.
    transport->PushAnswer(R"({"cols":[{"name":"NR","type":25,"isKey":true},{"name":"DESIGNATION","type":2,"size":100},
      {"name":"STATUS","type":11},{"name":"REMARK","type":2,"size":255,"nullable":true},
      {"name":"CREATION_DATE","type":19,"nullable":true},{"name":"CREATED_BY","type":2,"size":50,"nullable":true}],
      "rows":[["{00000000-0000-0000-0000-000000000009}","new",1,null,null,null],["{00000000-0000-0000-0000-000000000003}","c",1,null,null,null],
              ["{00000000-0000-0000-0000-000000000002}","b refreshed",1,null,null,null]]})");
    // Refresh finds the current row again by its key, not by its position: Guid(2) is now the
    // third row, so RecNo is 3 and its new DESIGNATION shows.
    qry.Refresh();
    EXPECT_EQ(qry.RecNo(), 3);
    EXPECT_EQ(qry.FieldByName("DESIGNATION")->AsString(), "b refreshed");
    EXPECT_EQ(transport->Requests.size(), 2u);
}

TEST_F(QueryFixture, SortByTwoFieldsAndFilters)
{
    OpenWith(Mandates);
    // STATUS ascending, then DESIGNATION descending: the two status-1 rows come as Compta before
    // Audit, then beta with status 2. The sort gets the index name "IDX1", and an empty sort array
    // clears it.
    qry.SortBy(TSortInfoArray{TSortInfo::GetSortInfo("STATUS"), TSortInfo::GetSortInfo("DESIGNATION", smDescending)});
    EXPECT_EQ(qry.IndexName(), "IDX1");
    EXPECT_EQ(Column(qry, "DESIGNATION"), QStringList({"Compta", "Audit", "beta"}));
    qry.SetFilter("STATUS <> 2");
    qry.SetFiltered(true);
    EXPECT_EQ(Column(qry, "DESIGNATION"), QStringList({"Compta", "Audit"}));
    // "%ta" matches Compta, and REMARK IS NOT NULL matches beta, the only row with a remark.
    qry.SetFilter("DESIGNATION LIKE '%ta' OR REMARK IS NOT NULL");
    EXPECT_EQ(Column(qry, "DESIGNATION"), QStringList({"Compta", "beta"}));
    qry.SortBy(TSortInfoArray{});
    EXPECT_EQ(qry.IndexName(), "");
}

TEST_F(QueryFixture, ClonesSeeTheSourceAndAreRenewedWithIt)
{
    OpenWith(Mandates);
    TZMPUniDataSet active;
    active.SetFilter("STATUS <> 2");
    active.SetFiltered(true);
    // The clone keeps its own filter, so it sees the two rows whose STATUS is not 2, and it also
    // sees a row inserted into the source with STATUS 1.
    active.Clone(&qry, true);
    EXPECT_EQ(active.RecordCount(), 2);
    EXPECT_EQ(qry.CloneCount(), 1);
    qry.Append();
    qry.FieldByName("NR")->SetAsString(Guid(5));
    qry.FieldByName("STATUS")->SetAsInteger(1);
    qry.Post();
    EXPECT_EQ(active.RecordCount(), 3);   // sees the source's insert
    qry.CancelBatch();
    // A reopen reads new rows: RefreshClones renews the clone on them.
    transport->PushAnswer(R"({"cols":[{"name":"NR","type":25,"isKey":true},{"name":"STATUS","type":11}],
      "rows":[["{00000000-0000-0000-0000-000000000007}",1]]})");
    // The forced reopen reads one new row, but the clone keeps the old rows until RefreshClones
    // renews it.
    qry.ReOpen({""}, {}, true);
    EXPECT_EQ(active.RecordCount(), 2);   // still the old rows
    qry.RefreshClones();
    EXPECT_EQ(active.RecordCount(), 1);
    EXPECT_EQ(active.FieldByName("NR")->AsString(), Guid(7));
    {
        // The scoped clone joins the clone list and leaves it when destroyed, so the last
        // RefreshClones only reaches the remaining clone.
        TZMPUniDataSet gone;
        gone.Clone(&qry, false);
        EXPECT_EQ(qry.CloneCount(), 2);
    }
    EXPECT_EQ(qry.CloneCount(), 1);
    qry.RefreshClones();
}

TEST_F(QueryFixture, UpAndDownSwapTheSequenceWithTheNeighbour)
{
    OpenWith(R"({"cols":[{"name":"NR","type":25,"isKey":true},{"name":"SEQUENCE","type":11}],
      "rows":[["{00000000-0000-0000-0000-000000000001}",1],["{00000000-0000-0000-0000-000000000002}",2],
              ["{00000000-0000-0000-0000-000000000003}",3]]})");
    qry.SetIndexFieldNames("SEQUENCE");
    qry.SetRecNo(2);
    // Up swaps the SEQUENCE value with the row before it in SEQUENCE order, which makes two
    // changes. The cursor stays on the moved row Guid(2), now with sequence 1. On the first row Up
    // changes nothing, and on the last row Down changes nothing.
    qry.Up("SEQUENCE");
    EXPECT_EQ(qry.ChangeCount(), 2);
    EXPECT_EQ(qry.FieldByName("NR")->AsString(), Guid(2));
    EXPECT_EQ(qry.FieldByName("SEQUENCE")->AsInteger(), 1);
    EXPECT_EQ(Column(qry, "NR"), QStringList({Guid(2), Guid(1), Guid(3)}));
    qry.CancelBatch();
    qry.First();
    qry.Up("SEQUENCE");   // the first row: nothing changes
    EXPECT_EQ(Column(qry, "SEQUENCE"), QStringList({"1", "2", "3"}));
    qry.Last();
    qry.Down("SEQUENCE");
    EXPECT_EQ(Column(qry, "SEQUENCE"), QStringList({"1", "2", "3"}));
}

TEST_F(QueryFixture, ExecSQLRunsAtOnceOrIsQueued)
{
    qry.SetSQL("update T_MANDATES set STATUS = 2 where NR = :NR");
    qry.Parameters().AddParam("NR", ftGuid, Guid(1));
    transport->PushAnswer(R"({"results":[{"rowCount":5,"outParams":[]}]})");
    // Outside a transaction ExecSQL sends at once and returns the rowCount from the service, here
    // 5.
    EXPECT_EQ(qry.ExecSQL(), 5);
    EXPECT_EQ(qry.LastOpenParameters()[0]->Value().AsString(), Guid(1));
    connection.BeginTrans();
    // Inside a transaction the command is only queued and 1 is returned with no request; the
    // commit then sends it with :NR written as @NR.
    EXPECT_EQ(qry.ExecSQL(), 1);
    EXPECT_EQ(transport->Requests.size(), 1u);
    transport->PushAnswer(R"({"results":[{"rowCount":0,"outParams":[]}]})");
    connection.CommitTrans();
    ASSERT_EQ(transport->Requests.size(), 2u);
    EXPECT_STREQ(Request(1)[0]["commandText"].GetString(), "update T_MANDATES set STATUS = 2 where NR = @NR");
}

TEST(StoredProcComponent, ExecProcCopiesOutputValuesAndReExecSkipsUnchanged)
{
    auto transport = std::make_shared<TRecordingTransport>();
    TZMPUniConnection connection;
    connection.SetURL("https://api.test");
    connection.SetRESTConnection(transport);
    TZMPUniStoredProc sp;
    sp.SetConnection(&connection);
    sp.SetProcedureName("P_NEXT_NUMBER");
    // The return-value parameter is added first, so @Kind sits at index 1.
    TUniParameter* ret = sp.Parameters().Add();
    ret->SetName("@RETURN_VALUE");
    ret->SetDataType(ftInteger);
    ret->SetDirection(pdReturnValue);
    sp.Parameters().AddParam("@Kind", ftInteger, 1);
    transport->PushAnswer(R"({"results":[{"rowCount":-1,"outParams":[{"name":"@RETURN_VALUE","value":42}]}]})");
    sp.ExecProc();
    // Output values are copied into the parameters by the name given in outParams.
    EXPECT_EQ(sp.ParamByName("@RETURN_VALUE")->Value().AsInteger(), 42);
    transport->PushAnswer(R"({"results":[{"rowCount":-1,"outParams":[{"name":"@RETURN_VALUE","value":43}]}]})");
    // @Kind changes from 1 to 2, so ReExecProc runs again, and LastOpenParameters records the new
    // value.
    EXPECT_TRUE(sp.ReExecProc({"@Kind"}, {Variant(2)}));
    EXPECT_EQ(sp.ParamByName("@RETURN_VALUE")->Value().AsInteger(), 43);
    EXPECT_EQ(sp.LastOpenParameters()[1]->Value().AsInteger(), 2);
    EXPECT_EQ(transport->Requests.size(), 2u);
}

} // namespace
