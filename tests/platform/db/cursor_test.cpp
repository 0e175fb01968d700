// Indexes, SortBy, filters, clones, aggregates.
#include "db_support.h"
#include <gtest/gtest.h>

namespace {

void Five(TClientDataSet& ds)
{
    // Loads five rows whose names pair up by case (berta/Berta, Anna/anna) plus one Null name,
    // with a Null AMOUNT on row 3 and a Null date on row 5, so sort and filter tests can tell
    // case, Null and date handling apart.
    LoadPeople(ds, {{"{00000000-0000-0000-0000-000000000001}", "berta", 1, 5, TDateTime::EncodeDate(2024, 1, 1)},
                    {"{00000000-0000-0000-0000-000000000002}", "Anna", 2, 7, TDateTime::EncodeDate(2024, 5, 1)},
                    {"{00000000-0000-0000-0000-000000000003}", "Berta", 1, Variant::Null(), TDateTime::EncodeDate(2024, 3, 1)},
                    {"{00000000-0000-0000-0000-000000000004}", "anna", 3, 1, TDateTime::EncodeDate(2023, 1, 1)},
                    {"{00000000-0000-0000-0000-000000000005}", Variant::Null(), 2, 2, Variant::Null()}});
}

// Returns the last digit of each NR in cursor order; offset 36 is the final digit before the
// closing brace of the 38-character GUID, so the rows read as 1 to 5.
QStringList Nrs(TClientDataSet& ds)
{
    QStringList out;
    for (const QString& g : Column(ds, "NR")) out << g.mid(36, 1);
    return out;
}

TEST(ClientDataSetSort, SortByTwoFieldsWithDescendingSecond)
{
    TClientDataSet ds;
    Five(ds);
    // Trace: Null name (5) first, then the anna group 2 (2024-05) before 4 (2023), then the berta
    // group 3 (2024-03) before 1 (2024-01).
    ds.SortBy({TSortField{"NAME", false}, TSortField{"VALUE_DATE", true}});
    EXPECT_EQ(ds.IndexName(), "IDX1");
    // Null first; names without regard to case; equal names by date, latest first.
    EXPECT_EQ(Nrs(ds), QStringList({"5", "2", "4", "3", "1"}));
    ASSERT_EQ(ds.IndexDefs().Count(), 1);
    EXPECT_EQ(ds.IndexDefs()[0].Fields, "NAME;VALUE_DATE");
    EXPECT_EQ(ds.IndexDefs()[0].DescFields, "VALUE_DATE");
    EXPECT_EQ(ds.IndexDefs()[0].Options, TIndexOptions(ixCaseInsensitive));

    // Asking again for the same fields and directions reuses IDX1 instead of adding a second
    // definition.
    ds.SortBy({TSortField{"NAME", false}, TSortField{"VALUE_DATE", true}});
    EXPECT_EQ(ds.IndexName(), "IDX1");
    EXPECT_EQ(ds.IndexDefs().Count(), 1);
    // STATUS descending: row 4 has 3, rows 2 and 5 have 2, rows 1 and 3 have 1, giving 4 2 5 1 3.
    ds.SortBy({TSortField{"STATUS", true}});
    EXPECT_EQ(ds.IndexName(), "IDX2");
    EXPECT_EQ(Nrs(ds), QStringList({"4", "2", "5", "1", "3"}));   // ties keep the natural order
    // An empty list drops the index, so the rows return to load order.
    ds.SortBy({});
    EXPECT_EQ(ds.IndexName(), "");
    EXPECT_EQ(Nrs(ds), QStringList({"1", "2", "3", "4", "5"}));
}

TEST(ClientDataSetSort, TheCurrentRowStaysCurrentAndNewRowsTakeTheirPlace)
{
    TClientDataSet ds;
    Five(ds);
    // Row 3 is current before the index changes; it has the Null AMOUNT, so it moves to position 1
    // and stays current.
    ds.Locate("NR", Variant(Guid(3)));
    ds.SetIndexFieldNames("AMOUNT");
    EXPECT_EQ(ds.FieldByName("NR")->AsString(), Guid(3));
    EXPECT_EQ(ds.RecNo(), 1);   // Null amount first
    ds.Append();
    ds.FieldByName("NR")->SetAsString(Guid(6));
    ds.FieldByName("AMOUNT")->SetAsInteger(3);
    // AMOUNT 3 places row 6 between row 5 (amount 2) and row 1 (amount 5), and the posted row is
    // current.
    ds.Post();
    EXPECT_EQ(Nrs(ds), QStringList({"3", "4", "5", "6", "1", "2"}));
    EXPECT_EQ(ds.FieldByName("NR")->AsString(), Guid(6));
    // An edit that moves the row in the order keeps it current.
    ds.Edit();
    ds.FieldByName("AMOUNT")->SetAsInteger(100);
    ds.Post();
    EXPECT_EQ(ds.RecNo(), 6);
    // A failing call leaves the previous index setting in place.
    EXPECT_THROW(ds.SetIndexFieldNames("NOPE"), EDatabaseError);
    EXPECT_EQ(ds.IndexFieldNames(), "AMOUNT");
    EXPECT_THROW(ds.SetIndexName("NOPE"), EDatabaseError);
}

TEST(ClientDataSetFilter, ExpressionForms)
{
    TClientDataSet ds;
    Five(ds);
    struct Case { const char* filter; TFilterOptions options; const char* expected; };
    // Expected NR lists are in load order since no index is set. 'Ber*' is a trailing-wildcard
    // match unless foNoPartialCompare makes it literal; AMOUNT * 2 > 9.5 keeps amounts 5 and 7 (10
    // and 14); the date string compares as a date, keeping 2024-05 and 2024-03.
    const Case cases[] = {
        {"STATUS <> 2", 0, "1 3 4"},
        {"STATUS = 2", 0, "2 5"},
        {"STATUS >= 2 AND AMOUNT < 5", 0, "4 5"},
        {"STATUS = 3 OR NAME = 'Anna'", 0, "2 4"},
        {"NOT (STATUS = 1)", 0, "2 4 5"},
        {"NAME LIKE 'B%'", 0, "3"},
        {"NAME LIKE 'b%'", foCaseInsensitive, "1 3"},
        {"NAME LIKE '%nn_'", 0, "2 4"},
        {"NAME NOT LIKE '%a'", 0, ""},
        {"NAME IS NULL", 0, "5"},
        {"AMOUNT IS NOT NULL AND (STATUS = 1 OR STATUS = 3)", 0, "1 4"},
        {"AMOUNT = NULL", 0, "3"},
        {"AMOUNT <> Null", 0, "1 2 4 5"},
        {"NAME = 'anna'", 0, "4"},
        {"NAME = 'anna'", foCaseInsensitive, "2 4"},
        {"NAME = 'Ber*'", 0, "3"},
        {"NAME = 'Ber*'", foNoPartialCompare, ""},
        {"STATUS IN (1, 3)", 0, "1 3 4"},
        {"NR = '{00000000-0000-0000-0000-000000000002}'", 0, "2"},
        {"NR IN ('{00000000-0000-0000-0000-000000000004}')", 0, "4"},
        {"VALUE_DATE >= '2024-03-01'", 0, "2 3"},
        {"AMOUNT * 2 > 9.5", 0, "1 2"},
        {"[STATUS] = 2 AND \"x\" = 'x'", 0, "2 5"},
        {"NAME = 'it''s'", 0, ""},
        {"", 0, "1 2 3 4 5"},
    };
    // Filtering stays on, so each SetFilter is applied at once, under the options set just before
    // it.
    ds.SetFiltered(true);
    for (const Case& c : cases) {
        ds.SetFilterOptions(c.options);
        ds.SetFilter(c.filter);
        EXPECT_EQ(Nrs(ds).join(' '), QString::fromLatin1(c.expected)) << c.filter;
    }
}

TEST(ClientDataSetFilter, BadExpressionIsRefusedAndTheOldFilterStays)
{
    TClientDataSet ds;
    Five(ds);
    // STATUS = 1 keeps rows 1 and 3; each bad text below must throw without replacing this filter
    // or its result.
    ds.SetFilter("STATUS = 1");
    ds.SetFiltered(true);
    for (const char* bad : {"STATUS = ", "NOPE = 1", "STATUS = 'x", "(STATUS = 1", "STATUS @ 1", "NAME IS 3"}) {
        EXPECT_THROW(ds.SetFilter(bad), EDatabaseError) << bad;
        EXPECT_EQ(ds.Filter(), "STATUS = 1");
        EXPECT_EQ(ds.RecordCount(), 2) << bad;
    }
}

TEST(ClientDataSetFilter, OnFilterRecordAndRowsThatLeaveTheFilter)
{
    TClientDataSet ds;
    Five(ds);
    // Handler and Filter must both accept: amounts 5, 7 and 2 pass (rows 1, 2, 5) while row 4
    // (amount 1) and row 3 (Null) do not.
    ds.SetOnFilterRecord([](TDataSet* d, bool& accept) { accept = d->FieldByName("AMOUNT")->AsInteger() >= 2; });
    ds.SetFiltered(true);
    EXPECT_EQ(Nrs(ds), QStringList({"1", "2", "5"}));
    // Adding STATUS <> 2 removes rows 2 and 5, leaving row 1.
    ds.SetFilter("STATUS <> 2");
    EXPECT_EQ(Nrs(ds), QStringList({"1"}));
    // A posted change that no longer passes the filter takes the row out.
    ds.SetFilter(QString());
    ds.First();
    ds.Edit();
    ds.FieldByName("AMOUNT")->SetAsInteger(0);
    ds.Post();
    EXPECT_EQ(Nrs(ds), QStringList({"2", "5"}));
    // Turning filtering off shows all five rows again, including row 1 with its new amount.
    ds.SetFiltered(false);
    EXPECT_EQ(ds.RecordCount(), 5);
}

TEST(ClientDataSetClone, ClonesShareRowsButNotTheirCursor)
{
    TClientDataSet src;
    Five(src);
    TClientDataSet clone;
    // Passing true starts the clone without the source's filter and index, as the next test shows;
    // it still reads the source's rows.
    clone.CloneCursor(&src, true);
    EXPECT_TRUE(clone.SharesDataWith(&src));
    clone.SetFilter("STATUS <> 2");
    clone.SetFiltered(true);
    // The clone sees status other than 2: rows 1, 3, 4 and the coming 6; sorted by NAME with case,
    // Aaron and Berta come before anna and berta.
    clone.SetIndexFieldNames("NAME");

    src.Append();
    src.FieldByName("NR")->SetAsString(Guid(6));
    src.FieldByName("NAME")->SetAsString("Aaron");
    src.FieldByName("STATUS")->SetAsInteger(1);
    src.Post();
    // The source's insert, in the clone's order (IndexFieldNames compares with regard to case).
    EXPECT_EQ(Nrs(clone), QStringList({"6", "3", "4", "1"}));
    EXPECT_EQ(src.RecordCount(), 6);

    clone.Locate("NR", Variant(Guid(3)));
    // Deleting through the clone removes the row from the source too; with the insert that makes
    // two logged changes.
    clone.Delete();
    EXPECT_FALSE(src.Locate("NR", Variant(Guid(3))));
    EXPECT_EQ(src.ChangeCount(), 2);          // one change log for both

    src.Locate("NR", Variant(Guid(4)));
    src.Edit();
    src.FieldByName("STATUS")->SetAsInteger(2);   // leaves the clone's filter
    src.Post();
    EXPECT_EQ(Nrs(clone), QStringList({"6", "1"}));
    // Undoing all changes removes row 6 and restores row 3 and row 4's old status, so the clone
    // shows 3 4 1 again.
    src.CancelUpdates();
    EXPECT_EQ(Nrs(clone), QStringList({"3", "4", "1"}));

    // The clone keeps the rows when the source closes.
    src.Close();
    EXPECT_EQ(clone.RecordCount(), 3);
}

TEST(ClientDataSetClone, CloneTakesTheSourceSettingsUnlessReset)
{
    TClientDataSet src;
    Five(src);
    src.SetFilter("STATUS = 1");
    src.SetFiltered(true);
    src.SortBy({TSortField{"NAME", true}});
    TClientDataSet same, plain;
    // false keeps the source's filter and descending NAME sort; true starts with neither.
    same.CloneCursor(&src, false);
    plain.CloneCursor(&src, true);
    EXPECT_EQ(Nrs(same), Nrs(src));
    EXPECT_EQ(Nrs(plain), QStringList({"1", "2", "3", "4", "5"}));
}

TEST(ClientDataSetAggregates, MaintainedOverTheRowsOfTheCursor)
{
    TClientDataSet ds;
    // Aggregates are defined before the dataset exists and hold Null until rows arrive.
    TAggregate* total = ds.Aggregates().Add("TotalAmount", "SUM(AMOUNT)");
    TAggregate* count = ds.Aggregates().Add("Count", "COUNT(AMOUNT)");
    TAggregate* top = ds.Aggregates().Add("Top", "MAX(STATUS * 10)");
    ds.SetAggregatesActive(true);
    ds.FieldDefs().Assign(PeopleDefs());
    ds.CreateDataSet();
    EXPECT_TRUE(total->Value().IsNull());
    EXPECT_TRUE(count->Value().IsNull());
    // Over all rows: SUM 5+7+1+2 = 15 and COUNT 4 leave out row 3; MAX of STATUS*10 is 3*10 = 30.
    Five(ds);
    EXPECT_EQ(total->Value().VarType(), TVarType::varCurrency);
    EXPECT_EQ(total->Value().AsCurrency(), Currency(15));
    EXPECT_EQ(count->Value().AsInteger(), 4);   // Null amounts are skipped
    EXPECT_EQ(top->Value().AsInteger(), 30);
    // Only rows 2 (7) and 5 (2) remain, so SUM follows the cursor's filter to 9.
    ds.SetFilter("STATUS = 2");
    ds.SetFiltered(true);
    EXPECT_EQ(total->Value().AsCurrency(), Currency(9));
    // Edits the first filtered row, row 2: 0.25 + 2 = 2.25.
    ds.Edit();
    ds.FieldByName("AMOUNT")->SetAsCurrency(Currency::FromString("0.25"));
    ds.Post();
    EXPECT_EQ(total->Value().AsCurrency(), Currency::FromString("2.25"));
    // Find matches the name without regard to case.
    EXPECT_EQ(ds.Aggregates().Find("count"), count);
    ds.SetAggregatesActive(false);
    EXPECT_TRUE(total->Value().IsNull());
    ds.SetAggregatesActive(true);
    // An unknown function is accepted by Add and only fails when the value is read.
    ds.Aggregates().Add("Bad", "SUMM(AMOUNT)");
    EXPECT_THROW(ds.Aggregates().Find("Bad")->Value(), EDatabaseError);
}

} // namespace

namespace {

TEST(ClientDataSetClone, AnEditFollowsItsRowWhenAnotherCursorChangesTheRows)
{
    TClientDataSet src;
    Five(src);
    TClientDataSet clone;
    clone.CloneCursor(&src, true);
    // Position 3 is row 3 (Berta) while the clone deletes row 1 ahead of it.
    src.SetRecNo(3);
    src.Edit();
    src.FieldByName("NAME")->SetAsString("edited");
    clone.First();
    clone.Delete();   // the row before the one being edited
    // The post writes to the row being edited even though it moved from position 3 to position 2.
    src.Post();
    EXPECT_EQ(Column(src, "NAME"), QStringList({"Anna", "edited", "anna", "<null>"}));

    src.Locate("NR", Variant(Guid(4)));
    src.Edit();
    src.FieldByName("NAME")->SetAsString("lost?");
    clone.Locate("NR", Variant(Guid(4)));
    clone.Delete();   // the row being edited goes away: the post says so and writes nowhere else
    EXPECT_THROW(src.Post(), EDatabaseError);
    // Cancel ends the failed edit; row 4 is gone and no other row took its name.
    src.Cancel();
    EXPECT_EQ(Column(src, "NAME"), QStringList({"Anna", "edited", "<null>"}));
}

} // namespace
