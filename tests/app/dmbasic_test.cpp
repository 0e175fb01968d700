/*
 * Drives the record module TDMBasicData against the in-memory REST service. Each test installs the
 * service with a T_TEST_RECORDS table, opens, edits, deletes or inserts through a module, and
 * checks both the module's state and the requests the service received. A save must send all
 * queued changes in one execute batch and leave no transaction open. When the service or a
 * validation refuses, the edit must survive so a later save can send it again. Further tests cover
 * the current-key parameter, titles and event order, the state table fed through
 * DataSourceStateChange, a master with one detail, and lookup filling.
 */
#include "app/DMBasic.h"
#include "data/ZMPRESTConnection.h"
#include "data/ZMPUniQuery.h"
#include "dmbasic_rest_support.h"
#include "platform/core/ZMPExceptions.h"

#include <gtest/gtest.h>
#include <ostream>

namespace {

// A record module over one small table, opened by its "NR".
class TDMTestRecord : public TDMBasicData {
public:
    // The query returns one row for a given NR and every row when NR is Null. Because the
    // parameter starts as Null, OpenData without SetParamCurrentID loads the whole table. The
    // saved commands checked below name the table set here.
    explicit TDMTestRecord(QObject* owner = nullptr) : TDMBasicData(owner)
    {
        qryData()->SetSQL(QStringList{QStringLiteral("SELECT * FROM T_TEST_RECORDS WHERE NR = :NR OR :NR IS NULL")});
        TUniParameter* p = qryData()->Parameters().Add();
        p->SetName(QStringLiteral("NR"));
        p->SetDataType(ftGuid);
        p->SetSize(16);
        p->SetPrecision(255);
        p->SetValue(Variant::Null());
        SetTableName(QStringLiteral("T_TEST_RECORDS"));
    }
    using TDMBasicData::SetFieldDescriptionName;
    using TDMBasicData::SetFieldValueAllRecords;
};

// NR is the non-null key, DESIGNATION non-null text, STATUS an int and REMARK nullable text. Each
// (n, text) pair becomes a row of Key(n), the text, STATUS 1 and a null REMARK.
TFakeTable TestRecords(const std::vector<std::pair<int, QString>>& rows)
{
    TFakeTable t;
    t.Columns = {{"NR", wire::Guid, true, false},
                 {"DESIGNATION", wire::NVarChar, false, false},
                 {"STATUS", wire::Int, false, false},
                 {"REMARK", wire::NVarChar, false, true}};
    for (const auto& [n, designation] : rows)
        t.Rows.push_back(QJsonArray{Key(n), designation, 1, QJsonValue()});
    return t;
}

class DMBasicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every test starts with a new service holding record 1 "Alpha"; tests that need other
        // rows replace the table before they open.
        FService = InstallFakeService();
        FService->SetTable("T_TEST_RECORDS", TestRecords({{1, "Alpha"}}));
    }
    void TearDown() override { RemoveFakeService(); }

    // Opens the module on record 1 and forgets the requests of the open.
    void OpenRecordOne(TDMTestRecord& dm)
    {
        dm.SetParamCurrentID(Key(1));
        dm.OpenData();
        FService->ClearRequests();
    }

    std::shared_ptr<TFakeRESTService> FService;
};

// ---------------------------------------------------------------- opening, editing, saving

TEST_F(DMBasicTest, RecordIsOpenedEditedAndSavedInOneExecuteRequest)
{
    TDMTestRecord dm;
    int lookupRefreshes = 0;
    dm.SetRefreshMethod([&] { ++lookupRefreshes; });

    dm.SetParamCurrentID(Key(1));
    dm.OpenData();
    ASSERT_EQ(FService->CountOpens("T_TEST_RECORDS"), 1);
    EXPECT_EQ(FService->Requests.back().Parameter("@NR").toString(), Key(1));
    EXPECT_TRUE(dm.Active());
    EXPECT_EQ(dm.State(), dsBrowse);
    EXPECT_EQ(dm.CurrentID(), Variant(Key(1)));
    EXPECT_EQ(dm.CurrentTitle(), "Alpha");
    FService->ClearRequests();

    dm.EditData();
    dm.qryData()->FieldByName("DESIGNATION")->SetValue(QStringLiteral("Alpha 2"));
    EXPECT_EQ(dm.State(), dsEdit);
    // The service has the new text when the module reads the record again after the save.
    FService->Table("T_TEST_RECORDS").Rows[0][1] = "Alpha 2";

    dm.SaveData();

    ASSERT_EQ(FService->CountExecutes(), 1);
    // The last execute is picked from all recorded requests, because the save also sends an open
    // after it.
    const TFakeRequest* execute = nullptr;
    for (const TFakeRequest& r : FService->Requests)
        if (r.IsExecute())
            execute = &r;
    ASSERT_NE(execute, nullptr);
    const QStringList commands = execute->Commands();
    ASSERT_EQ(commands.size(), 1);
    EXPECT_TRUE(commands[0].startsWith("update T_TEST_RECORDS set DESIGNATION", Qt::CaseInsensitive)) << commands[0].toStdString();
    // The save ends with a re-read of the record, then the lookup refresh.
    EXPECT_TRUE(FService->Requests.back().IsOpenQuery());
    EXPECT_EQ(lookupRefreshes, 1);
    EXPECT_EQ(dm.State(), dsBrowse);
    EXPECT_EQ(dm.qryData()->ChangeCount(), 0);
    EXPECT_EQ(dm.CurrentID(), Variant(Key(1)));
    EXPECT_EQ(dm.qryData()->FieldByName("DESIGNATION")->AsString(), "Alpha 2");
    EXPECT_FALSE(SessionConnection()->InTransaction());
}

TEST_F(DMBasicTest, RefusedSaveKeepsTheEditAndTheNextSaveSendsItAgain)
{
    TDMTestRecord dm;
    int lookupRefreshes = 0;
    dm.SetRefreshMethod([&] { ++lookupRefreshes; });
    OpenRecordOne(dm);

    dm.EditData();
    dm.qryData()->FieldByName("DESIGNATION")->SetValue(QStringLiteral("Refused text"));
    FService->RefuseNextExecute(547, QStringLiteral("conflict with a reference"));

    // The service's refusal number must arrive as NativeError of the SQL error the save raises.
    try {
        dm.SaveData();
        FAIL() << "the refusal must reach the caller";
    } catch (const EZMPSqlError& e) {
        EXPECT_EQ(e.NativeError(), 547);
    }
    EXPECT_EQ(FService->CountExecutes(), 1);
    EXPECT_EQ(dm.State(), dsEdit);
    EXPECT_EQ(dm.qryData()->FieldByName("DESIGNATION")->AsString(), "Refused text");
    EXPECT_EQ(lookupRefreshes, 0);
    EXPECT_FALSE(SessionConnection()->InTransaction());
    EXPECT_TRUE(SessionConnection()->TransCommands().empty());

    // The user saves again: the same change travels again and is accepted.
    FService->ClearRequests();
    // RefuseNextExecute applies only once, so this save is accepted. Requests.front() is the
    // execute because the requests were cleared just before.
    dm.SaveData();
    ASSERT_EQ(FService->CountExecutes(), 1);
    const QStringList commands = FService->Requests.front().Commands();
    ASSERT_EQ(commands.size(), 1);
    EXPECT_TRUE(commands[0].contains("DESIGNATION"));
    EXPECT_EQ(dm.State(), dsBrowse);
    EXPECT_EQ(lookupRefreshes, 1);
}

// A module whose detail step fails after its own row was queued.
class TDMFailingDetail : public TDMTestRecord {
public:
    bool Fail = true;

protected:
    // The base step queues the module's own update before the throw, so the test checks that an
    // already-queued command is dropped and not sent.
    void DoUpdateBatch() override
    {
        TDMTestRecord::DoUpdateBatch();
        if (Fail)
            throw EDatabaseError(QStringLiteral("detail could not be applied"));
    }
};

TEST_F(DMBasicTest, FailureWhileApplyingRollsTheQueueBackAndSendsNothing)
{
    TDMFailingDetail dm;
    OpenRecordOne(dm);
    dm.EditData();
    dm.qryData()->FieldByName("DESIGNATION")->SetValue(QStringLiteral("Queued, then dropped"));

    // The service receives nothing, not even a partial batch: the queued update goes with the
    // rolled-back queue.
    EXPECT_THROW(dm.SaveData(), EDatabaseError);
    EXPECT_TRUE(FService->Requests.empty());
    EXPECT_FALSE(SessionConnection()->InTransaction());
    EXPECT_TRUE(SessionConnection()->TransCommands().empty());
    EXPECT_EQ(dm.State(), dsEdit);
    EXPECT_EQ(dm.qryData()->FieldByName("DESIGNATION")->AsString(), "Queued, then dropped");

    // With Fail off the same edit is queued again and sent as one command, so the dropped queue
    // left nothing behind.
    dm.Fail = false;
    dm.SaveData();
    ASSERT_EQ(FService->CountExecutes(), 1);
    EXPECT_EQ(FService->Requests.front().Commands().size(), 1);
    EXPECT_EQ(dm.State(), dsBrowse);
}

TEST_F(DMBasicTest, ValidationErrorsStopTheSaveBeforeAnythingIsSent)
{
    TDMTestRecord dm;
    OpenRecordOne(dm);

    // A required column left empty: 100001 with the field's label.
    dm.EditData();
    dm.qryData()->FieldByName("DESIGNATION")->SetValue(QString());
    try {
        dm.SaveData();
        FAIL() << "an empty required field must stop the save";
    } catch (const EZMPApplicationError& e) {
        EXPECT_EQ(e.ZMPErrorCode(), 100001);
        EXPECT_EQ(e.ZMPArg1(), Variant("DESIGNATION"));
    }
    EXPECT_TRUE(FService->Requests.empty());
    EXPECT_EQ(dm.State(), dsEdit);
    EXPECT_FALSE(SessionConnection()->InTransaction());

    // The window's validation runs first and stops it the same way.
    int validations = 0;
    // The hook throws its own error before anything is sent; validations being 1 shows it ran once
    // for this save.
    dm.OnValidateData = [&](QObject* sender) {
        EXPECT_EQ(sender, &dm);
        ++validations;
        throw EZMPApplicationError("TfrmTest", "Validate", 100002);
    };
    dm.qryData()->Edit();
    dm.qryData()->FieldByName("DESIGNATION")->SetValue(QStringLiteral("Filled"));
    EXPECT_THROW(dm.SaveData(), EZMPApplicationError);
    EXPECT_EQ(validations, 1);
    EXPECT_TRUE(FService->Requests.empty());
}

TEST_F(DMBasicTest, CallersOpenTransactionIsCommittedWithTheSave)
{
    TDMTestRecord dm;
    OpenRecordOne(dm);
    SessionConnection()->BeginTrans();
    dm.EditData();
    dm.qryData()->FieldByName("DESIGNATION")->SetValue(QStringLiteral("Inside"));
    dm.SaveData();
    EXPECT_EQ(FService->CountExecutes(), 1);
    EXPECT_FALSE(SessionConnection()->InTransaction());
}

TEST_F(DMBasicTest, DeletingTheRowPutsTheModuleInEditAndSavesOneDelete)
{
    TDMTestRecord dm;
    OpenRecordOne(dm);
    dm.DeleteData();
    EXPECT_EQ(dm.State(), dsEdit);
    // The service table is emptied to match the delete, so the re-read after the save finds no
    // row.
    FService->Table("T_TEST_RECORDS").Rows.clear();
    dm.SaveData();
    ASSERT_EQ(FService->CountExecutes(), 1);
    const QStringList commands = FService->Requests.front().Commands();
    ASSERT_EQ(commands.size(), 1);
    EXPECT_TRUE(commands[0].startsWith("delete from T_TEST_RECORDS", Qt::CaseInsensitive));
    EXPECT_EQ(dm.State(), dsBrowse);
}

TEST_F(DMBasicTest, CancelBatchAfterADeletionBringsTheRowBack)
{
    FService->SetTable("T_TEST_RECORDS", TestRecords({{1, "Alpha"}, {2, "Beta"}}));
    TDMTestRecord dm;
    dm.OpenData();   // NR Null: every row
    dm.NextData();
    ASSERT_EQ(dm.CurrentID(), Variant(Key(2)));
    dm.DeleteData();
    EXPECT_EQ(dm.State(), dsEdit);
    // Deleting row 2 moves the cursor to row 1, and CurrentID follows.
    EXPECT_EQ(dm.CurrentID(), Variant(Key(1)));
    dm.CancelBatch();
    EXPECT_EQ(dm.State(), dsBrowse);
    // CancelBatch brings the deleted row back, so both rows return and CurrentID again matches the
    // row the query is on.
    EXPECT_EQ(dm.RecordCountData(), 2);
    EXPECT_EQ(dm.CurrentID(), dm.qryData()->FieldByName("NR")->Value());
}

TEST_F(DMBasicTest, NewRecordGetsKeyStatusAndInsertState)
{
    FService->SetTable("T_TEST_RECORDS", TestRecords({}));
    TDMTestRecord dm;
    dm.OpenData();
    EXPECT_TRUE(dm.CurrentID().IsNull());
    EXPECT_TRUE(dm.IsEmptyData());
    // Read-only is switched on before the insert so the test can check that InsertData clears it.
    dm.SetDataReadOnly(true);

    dm.InsertData();
    EXPECT_EQ(dm.State(), dsInsert);
    const Variant nr = dm.qryData()->FieldByName("NR")->Value();
    TGUID g;
    // The new NR must parse as a GUID and equal GUIDToVariant of the parsed value, so the module
    // makes keys as braced upper-case text.
    ASSERT_TRUE(TryStringToGUID(nr.AsString(), g));
    EXPECT_EQ(GUIDToVariant(g), nr);   // braced upper-case text
    EXPECT_EQ(dm.qryData()->FieldByName("STATUS")->Value(), Variant(1));
    EXPECT_FALSE(dm.DataReadOnly());
    EXPECT_EQ(dm.CurrentID(), nr);
}

// -------------------------------------------------------------------------- opening key

TEST_F(DMBasicTest, ParamCurrentIDReopensOnlyForANewKey)
{
    FService->SetTable("T_TEST_RECORDS", TestRecords({{1, "Alpha"}}));
    TDMTestRecord dm;
    OpenRecordOne(dm);

    // Setting the key that is already open sends no request at all.
    dm.SetParamCurrentID(Key(1));
    EXPECT_EQ(FService->Requests.size(), 0u);

    // The table is swapped before the key changes so the reopen returns the Beta row.
    FService->SetTable("T_TEST_RECORDS", TestRecords({{2, "Beta"}}));
    dm.SetParamCurrentID(Key(2));
    ASSERT_EQ(FService->CountOpens("T_TEST_RECORDS"), 1);
    EXPECT_EQ(FService->Requests.back().Parameter("@NR").toString(), Key(2));
    EXPECT_EQ(dm.CurrentID(), Variant(Key(2)));

    // Without AutoRefresh the key waits for the next open; switching it on catches up.
    dm.SetAutoRefresh(false);
    dm.SetParamCurrentID(Key(1));
    EXPECT_EQ(FService->CountOpens("T_TEST_RECORDS"), 1);
    dm.SetAutoRefresh(true);
    EXPECT_EQ(FService->CountOpens("T_TEST_RECORDS"), 2);
    EXPECT_EQ(FService->Requests.back().Parameter("@NR").toString(), Key(1));
    EXPECT_TRUE(dm.Active());
}

TEST_F(DMBasicTest, UnknownParameterOrFieldNamesRaise)
{
    TDMTestRecord dm;
    // ParamByName raises even on a closed module; FieldByName is checked after the open, once
    // fields exist.
    EXPECT_THROW(dm.qryData()->ParamByName("NOPE"), EDatabaseError);
    OpenRecordOne(dm);
    EXPECT_THROW(dm.qryData()->FieldByName("NOPE"), EDatabaseError);
}

// ------------------------------------------------------------------------ titles, events

TEST_F(DMBasicTest, TitleIsCutAfterThirtyCharacters)
{
    struct Case { QString designation; QString title; };
    // Titles of up to 30 characters stay whole. Longer ones keep 27 characters plus "...", so 31
    // or 80 characters both give a 30-character title.
    const std::vector<Case> cases = {
        {"", ""},
        {"Short", "Short"},
        {QString(30, 'x'), QString(30, 'x')},
        {QString(31, 'y'), QString(27, 'y') + "..."},
        {QString(80, 'z'), QString(27, 'z') + "..."},
    };
    for (const Case& c : cases) {
        FService->SetTable("T_TEST_RECORDS", TestRecords({{1, c.designation}}));
        // A new module is made for each case, because each case replaces the table before its
        // open.
        TDMTestRecord dm;
        OpenRecordOne(dm);
        EXPECT_EQ(dm.CurrentTitle(), c.title) << c.designation.toStdString();
    }
    TDMTestRecord closed;
    EXPECT_EQ(closed.CurrentTitle(), "");
}

TEST_F(DMBasicTest, TitleFollowsTheDescriptionFieldWhileTyped)
{
    TDMTestRecord dm;
    OpenRecordOne(dm);
    QStringList titles;
    // Only changes of the description field fire OnChangeTitle; the REMARK change below must add
    // nothing.
    dm.OnChangeTitle = [&](QObject*) { titles << dm.CurrentTitle(); };
    dm.EditData();
    dm.qryData()->FieldByName("DESIGNATION")->SetValue(QStringLiteral("Typed"));
    dm.qryData()->FieldByName("REMARK")->SetValue(QStringLiteral("not the title"));
    EXPECT_EQ(titles, QStringList({"Typed"}));

    // Another description field: the hook moves with it.
    titles.clear();
    // After the switch, DESIGNATION changes are ignored and REMARK changes fire the hook.
    dm.SetFieldDescriptionName("REMARK");
    dm.qryData()->FieldByName("DESIGNATION")->SetValue(QStringLiteral("Ignored"));
    dm.qryData()->FieldByName("REMARK")->SetValue(QStringLiteral("Remark title"));
    EXPECT_EQ(titles, QStringList({"Remark title"}));
}

TEST_F(DMBasicTest, ScrollFiresCurrentIDPositionAndTitleInThatOrder)
{
    FService->SetTable("T_TEST_RECORDS", TestRecords({{1, "Alpha"}, {2, "Beta"}, {3, "Gamma"}}));
    TDMTestRecord dm;
    QStringList events;
    // mid(1, 8) drops the opening brace and keeps the first GUID group, so Key(2) logs
    // "id:00000002".
    dm.OnChangeCurrentID = [&](QObject*) { events << "id:" + dm.CurrentID().AsString().mid(1, 8); };
    dm.OnChangePosition = [&](QObject*) { events << "position"; };
    dm.OnChangeTitle = [&](QObject*) { events << "title:" + dm.CurrentTitle(); };
    dm.OnChangeDataReadOnly = [&](QObject*) { events << "readonly"; };

    dm.OpenData();
    EXPECT_EQ(events, QStringList({"id:00000001", "position", "title:Alpha"}));
    EXPECT_EQ(dm.RecordPosition(), crpFirst);

    events.clear();
    dm.NextData();
    EXPECT_EQ(events, QStringList({"id:00000002", "position", "title:Beta"}));
    EXPECT_EQ(dm.RecordPosition(), crpMiddle);

    events.clear();
    // With position events disabled the key and title events still fire. The second NextData, at
    // the last row, does not move.
    dm.DisableChangePosition();
    dm.NextData();
    dm.NextData();   // at the end: the row stays
    EXPECT_EQ(events.first(), "id:00000003");
    EXPECT_FALSE(events.contains("position"));
    EXPECT_EQ(dm.RecordPosition(), crpLast);
    dm.EnableChangePosition();

    // Reopening runs the key events again for the first row, even with the same key.
    dm.FirstData();
    events.clear();
    // ReOpenData closes first, so the close's position event comes first. The key events for row 1
    // follow even though the key did not change.
    dm.ReOpenData(true);
    EXPECT_EQ(events.front(), "position");   // the close
    EXPECT_TRUE(events.contains("id:00000001"));

    events.clear();
    dm.SetDataReadOnly(true);
    // Setting the same read-only value twice fires the event only once, and read-only reaches the
    // fields as well.
    dm.SetDataReadOnly(true);
    EXPECT_EQ(events, QStringList({"readonly"}));
    EXPECT_TRUE(dm.qryData()->FieldByName("DESIGNATION")->ReadOnly());

    events.clear();
    dm.CloseData();
    // Closing fires position and an empty title but no key event, because CurrentID is kept.
    EXPECT_EQ(events, QStringList({"position", "title:"}));
    EXPECT_EQ(dm.RecordPosition(), crpUnknow);
    EXPECT_EQ(dm.CurrentID(), Variant(Key(1)));   // kept over the close
    EXPECT_EQ(dm.RecordCountData(), 0);
}

TEST_F(DMBasicTest, RecordPositionOfASingleRowIsFirstLast)
{
    TDMTestRecord dm;
    OpenRecordOne(dm);
    EXPECT_EQ(dm.RecordPosition(), crpFirstLast);
}

TEST_F(DMBasicTest, SetFieldValueAllRecordsEditsEveryRowAndKeepsThePosition)
{
    FService->SetTable("T_TEST_RECORDS", TestRecords({{1, "Alpha"}, {2, "Beta"}, {3, "Gamma"}}));
    TDMTestRecord dm;
    dm.OpenData();
    // The module stands on row 2 before the bulk edit, to check that it returns there.
    dm.NextData();
    dm.SetFieldValueAllRecords("REMARK", QStringLiteral("same"));
    dm.PostData();
    EXPECT_EQ(dm.CurrentID(), Variant(Key(2)));
    // PostData posts the row, but the module stays in edit with the batch still unsaved.
    EXPECT_EQ(dm.State(), dsEdit);
    dm.FirstData();
    // NextData runs after each check, so rows 1 to 3 are each checked once.
    for (int i = 0; i < 3; ++i, dm.NextData())
        EXPECT_EQ(dm.qryData()->FieldByName("REMARK")->AsString(), "same");
}

// --------------------------------------------------------------------------- state rules

// The state hook fed directly: each step is (sender is the master source?, new state).
struct StateCase {
    const char* name;
    // true sends the module's own dsData as sender; false sends an unrelated pointer, which counts
    // as a detail source.
    std::vector<std::pair<bool, TDataSetState>> steps;
    std::vector<TDataSetState> expected;   // State after each step
    int changeEvents;                      // OnChangeState calls
};
void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class DMBasicStateRules : public DMBasicTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(DMBasicStateRules, FollowTheRecordStateTable)
{
    const StateCase& c = GetParam();
    TDMTestRecord dm;
    int events = 0;
    dm.OnChangeState = [&](QObject*) { ++events; };
    int otherSource = 0;   // any sender that is not a data source of a module
    std::vector<TDataSetState> states;
    for (const auto& [master, state] : c.steps) {
        // The address of a local int can never be the module's dsData, so the module treats it as
        // some other source.
        dm.DataSourceStateChange(master ? static_cast<void*>(dm.dsData()) : &otherSource, state);
        states.push_back(dm.State());
    }
    EXPECT_EQ(states, c.expected);
    EXPECT_EQ(events, c.changeEvents);
}

// The cases encode these rules. Master states are taken over, except that once in edit a master
// browse or inactive keeps edit. A detail insert makes edit. A detail browse opens an inactive
// module to browse, and a detail inactive never makes it inactive. A step that leaves the state
// unchanged fires no event. The last argument names each case after StateCase::name.
INSTANTIATE_TEST_SUITE_P(Cases, DMBasicStateRules, ::testing::Values(
    StateCase{"MasterOpensEditsAndCloses",
              {{true, dsBrowse}, {true, dsEdit}, {true, dsBrowse}, {true, dsInactive}},
              {dsBrowse, dsEdit, dsEdit, dsEdit}, 2},
    StateCase{"MasterInsertIsInsert", {{true, dsInsert}}, {dsInsert}, 1},
    StateCase{"MasterBrowseThenInactive", {{true, dsBrowse}, {true, dsInactive}}, {dsBrowse, dsInactive}, 2},
    StateCase{"DetailOpensInactiveMasterToBrowse", {{false, dsBrowse}, {false, dsInactive}}, {dsBrowse, dsBrowse}, 2},
    StateCase{"DetailInsertMakesEdit", {{true, dsBrowse}, {false, dsInsert}, {false, dsBrowse}}, {dsBrowse, dsEdit, dsEdit}, 2},
    StateCase{"SameStateChangesNothing", {{true, dsBrowse}, {true, dsBrowse}, {false, dsBrowse}}, {dsBrowse, dsBrowse, dsBrowse}, 1},
    StateCase{"DetailCloseNeverMakesInactive", {{true, dsBrowse}, {false, dsInactive}}, {dsBrowse, dsBrowse}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DMBasicTest, CancelAndAcceptReturnToBrowseUnconditionally)
{
    // The module was never opened, so its state comes only from the changes fed here; cancel and
    // accept each add a browse event.
    TDMTestRecord dm;   // closed
    QList<TDataSetState> seen;
    dm.OnChangeState = [&](QObject*) { seen << dm.State(); };
    dm.DataSourceStateChange(dm.dsData(), dsInsert);
    dm.CancelBatch();
    dm.DataSourceStateChange(dm.dsData(), dsEdit);
    dm.AcceptChanges();
    EXPECT_EQ(seen, QList<TDataSetState>({dsInsert, dsBrowse, dsEdit, dsBrowse}));
}

TEST_F(DMBasicTest, StateEventsFollowTheQueryInOrder)
{
    TDMTestRecord dm;
    QList<TDataSetState> seen;
    dm.OnChangeState = [&](QObject*) { seen << dm.State(); };
    dm.SetParamCurrentID(Key(1));
    dm.OpenData();
    dm.EditData();
    dm.PostData();
    dm.SaveData();
    // PostData and SaveData together add only one browse event: post leaves the module in edit,
    // and only the save returns it to browse.
    EXPECT_EQ(seen, QList<TDataSetState>({dsBrowse, dsEdit, dsBrowse}));
}

// A master with one detail: the detail's changes reach the master as non-master changes.
class TDMTestMaster : public TDMTestRecord {
public:
    // The detail is marked non-master and forwards its state changes into the master's
    // DataSourceStateChange with its own source as sender. That sender is not the master's dsData,
    // so the master applies the detail rules.
    TDMTestMaster()
    {
        FDetail = std::make_unique<TDMTestRecord>();
        FDetail->SetAutoRefresh(true);
        FDetail->SetIsMasterDataSource(false);
        FDetail->DetailChangeDMState = [this](void* sender, TDataSetState s) { DataSourceStateChange(sender, s); };
    }
    TDMTestRecord* Detail() const { return FDetail.get(); }

protected:
    // Each override runs the master's own step before the detail's. On save the master's commands
    // are therefore queued first, which the two-command order below expects.
    void DoOpenData() override
    {
        TDMTestRecord::DoOpenData();
        FDetail->OpenData();
    }
    void DoUpdateBatch() override
    {
        TDMTestRecord::DoUpdateBatch();
        FDetail->UpdateBatch();
    }
    void DoAcceptChanges() override
    {
        TDMTestRecord::DoAcceptChanges();
        FDetail->AcceptChanges();
    }
    void DoCancelBatch() override
    {
        TDMTestRecord::DoCancelBatch();
        FDetail->CancelBatch();
    }
    void CloseOtherDetail() override { FDetail->CloseData(); }

private:
    std::unique_ptr<TDMTestRecord> FDetail;
};

TEST_F(DMBasicTest, DetailChangesPutTheMasterInEditAndAreSavedInTheSameRequest)
{
    FService->SetTable("T_TEST_RECORDS", TestRecords({{1, "Alpha"}, {2, "Beta"}}));
    TDMTestMaster master;
    master.OpenData();
    EXPECT_EQ(master.State(), dsBrowse);
    EXPECT_EQ(master.Detail()->State(), dsBrowse);

    // The detail delete puts the detail in edit and, through the forwarded state, the master as
    // well.
    master.Detail()->DeleteData();
    EXPECT_EQ(master.Detail()->State(), dsEdit);
    EXPECT_EQ(master.State(), dsEdit);

    // The detail closing never brings the master back.
    master.Detail()->CloseData();
    EXPECT_EQ(master.State(), dsEdit);
    master.Detail()->OpenData();
    master.Detail()->DeleteData();
    master.EditData();
    master.qryData()->FieldByName("DESIGNATION")->SetValue(QStringLiteral("Master"));

    // The master update and the detail delete travel in one batch, master first.
    FService->ClearRequests();
    master.SaveData();
    ASSERT_EQ(FService->CountExecutes(), 1);
    const QStringList commands = FService->Requests.front().Commands();
    ASSERT_EQ(commands.size(), 2);
    EXPECT_TRUE(commands[0].startsWith("update", Qt::CaseInsensitive));
    EXPECT_TRUE(commands[1].startsWith("delete", Qt::CaseInsensitive));
    EXPECT_EQ(master.State(), dsBrowse);
    EXPECT_EQ(master.Detail()->State(), dsBrowse);
}

// A module with a list of its own, registered as its components are.
class TDMWithOwnList : public TDMTestRecord {
public:
    // Registering a source makes its state changes reach the module. The outside source is
    // registered too but is owned and outlived by the caller.
    explicit TDMWithOwnList(TZMPDataSource* outside = nullptr)
    {
        FList.FieldDefs().Add("VALUE", ftInteger);
        FListSource.SetDataSet(&FList);
        RegisterDataSource(&FListSource);
        if (outside)
            RegisterDataSource(outside);
    }
    TZMPUniDataSet& List() { return FList; }

private:
    TZMPUniDataSet FList;
    TZMPDataSource FListSource;
};

TEST_F(DMBasicTest, OwnSourcesCountAsRecordChangesAndOutliveNothing)
{
    TZMPUniDataSet outsideRows;
    outsideRows.FieldDefs().Add("VALUE", ftInteger);
    TZMPDataSource outside;
    outside.SetMasterDataSource(false);
    outside.SetDataSet(&outsideRows);
    {
        TDMWithOwnList dm(&outside);
        QList<TDataSetState> seen;
        dm.OnChangeState = [&](QObject*) { seen << dm.State(); };
        dm.List().CreateDataSet();   // its source is a master source: browse
        dm.List().Append();          // insert
        dm.List().FieldByName("VALUE")->SetValue(1);
        dm.List().Post();
        EXPECT_EQ(seen, QList<TDataSetState>({dsBrowse, dsInsert}));
        // Its own list member goes before the module's base part: that must be harmless.
    }
    // A source that outlives the module reports to nobody.
    outsideRows.CreateDataSet();
    outsideRows.Append();
    outsideRows.Cancel();
    // Getting here without a crash is the check: the destroyed module must no longer be reached by
    // the outside source's changes.
    SUCCEED();
}

TEST_F(DMBasicTest, FillLookupFieldTakesTheUnfilteredListsText)
{
    // The lookup list: row 2 is cancelled, so a filtered list would not show it.
    FService->SetTable("V_TEST_LOOKUP", [] {
        TFakeTable t;
        t.Columns = {{"NR", wire::Guid, true}, {"LOOKUPSTRING", wire::NVarChar}, {"STATUS", wire::Int}};
        t.Rows = {QJsonArray{Key(1), "Active entry", 1}, QJsonArray{Key(2), "Cancelled entry", 2}};
        return t;
    }());
    // The lookup query opens the whole view, including the cancelled row with STATUS 2.
    TZMPUniQuery all;
    all.SetConnection(SessionConnection());
    all.SetSQL(QStringList{"SELECT * FROM V_TEST_LOOKUP"});
    all.Open();

    TZMPUniDataSet rows;
    rows.CreateField("REF_NR", ftGuid, 38);
    TField* text = rows.CreateField("REF_TEXT", ftWideString, 100, fkCalculated);
    text->SetKeyFields("REF_NR");
    text->SetLookupDataSet(&all);
    text->SetLookupKeyFields("NR");
    text->SetLookupResultField("LOOKUPSTRING");
    // FillLookupField takes the text for the row's REF_NR from the query passed in, here the
    // unfiltered one.
    rows.OnCalcFields = [&](TDataSet*) { TDMBasic::FillLookupField(rows.FieldByName("REF_TEXT"), &all); };
    rows.CreateDataSet();
    rows.Append();
    rows.FieldByName("REF_NR")->SetValue(Key(2));
    rows.Post();
    // Key(2) is the cancelled entry, so its text can only come from the unfiltered list.
    EXPECT_EQ(rows.FieldByName("REF_TEXT")->AsString(), "Cancelled entry");
}

} // namespace
