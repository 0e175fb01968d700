// Rows, fields, the editing protocol and the change log of the client dataset.
#include "db_support.h"
#include <gtest/gtest.h>

namespace {

// Loads three rows into ds and returns it: Anna has every value, bruno has a Null date, and Carla
// has Null status and amount. Columns are in PeopleDefs order.
TClientDataSet* Three(TClientDataSet& ds)
{
    LoadPeople(ds, {{"{00000000-0000-0000-0000-000000000001}", "Anna", 1, Currency::FromString("10.50"), TDateTime::EncodeDate(2024, 3, 1)},
                    {"{00000000-0000-0000-0000-000000000002}", "bruno", 2, Currency(20), Variant::Null()},
                    {"{00000000-0000-0000-0000-000000000003}", "Carla", Variant::Null(), Variant::Null(), TDateTime::EncodeDate(2023, 1, 5)}});
    return &ds;
}

TEST(ClientDataSet, LoadedRowsReadWithTheirFieldTypes)
{
    TClientDataSet ds;
    Three(ds);
    ASSERT_TRUE(ds.Active());
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_TRUE(ds.Bof());
    // Field names are matched without regard to case.
    EXPECT_EQ(ds.FieldByName("nr")->AsString(), Guid(1));
    EXPECT_EQ(ds.FieldByName("AMOUNT")->Value().VarType(), TVarType::varCurrency);
    EXPECT_EQ(ds.FieldByName("AMOUNT")->AsCurrency(), Currency::FromString("10.5"));
    EXPECT_EQ(ds.FieldByName("VALUE_DATE")->DisplayText(), "01.03.2024");
    EXPECT_EQ(ds.FieldByName("STATUS")->Value().VarType(), TVarType::varInteger);
    // NR is flagged as part of the key.
    EXPECT_TRUE(ds.FieldByName("NR")->ProviderFlags() & pfInKey);
    ds.Last();
    EXPECT_TRUE(ds.FieldByName("STATUS")->IsNull());
    // A Null field reads as 0 through AsInteger and AsFloat; only IsNull tells it apart.
    EXPECT_EQ(ds.FieldByName("STATUS")->AsInteger(), 0);
    EXPECT_EQ(ds.FieldByName("AMOUNT")->AsFloat(), 0.0);
    // Last moves to the last row and also sets Eof.
    EXPECT_TRUE(ds.Eof());
    // FieldByName raises for an unknown name, while FindField returns nullptr.
    EXPECT_THROW(ds.FieldByName("MISSING"), EDatabaseError);
    EXPECT_EQ(ds.FindField("MISSING"), nullptr);
}

TEST(ClientDataSet, NavigationStopsAtBothEnds)
{
    TClientDataSet ds;
    Three(ds);
    int visited = 0;
    // Next on the last row sets Eof without moving, so RecNo stays 3.
    for (ds.First(); !ds.Eof(); ds.Next()) ++visited;
    EXPECT_EQ(visited, 3);
    EXPECT_EQ(ds.RecNo(), 3);
    ds.Prior();
    ds.Prior();
    EXPECT_FALSE(ds.Bof());
    ds.Prior();
    // Bof is set only by a Prior that cannot move any further.
    EXPECT_TRUE(ds.Bof());
    EXPECT_EQ(ds.RecNo(), 1);
    ds.SetRecNo(3);
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "Carla");
    ds.SetRecNo(0);   // out of range: nothing
    ds.SetRecNo(4);
    EXPECT_EQ(ds.RecNo(), 3);
    // MoveBy returns how far it really moved: asked for -5 from row 3, it moves 2.
    EXPECT_EQ(ds.MoveBy(-5), -2);
    EXPECT_TRUE(ds.Bof());
}

TEST(ClientDataSet, EventsRunInTheirOrder)
{
    TClientDataSet ds;
    QStringList log;
    // Each handler built by note records its name, so the log lists events in the order they
    // fired.
    auto note = [&log](const char* what) { return [&log, what](TDataSet*) { log << what; }; };
    ds.BeforeOpen = note("BeforeOpen");
    ds.AfterOpen = note("AfterOpen");
    ds.BeforeInsert = note("BeforeInsert");
    ds.OnNewRecord = [&log](TDataSet* d) { log << "OnNewRecord"; d->FieldByName("STATUS")->SetAsInteger(1); };
    ds.AfterInsert = note("AfterInsert");
    ds.BeforePost = note("BeforePost");
    ds.AfterPost = note("AfterPost");
    ds.BeforeEdit = note("BeforeEdit");
    ds.AfterEdit = note("AfterEdit");
    ds.BeforeCancel = note("BeforeCancel");
    ds.AfterCancel = note("AfterCancel");
    ds.BeforeDelete = note("BeforeDelete");
    ds.AfterDelete = note("AfterDelete");
    ds.BeforeClose = note("BeforeClose");
    ds.AfterClose = note("AfterClose");
    Three(ds);
    ds.Append();
    EXPECT_EQ(ds.State(), dsInsert);
    EXPECT_FALSE(ds.Modified());
    // The default set in OnNewRecord is visible while Modified is still false.
    EXPECT_EQ(ds.FieldByName("STATUS")->AsInteger(), 1);
    ds.FieldByName("NR")->SetAsString(Guid(4));
    ds.Post();
    ds.Edit();
    ds.Cancel();
    ds.Delete();
    ds.Close();
    // Each operation fires its Before and After pair in order, with OnNewRecord between
    // BeforeInsert and AfterInsert.
    EXPECT_EQ(log, QStringList({"BeforeOpen", "AfterOpen", "BeforeInsert", "OnNewRecord", "AfterInsert", "BeforePost",
                                "AfterPost", "BeforeEdit", "AfterEdit", "BeforeCancel", "AfterCancel", "BeforeDelete",
                                "AfterDelete", "BeforeClose", "AfterClose"}));
}

TEST(ClientDataSet, PostErrorHandlerCanRetryOrAbort)
{
    TClientDataSet ds;
    Three(ds);
    ds.FieldByName("NAME")->SetRequired(true);
    int calls = 0;
    // The handler gets the dataset, the error and an action to set. daRetry posts again, and
    // daAbort makes Post throw EAbort.
    ds.OnPostError = [&calls](TDataSet* d, EDatabaseError& e, TDataAction& action) {
        ++calls;
        EXPECT_EQ(e.Message(), "Field 'NAME' must have a value");
        if (calls == 1) {
            d->FieldByName("NAME")->SetAsString("fixed");   // then try again
            action = daRetry;
        } else {
            action = daAbort;
        }
    };
    ds.Edit();
    ds.FieldByName("NAME")->Clear();
    ds.Post();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "fixed");
    ds.Edit();
    ds.FieldByName("NAME")->Clear();
    EXPECT_THROW(ds.Post(), EAbort);
    // An aborted post leaves the dataset in edit state.
    EXPECT_EQ(ds.State(), dsEdit);
    EXPECT_EQ(calls, 2);
}

TEST(ClientDataSet, ScrollAndRefreshEvents)
{
    TClientDataSet ds;
    QStringList log;
    ds.BeforeScroll = [&log](TDataSet* d) { log << QStringLiteral("before:%1").arg(d->RecNo()); };
    ds.AfterScroll = [&log](TDataSet* d) { log << QStringLiteral("after:%1").arg(d->RecNo()); };
    ds.BeforeRefresh = [&log](TDataSet*) { log << "refresh?"; };
    ds.AfterRefresh = [&log](TDataSet*) { log << "refreshed"; };
    Three(ds);
    log.clear();
    ds.Next();
    ds.Locate("NAME", Variant("Carla"));
    ds.Refresh();
    // Locate fires the same scroll pair as Next, and Refresh fires its own pair after them.
    EXPECT_EQ(log, QStringList({"before:1", "after:2", "before:2", "after:3", "refresh?", "refreshed"}));
    EXPECT_EQ(ds.RecNo(), 3);   // a dataset without provider keeps its rows
}

TEST(ClientDataSet, WritingOutsideEditAndReadOnlyFieldsAreRefused)
{
    TClientDataSet ds;
    Three(ds);
    // Writing a field outside edit or insert state is refused.
    EXPECT_THROW(ds.FieldByName("NAME")->SetAsString("x"), EDatabaseError);
    ds.FieldByName("NAME")->SetReadOnly(true);
    ds.Edit();
    try {
        ds.FieldByName("NAME")->SetAsString("x");
        FAIL() << "read-only field written";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Field 'NAME' cannot be modified");
    }
    // A value that does not fit the type is refused and the record keeps its value.
    EXPECT_THROW(ds.FieldByName("STATUS")->SetAsString("abc"), EConvertError);
    EXPECT_THROW(ds.FieldByName("NR")->SetAsString("not a guid"), EConvertError);
    // Anna's STATUS is still 1 after the refused writes.
    EXPECT_EQ(ds.FieldByName("STATUS")->AsInteger(), 1);
    ds.Cancel();
    // Cancel after only refused writes leaves nothing in the change log.
    EXPECT_EQ(ds.ChangeCount(), 0);
}

TEST(ClientDataSet, RequiredFieldBlocksThePostAndKeepsTheInsert)
{
    TClientDataSet ds;
    Three(ds);
    ds.FieldByName("NAME")->SetRequired(true);
    ds.FieldByName("NAME")->SetDisplayLabel("Nom");
    ds.Append();
    try {
        ds.Post();
        FAIL() << "posted without the required value";
    } catch (const EDatabaseError& e) {
        // The message uses the display label, not the field name.
        EXPECT_EQ(e.Message(), "Field 'Nom' must have a value");
    }
    // The failed post keeps the insert open, so the value can still be supplied.
    EXPECT_EQ(ds.State(), dsInsert);
    ds.FieldByName("NAME")->SetAsString("Dora");
    ds.Post();
    EXPECT_EQ(ds.RecordCount(), 4);
}

TEST(ClientDataSet, EditOnAnEmptyTableAppendsARow)
{
    TClientDataSet ds;
    ds.FieldDefs().Add("CODE", ftInteger);
    ds.FieldDefs().Add("LABEL", ftString, 20);
    ds.CreateDataSet();
    EXPECT_TRUE(ds.IsEmpty());
    // Edit on an empty table switches to insert state instead of failing.
    ds.Edit();
    EXPECT_EQ(ds.State(), dsInsert);
    ds.FieldByName("CODE")->SetAsInteger(7);
    ds.Post();
    EXPECT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.FieldByName("CODE")->AsInteger(), 7);
}

TEST(ClientDataSet, InsertGoesBeforeTheCurrentRowAppendAtTheEnd)
{
    TClientDataSet ds;
    Three(ds);
    ds.SetRecNo(2);
    ds.Insert();
    ds.FieldByName("NAME")->SetAsString("inserted");
    ds.Post();
    // Insert takes the current row's position, so the new row is row 2 and bruno moves down.
    // Append adds at the end and leaves the cursor on the new row.
    EXPECT_EQ(ds.RecNo(), 2);
    ds.Append();
    ds.FieldByName("NAME")->SetAsString("appended");
    ds.Post();
    EXPECT_EQ(Column(ds, "NAME"), QStringList({"Anna", "inserted", "bruno", "Carla", "appended"}));
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "appended");
}

TEST(ClientDataSet, ChangeLogKeepsKindsOldAndNewValues)
{
    TClientDataSet ds;
    Three(ds);
    // modify row 1: NAME and STATUS change, AMOUNT set to the same value
    ds.Edit();
    ds.FieldByName("NAME")->SetAsString("Anne");
    ds.FieldByName("STATUS")->SetAsInteger(3);
    ds.FieldByName("AMOUNT")->SetAsCurrency(Currency::FromString("10.5"));
    ds.Post();
    // Setting AMOUNT to the value it already held leaves its NewValue empty; only real changes are
    // recorded.
    EXPECT_EQ(ds.UpdateStatus(), usModified);
    EXPECT_EQ(ds.FieldByName("NAME")->OldValue().AsString(), "Anna");
    EXPECT_EQ(ds.FieldByName("NAME")->NewValue().AsString(), "Anne");
    EXPECT_TRUE(ds.FieldByName("AMOUNT")->NewValue().IsEmpty());
    // delete row 2
    ds.Next();
    ds.Delete();
    // insert: NAME assigned, STATUS assigned Null, AMOUNT never assigned
    ds.Append();
    ds.FieldByName("NR")->SetAsString(Guid(9).toLower());
    ds.FieldByName("NAME")->SetAsString("Eve");
    ds.FieldByName("STATUS")->Clear();
    ds.Post();
    // There is one entry per changed row, in the order the changes were made.
    EXPECT_EQ(ds.ChangeCount(), 3);

    auto changes = ds.GetChanges();
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].Status, usModified);
    // Values are indexed by column: 0 NR, 1 NAME, 2 STATUS, 3 AMOUNT.
    EXPECT_EQ(changes[0].OldValues[1].AsString(), "Anna");
    EXPECT_EQ(changes[0].NewValues[1].AsString(), "Anne");
    EXPECT_EQ(changes[0].NewValues[2].AsInteger(), 3);
    EXPECT_TRUE(changes[0].NewValues[0].IsEmpty());
    EXPECT_TRUE(changes[0].NewValues[3].IsEmpty());
    EXPECT_EQ(changes[1].Status, usDeleted);
    EXPECT_EQ(changes[1].OldValues[1].AsString(), "bruno");
    EXPECT_EQ(changes[2].Status, usInserted);
    EXPECT_EQ(changes[2].NewValues[0].AsString(), Guid(9));   // GUID text normalised
    // A field set to Null is logged as Null, and a field never set is logged as empty, so the two
    // stay apart.
    EXPECT_TRUE(changes[2].NewValues[2].IsNull());
    EXPECT_TRUE(changes[2].NewValues[3].IsEmpty());
    EXPECT_EQ(Column(ds, "NAME"), QStringList({"Anne", "Carla", "Eve"}));
}

TEST(ClientDataSet, CancelUpdatesRestoresEveryRowAndMergeForgetsTheLog)
{
    TClientDataSet ds;
    Three(ds);
    ds.Edit();
    ds.FieldByName("NAME")->SetAsString("changed");
    ds.Post();
    ds.Last();
    ds.Edit();
    ds.FieldByName("STATUS")->SetAsInteger(5);
    ds.Post();
    ds.First();
    ds.Next();
    ds.Delete();
    ds.Append();
    ds.FieldByName("NAME")->SetAsString("new");
    ds.Post();
    // CancelUpdates undoes edits, deletes and inserts together, back to the loaded rows.
    ds.CancelUpdates();
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_EQ(Column(ds, "NAME"), QStringList({"Anna", "bruno", "Carla"}));
    EXPECT_EQ(Column(ds, "STATUS"), QStringList({"1", "2", "<null>"}));

    ds.First();
    ds.Edit();
    ds.FieldByName("NAME")->SetAsString("kept");
    ds.Post();
    ds.Next();
    ds.Delete();
    // MergeChangeLog makes the current rows the new base. The log empties, and a later
    // CancelUpdates has nothing to undo.
    ds.MergeChangeLog();
    EXPECT_EQ(ds.ChangeCount(), 0);
    ds.CancelUpdates();
    EXPECT_EQ(Column(ds, "NAME"), QStringList({"kept", "Carla"}));
    ds.First();
    EXPECT_EQ(ds.UpdateStatus(), usUnmodified);
}

TEST(ClientDataSet, DeletingAnInsertedRowLeavesNothingInTheLog)
{
    TClientDataSet ds;
    Three(ds);
    ds.Append();
    ds.FieldByName("NAME")->SetAsString("temp");
    ds.Post();
    ds.Delete();
    // The insert and its delete cancel out, so the log holds nothing for that row.
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_EQ(ds.RecordCount(), 3);
}

TEST(ClientDataSet, RevertRecordUndoesOneRow)
{
    TClientDataSet ds;
    Three(ds);
    ds.Edit();
    ds.FieldByName("NAME")->SetAsString("x");
    ds.Post();
    ds.Next();
    ds.Edit();
    ds.FieldByName("NAME")->SetAsString("y");
    ds.Post();
    // RevertRecord undoes only the current row and returns whether that row had a change; the
    // second call finds none.
    EXPECT_TRUE(ds.RevertRecord());
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "bruno");
    EXPECT_EQ(ds.ChangeCount(), 1);
    EXPECT_FALSE(ds.RevertRecord());
}

TEST(ClientDataSet, CalculatedAndLookupFields)
{
    TClientDataSet statuses;
    statuses.FieldDefs().Add("CODE", ftInteger);
    statuses.FieldDefs().Add("CAPTION", ftString, 20);
    statuses.CreateDataSet();
    for (auto [code, caption] : {std::pair{1, "Actif"}, std::pair{2, "Annulé"}}) {
        statuses.Append();
        statuses.FieldByName("CODE")->SetAsInteger(code);
        statuses.FieldByName("CAPTION")->SetAsString(QString::fromUtf8(caption));
        statuses.Post();
    }

    TClientDataSet ds;
    // The data fields are created by hand from PeopleDefs so the calculated and lookup fields can
    // be added before the rows are loaded.
    for (const TFieldDef& d : PeopleDefs()) ds.CreateField(d.Name, d.DataType, d.Size);
    TField* upper = ds.CreateField("UPPER_NAME", ftString, 50, fkCalculated);
    TField* caption = ds.CreateField("STATUS_CAPTION", ftString, 20, fkLookup);
    // The lookup takes the row's STATUS, finds the statuses row whose CODE equals it, and shows
    // its CAPTION.
    caption->SetKeyFields("STATUS");
    caption->SetLookupDataSet(&statuses);
    caption->SetLookupKeyFields("CODE");
    caption->SetLookupResultField("CAPTION");
    ds.OnCalcFields = [](TDataSet* d) { d->FieldByName("UPPER_NAME")->SetAsString(d->FieldByName("NAME")->AsString().toUpper()); };
    Three(ds);
    EXPECT_EQ(upper->AsString(), "ANNA");
    EXPECT_EQ(caption->AsString(), "Actif");
    ds.Next();
    EXPECT_EQ(upper->AsString(), "BRUNO");
    EXPECT_EQ(caption->AsString(), QString::fromUtf8("Annulé"));
    ds.Edit();
    ds.FieldByName("NAME")->SetAsString("zoe");
    ds.FieldByName("STATUS")->SetAsInteger(1);
    // Calculated and lookup values follow the edited values before the post.
    EXPECT_EQ(upper->AsString(), "ZOE");   // recomputed while editing
    EXPECT_EQ(caption->AsString(), "Actif");
    ds.Post();
    ds.Last();
    // Carla's STATUS is Null, so no statuses row matches and the lookup is Null.
    EXPECT_TRUE(caption->IsNull());
    // The calculated value is not a column: the delta has none of it.
    EXPECT_EQ(ds.GetChanges()[0].NewValues.size(), 5u);
}

TEST(ClientDataSet, BookmarksFindTheRowAgain)
{
    TClientDataSet ds;
    Three(ds);
    ds.Next();
    TBookmark b = ds.GetBookmark();
    ds.Last();
    ds.GotoBookmark(b);
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "bruno");
    // The result is negative when the first bookmark is on an earlier row. The lambda moves to the
    // last row to get the second bookmark.
    EXPECT_LT(ds.CompareBookmarks(b, [&] { ds.Last(); return ds.GetBookmark(); }()), 0);
    ds.GotoBookmark(b);
    ds.Delete();
    // Deleting the row makes its bookmark invalid, and going to it then raises EDatabaseError.
    EXPECT_FALSE(ds.BookmarkValid(b));
    EXPECT_THROW(ds.GotoBookmark(b), EDatabaseError);
}

TEST(ClientDataSet, LocateAndLookup)
{
    TClientDataSet ds;
    Three(ds);
    struct Case { const char* fields; TVariantArray values; TLocateOptions options; int expectedRecNo; };
    // expectedRecNo 0 means Locate must fail. Matching is exact and case-sensitive unless
    // loCaseInsensitive or loPartialKey (prefix match) is given. Several fields are separated by
    // ';' and all must match. A Null value matches a Null field, and a value the field cannot hold
    // simply fails.
    const Case cases[] = {
        {"NAME", {Variant("Carla")}, 0, 3},
        {"NAME", {Variant("carla")}, 0, 0},
        {"NAME", {Variant("carla")}, loCaseInsensitive, 3},
        {"NAME", {Variant("Car")}, 0, 0},
        {"NAME", {Variant("Car")}, loPartialKey, 3},
        {"NR", {Variant(Guid(2).toLower())}, 0, 2},        // GUIDs compare without regard to case
        {"STATUS", {Variant::Null()}, 0, 3},
        {"STATUS;NAME", {Variant(2), Variant("bruno")}, 0, 2},
        {"STATUS;NAME", {Variant(2), Variant("Anna")}, 0, 0},
        {"STATUS", {Variant("abc")}, 0, 0},                // a value the field cannot hold
        {"AMOUNT", {Variant(20)}, 0, 2},
    };
    for (const Case& c : cases) {
        ds.First();
        bool found = ds.Locate(c.fields, c.values, c.options);
        EXPECT_EQ(found, c.expectedRecNo != 0) << c.fields << " " << c.values[0].DebugText().toStdString();
        if (found) EXPECT_EQ(ds.RecNo(), c.expectedRecNo) << c.fields;
        else EXPECT_EQ(ds.RecNo(), 1) << "a failed Locate moved the cursor";
    }
    ds.First();
    // Lookup returns the result field of the matching row, or Null, and leaves the cursor on row
    // 1.
    EXPECT_EQ(ds.Lookup("NR", Variant(Guid(3)), "NAME").AsString(), "Carla");
    EXPECT_TRUE(ds.Lookup("NR", Variant(Guid(7)), "NAME").IsNull());
    EXPECT_EQ(ds.RecNo(), 1);
}

TEST(ClientDataSet, FailedOpenLeavesTheDatasetClosed)
{
    TClientDataSet ds;
    // Opening with no fields or rows raises EDatabaseError and leaves the dataset inactive.
    EXPECT_THROW(ds.Open(), EDatabaseError);
    EXPECT_FALSE(ds.Active());
    // A value that does not fit its column fails the load; nothing is kept.
    std::vector<std::vector<Variant>> rows{{Variant(Guid(1)), Variant("a"), Variant("not a number"), Variant::Null(), Variant::Null()}};
    EXPECT_THROW(ds.LoadData(PeopleDefs(), std::move(rows)), EConvertError);
    EXPECT_FALSE(ds.Active());
}

TEST(ClientDataSet, ShortRowsReadAsNull)
{
    TClientDataSet ds;
    std::vector<std::vector<Variant>> rows{{Variant(Guid(1)), Variant("only two")}};
    // Values missing at the end of a row read as Null.
    ds.LoadData(PeopleDefs(), std::move(rows));
    EXPECT_TRUE(ds.FieldByName("STATUS")->IsNull());
    EXPECT_TRUE(ds.FieldByName("VALUE_DATE")->IsNull());
}

} // namespace
