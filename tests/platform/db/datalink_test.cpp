// Data sources and data links following a dataset.
#include "db_support.h"
#include <gtest/gtest.h>

namespace {

// Records each notification the data source passes on, in order, so tests can compare the exact
// sequence.
class TCountingLink : public TDataLink {
public:
    QStringList Log;

protected:
    void ActiveChanged() override { Log << QStringLiteral("active:%1").arg(Active()); }
    void EditingChanged() override { Log << QStringLiteral("editing:%1").arg(Editing()); }
    void DataSetChanged() override { Log << "changed"; }
    void DataSetScrolled(int) override { Log << "scrolled"; }
    // A null field means the whole record changed, logged as '-'.
    void RecordChanged(TField* f) override { Log << "record:" + (f ? f->FieldName() : QStringLiteral("-")); }
};

void Two(TClientDataSet& ds)
{
    LoadPeople(ds, {{"{00000000-0000-0000-0000-000000000001}", "Anna", 1, 10, Variant::Null()},
                    {"{00000000-0000-0000-0000-000000000002}", "Bruno", 2, 20, Variant::Null()}});
}

TEST(DataLink, LinksAreToldOfOpenScrollEditAndClose)
{
    TClientDataSet ds;
    TDataSource src;
    TCountingLink link;
    // The link is attached before the dataset opens, so opening itself is the first notice.
    link.SetDataSource(&src);
    src.SetDataSet(&ds);
    Two(ds);
    EXPECT_TRUE(link.Active());
    ds.Next();
    ds.Edit();
    ds.FieldByName("NAME")->SetAsString("B");
    ds.Post();
    ds.Close();
    // Open gives active:1, Next scrolled, Edit editing:1 and a whole-record notice, the assignment
    // record:NAME, Post editing:0 and changed, Close active:0.
    EXPECT_EQ(link.Log, QStringList({"active:1", "scrolled", "editing:1", "record:-", "record:NAME", "editing:0",
                                     "changed", "active:0"}));
}

TEST(DataLink, DataSourceReportsStateChangesOnce)
{
    TClientDataSet ds;
    TDataSource src;
    src.SetDataSet(&ds);
    std::vector<TDataSetState> states;
    // Fires on transitions only: opening, Edit and Cancel; the two field assignments inside the
    // edit add nothing.
    src.OnStateChange = [&states](TDataSource* s) { states.push_back(s->State()); };
    Two(ds);
    ds.Edit();
    ds.FieldByName("STATUS")->SetAsInteger(4);
    ds.FieldByName("STATUS")->SetAsInteger(5);
    ds.Cancel();
    EXPECT_EQ(states, (std::vector<TDataSetState>{dsBrowse, dsEdit, dsBrowse}));
}

TEST(DataLink, DisableControlsHoldsNoticesUntilEnabled)
{
    TClientDataSet ds;
    TDataSource src;
    TCountingLink link;
    link.SetDataSource(&src);
    src.SetDataSet(&ds);
    Two(ds);
    link.Log.clear();
    // Three moves while disabled log nothing; enabling sends one changed notice in place of them.
    ds.DisableControls();
    ds.Next();
    ds.First();
    ds.Last();
    EXPECT_TRUE(link.Log.isEmpty());
    ds.EnableControls();
    EXPECT_EQ(link.Log, QStringList({"changed"}));
}

TEST(DataLink, FieldDataLinkFollowsItsFieldAndWritesThroughTheDataSource)
{
    TClientDataSet ds;
    TDataSource src;
    TFieldDataLink link;
    int changes = 0;
    link.OnDataChange = [&changes] { ++changes; };
    link.SetDataSource(&src);
    // With no dataset yet there is no field to bind, so Field stays null until the dataset opens.
    link.SetFieldName("NAME");
    EXPECT_EQ(link.Field(), nullptr);
    src.SetDataSet(&ds);
    Two(ds);
    ASSERT_NE(link.Field(), nullptr);
    EXPECT_EQ(link.Field()->AsString(), "Anna");
    changes = 0;
    ds.Next();
    EXPECT_EQ(changes, 1);
    ds.FieldByName("STATUS");   // another field changing must not count
    EXPECT_TRUE(link.CanModify());
    EXPECT_TRUE(link.Edit());
    EXPECT_EQ(ds.State(), dsEdit);
    changes = 0;
    // Assigning a different field does not fire OnDataChange; only the link's own NAME does.
    ds.FieldByName("STATUS")->SetAsInteger(8);
    EXPECT_EQ(changes, 0);
    link.Field()->SetAsString("Bea");
    EXPECT_EQ(changes, 1);
    ds.Post();
    // A read-only dataset makes the link refuse modification; closing unbinds the field.
    ds.SetReadOnly(true);
    EXPECT_FALSE(link.CanModify());
    ds.Close();
    EXPECT_EQ(link.Field(), nullptr);
}

TEST(DataLink, DataSetFreedBeforeItsSourceLeavesNothingDangling)
{
    TDataSource src;
    TCountingLink link;
    link.SetDataSource(&src);
    {
        TClientDataSet ds;
        src.SetDataSet(&ds);
        Two(ds);
    }
    EXPECT_EQ(src.DataSet(), nullptr);
    EXPECT_FALSE(link.Active());
}

TEST(DataLink, RefreshRereadsThroughTheProviderAndRefusesPendingChanges)
{
    class TSource : public TClientDataSet {
    public:
        int Opens = 0;
    protected:
        // Each fetch loads one row named v1, v2 and so on, so NAME shows how many times the
        // provider read the source.
        void InternalFetch() override
        {
            ++Opens;
            LoadPeople(*this, {{"{00000000-0000-0000-0000-000000000001}", QStringLiteral("v%1").arg(Opens), 1, 1, Variant::Null()}});
        }
        bool HasRowSource() const override { return true; }
    } source;
    TDataSetProvider provider;
    provider.SetDataSet(&source);
    TClientDataSet ds;
    ds.SetProvider(&provider);
    ds.Open();
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "v1");
    ds.Refresh();
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "v2");
    ds.Edit();
    ds.FieldByName("NAME")->SetAsString("mine");
    ds.Post();
    // A posted, unapplied change blocks Refresh, which throws and leaves the local value in place.
    EXPECT_THROW(ds.Refresh(), EDatabaseError);
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "mine");
}

} // namespace
