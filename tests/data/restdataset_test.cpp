// The REST datasets: fields from the service's columns, navigation, local editing and the
// provider support through which statements are executed.
#include "data/ZMPRESTDataSet.h"
#include "platform/core/ZMPExceptions.h"
#include "platform/db/Field.h"
#include "wire_transport_support.h"

#include <gtest/gtest.h>

namespace {

// Each test gets a fresh recording transport, a connection that sends through it and a query bound
// to that connection, so request counts start at zero and queued answers never carry over between
// tests.
struct DataSetFixture : testing::Test {
    // Shared because the connection keeps the transport while the test also reads its Requests
    // list and queues answers on it.
    std::shared_ptr<TRecordingTransport> transport = std::make_shared<TRecordingTransport>();
    TZMPUniConnection connection;
    TZMPRESTQuery query;

    DataSetFixture()
    {
        connection.SetURL("https://api.test");
        connection.SetRESTConnection(transport);
        query.SetName("qryData");
        query.SetConnection(&connection);
        query.SetSQL("select * from T_MANDATES where NR = :NR");
    }

    // The answer must be queued before Open, because Open sends its one request at once and takes
    // the next queued answer as the reply.
    void OpenWith(const QByteArray& answer)
    {
        transport->PushAnswer(answer);
        query.Open();
    }

    // Parses the body of the i-th recorded request; at() throws when fewer requests were sent, so
    // a missing request fails the test.
    rapidjson::Document Request(size_t i) const { return ParseJson(transport->Requests.at(i).Body); }
};

// The third column "nr" clashes with "NR" when names are compared without case, so the dataset
// names it nr_1; the third row has a null NAME for the null checks.
const QByteArray ThreeRows = R"({"cols":[
  {"name":"NR","type":25,"isKey":true},{"name":"NAME","type":2,"size":40,"nullable":true},
  {"name":"nr","type":11,"nullable":true}],
 "rows":[["{00000000-0000-0000-0000-000000000001}","one",1],
         ["{00000000-0000-0000-0000-000000000002}","two",2],
         ["{00000000-0000-0000-0000-000000000003}",null,3]]})";

} // namespace

// Clashes are compared without case and take the first free numeric suffix, and empty or missing
// names become COLUMNn, counted over unnamed columns only. Traced: "nr" meets NR and becomes nr_1;
// the column named NR_1 then meets nr_1 and becomes NR_1_1; the last NR finds both NR and NR_1
// taken and becomes NR_2.
TEST_F(DataSetFixture, FieldNamesAreMadeUniqueAndGivenToUnnamedColumns)
{
    OpenWith(R"({"cols":[{"name":"NR","type":25},{"name":"NAME","type":2},{"name":"nr","type":11},
        {"name":"","type":11},{"type":11},{"name":"NR_1","type":4},{"name":"NR","type":4}],"rows":[]})");
    EXPECT_EQ(query.FieldNames(),
              (QStringList{"NR", "NAME", "nr_1", "COLUMN1", "COLUMN2", "NR_1_1", "NR_2"}));
    // A renamed column's value stands at that column's position.
    query.Close();
    // "a" becomes a_1 yet still reads the second value, 2, because values are taken by column
    // position, not by name.
    OpenWith(R"({"cols":[{"name":"A","type":11},{"name":"a","type":11}],"rows":[[1,2]]})");
    EXPECT_EQ(query.FieldByName("A")->AsInteger(), 1);
    EXPECT_EQ(query.FieldByName("a_1")->AsInteger(), 2);
}

TEST_F(DataSetFixture, FieldDefinitionsFollowTheColumnTypes)
{
    // The code-15 columns show precision and scale moving a decimal between BCD, FMTBcd and
    // integer fields; OFFSET has code 23, and LAST checks that values after it stay aligned.
    OpenWith(R"({"cols":[
      {"name":"D1","type":15,"numPrecision":18,"numScale":4},
      {"name":"D2","type":15,"numPrecision":9,"numScale":0},
      {"name":"D3","type":15,"numPrecision":28,"numScale":2},
      {"name":"D4","type":15,"numPrecision":18,"numScale":5},
      {"name":"D5","type":15,"numPrecision":10,"numScale":0},
      {"name":"M","type":17,"numPrecision":19,"numScale":255},
      {"name":"OFFSET","type":23},
      {"name":"G","type":25,"size":16},
      {"name":"S","type":4,"size":30},
      {"name":"W","type":2,"size":-1,"isLong":true},
      {"name":"LAST","type":11}],
     "rows":[[1.25,7,3.5,0.123456,12,5.5,"2024-01-01T00:00:00+01:00","{00000000-0000-0000-0000-00000000000A}","s","w",99]]})");
    // Size holds the scale for BCD kinds and the character count for strings and GUIDs. D1 with
    // precision 18 and scale 4 gives size 4 and precision 18. G gives 38, the length of a braced
    // GUID text, though 16 was sent. D2 with precision 9 and scale 0 becomes an integer field,
    // while D5 with precision 10 stays BCD. M's scale of 255 still yields size 4.
    struct Expect {
        const char* name;
        TFieldType type;
        int size, precision;
    } expected[] = {
        {"D1", ftBCD, 4, 18}, {"D2", ftInteger, 0, 0}, {"D3", ftFMTBcd, 2, 28}, {"D4", ftFMTBcd, 5, 18},
        {"D5", ftBCD, 0, 10}, {"M", ftBCD, 4, 19}, {"G", ftGuid, 38, 0}, {"S", ftString, 30, 0},
        {"W", ftWideMemo, 0, 0}, {"LAST", ftInteger, 0, 0},
    };
    ASSERT_EQ(query.FieldDefs().Count(), 10);   // the code-23 column gives no field
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.name);
        const TFieldDef* d = query.FieldDefs().Find(e.name);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->DataType, e.type);
        EXPECT_EQ(d->Size, e.size);
        EXPECT_EQ(d->Precision, e.precision);
        // None of these columns carries isKey or nullable false, so none is required.
        EXPECT_FALSE(d->Required);
    }
    // Values in the field types' forms; the column after the code-23 one reads its own value.
    EXPECT_EQ(query.FieldByName("D1")->Value().VarType(), TVarType::varCurrency);
    // Currency stores ten-thousandths, so 1.25 becomes the raw value 12500.
    EXPECT_EQ(query.FieldByName("D1")->AsCurrency().Raw(), 12500);
    EXPECT_EQ(query.FieldByName("D2")->Value(), Variant(7));
    // FMTBcd fields read as doubles, so 0.123456 keeps digits past the fourth decimal that a
    // ten-thousandths currency could not hold.
    EXPECT_EQ(query.FieldByName("D4")->Value().VarType(), TVarType::varDouble);
    EXPECT_EQ(query.FieldByName("D4")->AsFloat(), 0.123456);
    EXPECT_EQ(query.FieldByName("G")->AsString(), "{00000000-0000-0000-0000-00000000000A}");
    EXPECT_EQ(query.FieldByName("LAST")->AsInteger(), 99);
    EXPECT_EQ(query.FindField("OFFSET"), nullptr);
    // The raw row still holds the code-23 text at index 6, though no field shows it.
    EXPECT_EQ(query.RemoteData()[0].Value(6), Variant("2024-01-01T00:00:00+01:00"));
}

// A repeated Open on an open dataset must send nothing. Only Close clears the columns and rows
// that were read, and a later Open asks again with the current timeout.
TEST_F(DataSetFixture, OpenSendsTheRewrittenQueryOnceAndRefillsOnlyAfterClose)
{
    query.Parameters().AddParam("NR", ftGuid, "{00000000-0000-0000-0000-000000000001}");
    OpenWith(ThreeRows);
    query.Open();   // already open: nothing asked
    ASSERT_EQ(transport->Requests.size(), 1u);
    EXPECT_EQ(transport->Requests[0].Url, "https://api.test/v1/sql/openquery");
    const rapidjson::Document d = Request(0);
    // The colon name is written with "@" as the parameter spells it.
    EXPECT_STREQ(d["sqlQuery"].GetString(), "select * from T_MANDATES where NR = @NR");
    // Before any SetCommandTimeout call the request carries no timeout key.
    EXPECT_FALSE(d.HasMember("commandTimeout"));
    query.Close();
    EXPECT_EQ(query.RemoteFields().Count(), 0);
    EXPECT_EQ(query.RemoteData().Count(), 0);
    query.SetCommandTimeout(60);
    OpenWith(ThreeRows);
    EXPECT_EQ(transport->Requests.size(), 2u);
    EXPECT_EQ(Request(1)["commandTimeout"].GetInt(), 60);
}

// An empty result is at Eof with RecNo 0; once rows exist, RecNo counts from 1.
TEST_F(DataSetFixture, NavigationAndRecNo)
{
    OpenWith(R"({"cols":[{"name":"A","type":11}],"rows":[]})");
    EXPECT_TRUE(query.Eof());
    EXPECT_EQ(query.RecNo(), 0);
    EXPECT_EQ(query.RecordCount(), 0);
    query.Close();

    OpenWith(ThreeRows);
    EXPECT_EQ(query.RecordCount(), 3);
    EXPECT_EQ(query.RecNo(), 1);
    query.SetRecNo(3);
    EXPECT_EQ(query.FieldByName("nr_1")->AsInteger(), 3);
    EXPECT_TRUE(query.FieldByName("NAME")->IsNull());
    // RecNo values outside 1..RecordCount are ignored, and the cursor stays on the third row.
    for (int ignored : {0, 4}) {
        query.SetRecNo(ignored);
        EXPECT_EQ(query.RecNo(), 3);
    }
    query.First();
    query.Next();
    EXPECT_EQ(query.FieldByName("NAME")->AsString(), "two");
    EXPECT_TRUE(query.Locate("NR", Variant("{00000000-0000-0000-0000-000000000001}")));
    EXPECT_EQ(query.RecNo(), 1);
    // With the partial-key and case-insensitive options, "TW" matches the start of "two".
    EXPECT_TRUE(query.Locate("NAME", Variant("TW"), loCaseInsensitive | loPartialKey));
    EXPECT_EQ(query.RecNo(), 2);
    EXPECT_FALSE(query.Locate("NAME", Variant("three")));
    // Lookup finds the row whose nr_1 is 3 and returns that row's NR value.
    EXPECT_EQ(query.Lookup("nr_1", Variant(3), "NR"), Variant("{00000000-0000-0000-0000-000000000003}"));
}

// Every failing Open must leave the dataset inactive with nothing read. Each failure uses up its
// queued answer, so the final OpenWith is answered by a fresh one.
TEST_F(DataSetFixture, FailedOpensLeaveTheDatasetClosed)
{
    TZMPRESTQuery unconnected;
    unconnected.SetSQL("select 1");
    try {
        unconnected.Open();
        FAIL();
    } catch (const ERESTDataSetError& e) {
        EXPECT_EQ(e.Message(), "No connection");
    }
    EXPECT_FALSE(unconnected.Active());
    EXPECT_THROW(unconnected.ExecSQL(), ERESTDataSetError);

    // A 409 whose body has a number becomes EZMPSqlError.
    transport->PushError(409, "Conflict", R"({"number":50101,"message":"refused"})");
    EXPECT_THROW(query.Open(), EZMPSqlError);
    EXPECT_FALSE(query.Active());
    // The second row has more values than there are columns, which is a range error.
    transport->PushAnswer(R"({"cols":[{"name":"A","type":11}],"rows":[[1],[2,3]]})");
    EXPECT_THROW(query.Open(), EArgumentError);
    EXPECT_FALSE(query.Active());
    EXPECT_EQ(query.RemoteFields().Count(), 0);
    // Text cut inside the rows array is a JSON reading error.
    transport->PushAnswer(R"({"cols":[{"name":"A","type":11}],"rows":[[1],)");
    EXPECT_THROW(query.Open(), EJSONReaderError);
    EXPECT_FALSE(query.Active());
    // The next open asks again and works.
    OpenWith(ThreeRows);
    EXPECT_EQ(query.RecordCount(), 3);
}

// A column is required when it is a key or declares nullable false. Key names are joined with ";"
// in column order.
TEST_F(DataSetFixture, RequiredFieldsAndKeyFieldsComeFromTheColumns)
{
    OpenWith(R"({"cols":[{"name":"NR","type":25,"isKey":true},{"name":"VALUE_DATE","type":21,"isKey":true},
        {"name":"CREATION_DATE","type":19,"nullable":false},{"name":"REMARK","type":2,"nullable":true}],"rows":[]})");
    EXPECT_EQ(query.RequiredFields(), (QStringList{"NR", "VALUE_DATE", "CREATION_DATE"}));
    // Matching of required field names ignores case.
    EXPECT_TRUE(query.IsRequiredField("creation_date"));
    EXPECT_FALSE(query.IsRequiredField("REMARK"));
    EXPECT_EQ(query.PSGetKeyFields(), "NR;VALUE_DATE");
    query.Close();
    OpenWith(ThreeRows);
    EXPECT_EQ(query.PSGetKeyFields(), "NR");
}

// Each "?" is replaced in order by :Pn, numbered from 0, even inside a quoted literal, and the
// nameless parameters take those names.
TEST_F(DataSetFixture, PositionalParametersAreNamedInOrder)
{
    TRestParameters three;
    for (int i = 0; i < 3; ++i)
        three.AddParam("", ftInteger, i);
    EXPECT_EQ(TZMPCustomRESTDataSet::GenerateParamNames("update T set A = ?, B = '?' where C = ?", three),
              "update T set A = :P0, B = ':P1' where C = :P2");
    EXPECT_EQ(three[0]->Name(), "P0");
    EXPECT_EQ(three[2]->Name(), "P2");

    TRestParameters two;
    two.AddParam("", ftInteger, 0);
    two.AddParam("", ftInteger, 1);
    // Three markers against two parameters raise with this exact message.
    try {
        TZMPCustomRESTDataSet::GenerateParamNames("values (?, ?, ?)", two);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "GenerateParamName Error (Invalid parameters count)");
    }
}

// PSExecuteStatement renames the "?" markers to P0, P1 and so on, writes them with "@", and
// returns the row count from the answer.
TEST_F(DataSetFixture, ProviderStatementsAreExecutedWithNamedParameters)
{
    query.SetCommandTimeout(60);   // a statement uses 30 whatever the dataset's own
    TParams params;
    params.AddParam("", ftWideString, "New name");
    params.AddParam("", ftGuid, "{00000000-0000-0000-0000-000000000001}");
    transport->PushAnswer(R"({"results":[{"rowCount":1}]})");
    EXPECT_EQ(query.PSExecuteStatement("update T_MANDATES set DESIGNATION = ? where NR = ?", params), 1);
    const rapidjson::Document d = Request(0);
    ASSERT_EQ(d.Size(), 1u);
    EXPECT_STREQ(d[0]["commandText"].GetString(), "update T_MANDATES set DESIGNATION = @P0 where NR = @P1");
    EXPECT_STREQ(d[0]["parameters"][0]["name"].GetString(), "@P0");
    // The type codes are 2 for the wide string and 25 for the GUID, the same codes that the column
    // tests map back to field types.
    EXPECT_EQ(d[0]["parameters"][0]["type"].GetInt(), 2);
    EXPECT_STREQ(d[0]["parameters"][1]["name"].GetString(), "@P1");
    EXPECT_EQ(d[0]["parameters"][1]["type"].GetInt(), 25);
    EXPECT_FALSE(d[0].HasMember("commandTimeout"));

    // Inside a transaction the statement is queued, counts 1 and travels with the commit.
    TParams key;
    key.AddParam("", ftGuid, "{00000000-0000-0000-0000-000000000002}");
    query.PSStartTransaction();
    EXPECT_TRUE(query.PSInTransaction());
    EXPECT_EQ(query.PSExecuteStatement("delete from T_MANDATES where NR = ?", key), 1);
    // Two markers with only one parameter raise at once; the request count below shows that
    // nothing went out.
    EXPECT_THROW(query.PSExecuteStatement("delete from T_MANDATES where NR = ? and A = ?", key), Exception);
    EXPECT_EQ(transport->Requests.size(), 1u);
    transport->PushAnswer(R"({"results":[{"rowCount":0}]})");
    // The commit sends the queued statement in one execute request; its answer's row count of 0
    // does not change the 1 already returned.
    query.PSEndTransaction(true);
    EXPECT_FALSE(query.PSInTransaction());
    ASSERT_EQ(transport->Requests.size(), 2u);
    EXPECT_STREQ(Request(1)[0]["commandText"].GetString(), "delete from T_MANDATES where NR = @P0");
}

// The table name is the token after FROM, with any schema prefix kept and any alias or trailing
// ";" left off; a statement without FROM gives an empty name.
TEST_F(DataSetFixture, ProviderSupportAnswers)
{
    struct Case {
        const char* sql;
        const char* table;
    } cases[] = {
        {"select * from T_MANDATES where NR = :NR", "T_MANDATES"},
        {"SELECT M.* FROM dbo.T_MANDATES M", "dbo.T_MANDATES"},
        {"select * from T_X;", "T_X"},
        {"select 1 as ONE", ""},
    };
    for (const Case& c : cases) {
        query.SetSQL(c.sql);
        EXPECT_EQ(query.PSGetTableName(), c.table) << c.sql;
    }
    // A stored procedure names no table, and its command text is the procedure name.
    TZMPRESTStoredProc proc;
    proc.SetProcedureName("P_GET_SYS_PARAM_VALUE");
    EXPECT_EQ(proc.PSGetTableName(), "");
    EXPECT_EQ(proc.CommandText(), "P_GET_SYS_PARAM_VALUE");
    EXPECT_EQ(query.PSGetQuoteChar(), "");
    EXPECT_TRUE(query.PSIsSQLBased());
    EXPECT_TRUE(query.PSIsSQLSupported());
    EXPECT_FALSE(query.PSUpdateRecord(ukModify, nullptr));

    // An empty text is ignored, and the current SQL stays.
    query.PSSetCommandText("");
    EXPECT_EQ(query.PSGetCommandText(), "select 1 as ONE");
    query.PSSetCommandText("select 2");
    EXPECT_EQ(query.PSGetCommandText(), "select 2");

    // A refusal of the service becomes an update error with its number.
    const EUpdateError prev("first", "EZMPSqlError", 547, 0);
    const EUpdateError sqlError =
        query.PSGetUpdateException(std::make_exception_ptr(EZMPSqlError(2601, "duplicate")), &prev);
    EXPECT_EQ(sqlError.Message(), "duplicate");
    EXPECT_EQ(sqlError.Context(), "EZMPSqlError");
    EXPECT_EQ(sqlError.ErrorCode(), 2601);
    EXPECT_EQ(sqlError.PreviousError(), 547);
    // An exception that is not an EZMPSqlError gets error code 0 and keeps its message.
    const EUpdateError other = query.PSGetUpdateException(std::make_exception_ptr(Exception("other")), nullptr);
    EXPECT_EQ(other.ErrorCode(), 0);
    EXPECT_EQ(other.Message(), "other");
}

// PSGetParams hands out a copy. An empty list changes nothing, while a filled one closes the query
// and copies the values into its parameters.
TEST_F(DataSetFixture, ParametersForTheProviderAndBack)
{
    query.Parameters().AddParam("NR", ftGuid, "{00000000-0000-0000-0000-000000000001}");
    OpenWith(ThreeRows);
    TParams params = query.PSGetParams();
    ASSERT_EQ(params.Count(), 1);
    EXPECT_EQ(params[0].Name, "NR");
    query.PSSetParams(TParams());   // empty: nothing changes
    EXPECT_TRUE(query.Active());
    params[0].Value = Variant("{00000000-0000-0000-0000-000000000002}");
    query.PSSetParams(params);
    EXPECT_FALSE(query.Active());
    EXPECT_EQ(query.Parameters()[0]->Value(), Variant("{00000000-0000-0000-0000-000000000002}"));
}

// Setting the SQL from a list closes an open query and joins the lines with "\n".
TEST_F(DataSetFixture, NewLinesCloseTheQueryAndBecomeItsText)
{
    OpenWith(ThreeRows);
    query.SetSQL(QStringList{"select *", "from T_TASKS"});
    EXPECT_FALSE(query.Active());
    EXPECT_EQ(query.CommandText(), "select *\nfrom T_TASKS");
}

// Post marks a row modified only when a value really differs. Append adds a new row at the end,
// with unset fields null. Delete moves the row, with its old values, into DeletedRows and leaves
// the cursor on the row that followed it.
TEST_F(DataSetFixture, LocalEditsChangeTheRowsAndTheirStates)
{
    OpenWith(ThreeRows);
    query.SetRecNo(2);
    query.Edit();
    query.FieldByName("NAME")->SetValue("deux");
    query.Post();
    EXPECT_EQ(query.RemoteData()[1].RowState, TRESTRowState::rsModified);
    EXPECT_EQ(query.RemoteData()[1].Value(1), Variant("deux"));
    EXPECT_EQ(query.RemoteData()[0].RowState, TRESTRowState::rsUnmodified);

    // An edit that changes nothing leaves the row unmodified.
    query.SetRecNo(1);
    query.Edit();
    query.Post();
    EXPECT_EQ(query.RemoteData()[0].RowState, TRESTRowState::rsUnmodified);

    query.Append();
    query.FieldByName("NR")->SetValue("{00000000-0000-0000-0000-000000000004}");
    query.Post();
    ASSERT_EQ(query.RecordCount(), 4);
    EXPECT_EQ(query.RecNo(), 4);
    EXPECT_EQ(query.RemoteData()[3].RowState, TRESTRowState::rsNew);
    EXPECT_EQ(query.FieldByName("NR")->AsString(), "{00000000-0000-0000-0000-000000000004}");
    EXPECT_TRUE(query.FieldByName("NAME")->IsNull());

    query.SetRecNo(1);
    query.Delete();
    EXPECT_EQ(query.RecordCount(), 3);
    ASSERT_EQ(query.RemoteData().DeletedRows().size(), 1u);
    EXPECT_EQ(query.RemoteData().DeletedRows()[0].RowState, TRESTRowState::rsDeleted);
    EXPECT_EQ(query.RemoteData().DeletedRows()[0].Value(1), Variant("one"));
    EXPECT_EQ(query.FieldByName("NAME")->AsString(), "deux");
}

// The filter text can be set, but switching filtering on raises and leaves every row visible.
TEST_F(DataSetFixture, FilteringIsRefusedClearly)
{
    OpenWith(ThreeRows);
    query.SetFilter("NAME = 'one'");
    EXPECT_THROW(query.SetFiltered(true), EDatabaseError);
    EXPECT_FALSE(query.Filtered());
    EXPECT_EQ(query.RecordCount(), 3);
}

// Destroying the connection clears the query's pointer, so later calls find no connection rather
// than a dangling one.
TEST_F(DataSetFixture, ADestroyedConnectionIsForgotten)
{
    auto own = std::make_unique<TZMPUniConnection>();
    own->SetRESTConnection(transport);
    query.SetConnection(own.get());
    EXPECT_EQ(query.Connection(), own.get());
    own.reset();
    EXPECT_EQ(query.Connection(), nullptr);
    EXPECT_THROW(query.Open(), ERESTDataSetError);
    EXPECT_FALSE(query.PSInTransaction());
    query.PSStartTransaction();   // without connection: nothing
    EXPECT_TRUE(transport->Requests.empty());
}

// DATA arrives as base64, and "AAEC" decodes to bytes 00 01 02. NOTE is a wide memo read through
// the stream as UTF-16LE, so "été" gives six bytes.
TEST_F(DataSetFixture, BlobStreamsReadAndWriteTheFieldValue)
{
    OpenWith(R"({"cols":[{"name":"NR","type":11},{"name":"DATA","type":7},{"name":"NOTE","type":2,"isLong":true}],
        "rows":[[1,"AAEC","été"]]})");
    TField* data = query.FieldByName("DATA");
    TField* note = query.FieldByName("NOTE");
    {
        auto s = query.CreateBlobStream(data, bmRead);
        EXPECT_EQ(s->readAll(), QByteArray::fromHex("000102"));
        EXPECT_EQ(query.CreateBlobStream(note, bmRead)->readAll(), QByteArray("\xE9\0t\0\xE9\0", 6));   // UTF-16
    }
    // A write stream needs edit or insert mode; read mode does not.
    try {
        query.CreateBlobStream(data, bmWrite);
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains("Dataset not in edit or insert mode")) << e.what();
    }

    query.Edit();
    {
        // Truncating at position 1 keeps the first byte, so after writing 07 08 the value is 00 07
        // 08.
        auto s = query.CreateBlobStream(data, bmReadWrite);
        s->seek(1);
        s->Truncate();
        s->write("\x07\x08", 2);
    }
    // The UTF-16LE bytes "n\0o\0" read back as the string "no".
    query.CreateBlobStream(note, bmWrite)->write(QByteArray("n\0o\0", 4));
    query.CreateBlobStream(data, bmReadWrite).reset();   // unmodified: the value stays
    query.Post();
    EXPECT_EQ(data->AsBytes(), QByteArray::fromHex("000708"));
    EXPECT_EQ(note->AsString(), "no");
    EXPECT_EQ(query.RemoteData()[0].RowState, TRESTRowState::rsModified);
}
