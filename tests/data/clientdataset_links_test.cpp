// The plain client dataset with its clone list, and the data link components.
#include "data/ZMPClientDataset.h"
#include "data/ZMPDataLinkComponents.h"
#include "data/ZMPUniDataSet.h"
#include "wire_transport_support.h"

#include <gtest/gtest.h>

namespace {

void Fill(TClientDataSet& ds)
{
    // Two columns and two rows; the second row's EMAIL is Null, and tests use it for the Null
    // case.
    ds.LoadData({TFieldDef("CODE", ftInteger), TFieldDef("EMAIL", ftWideString, 100)},
                {{Variant(1), Variant("a@b.ch")}, {Variant(2), Variant::Null()}});
}

TEST(ZMPClientDataset, ClonesRegisterAndLeaveTheListWhenFreed)
{
    TZMPClientDataset source;
    Fill(source);
    TZMPClientDataset kept;
    // CloneCursor registers the clone in the source's clone list; calling it twice for the same
    // clone still counts once.
    kept.CloneCursor(&source, false);
    {
        TZMPClientDataset temporary;
        temporary.CloneCursor(&source, false);
        temporary.CloneCursor(&source, false);   // registered once
        EXPECT_EQ(source.CloneCount(), 2);
    }
    EXPECT_EQ(source.CloneCount(), 1);
    // The temporary clone has left the list by now, so only the kept clone is refreshed.
    source.RefreshClones();   // touches only the living clone
    EXPECT_EQ(kept.RecordCount(), 2);
    // A source freed before its clone: the clone forgets it and keeps the rows.
    auto* early = new TZMPClientDataset();
    Fill(*early);
    TZMPClientDataset orphan;
    // The source is deleted before its clone; the clone drops its link to it but keeps the two
    // rows.
    orphan.CloneCursor(early, true);
    delete early;
    EXPECT_EQ(orphan.RecordCount(), 2);
}

TEST(ZMPClientDataset, UpdateBatchWithoutChangesSendsNothing)
{
    TZMPClientDataset ds;
    Fill(ds);
    // With no pending change, UpdateBatch neither throws nor sets an error code. Once one change
    // is posted and there is no provider, it throws EDatabaseError and the change stays counted.
    EXPECT_NO_THROW(ds.UpdateBatch());
    EXPECT_EQ(ds.ApplyUpdatesErrorCode(), 0);
    ds.Edit();
    ds.FieldByName("CODE")->SetAsInteger(5);
    ds.Post();
    EXPECT_THROW(ds.UpdateBatch(), EDatabaseError);   // changes, but no provider
    EXPECT_EQ(ds.ChangeCount(), 1);
}

TEST(ZMPDataLinkComponent, ValueFollowsTheFieldAndWritesOnlyWhenItCan)
{
    QStringList seen;
    TZMPDataLinkComponent link;
    // Without a data source, Value is Null.
    EXPECT_TRUE(link.Value().IsNull());   // no data source
    TZMPUniDataSet ds;
    TDataSource src;
    src.SetDataSet(&ds);
    link.OnDataChange = [&seen](TZMPDataLinkComponent*, TField* f) { seen << (f ? f->AsString() : QStringLiteral("<none>")); };
    link.SetDataSource(&src);
    link.SetDataField("EMAIL");
    Fill(ds);
    EXPECT_EQ(link.Value().AsString(), "a@b.ch");
    ds.Next();
    // The second row's EMAIL is Null.
    EXPECT_TRUE(link.Value().IsNull());
    // SetValue puts the dataset into edit mode; after SetReadOnly(true), SetValue leaves the
    // dataset browsing and the stored value unchanged.
    link.SetValue("c@d.ch");
    EXPECT_EQ(ds.State(), dsEdit);
    ds.Post();
    EXPECT_EQ(ds.FieldByName("EMAIL")->AsString(), "c@d.ch");
    EXPECT_TRUE(seen.contains("c@d.ch"));
    ds.SetReadOnly(true);
    link.SetValue("e@f.ch");
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.FieldByName("EMAIL")->AsString(), "c@d.ch");
}

TEST(ZMPDataLinkComponent, NothingFiresWhileBeingDestroyed)
{
    TZMPUniDataSet ds;
    TDataSource src;
    src.SetDataSet(&ds);
    Fill(ds);
    int fired = 0;
    {
        TZMPDataLinkComponent link;
        link.SetDataSource(&src);
        link.SetDataField("CODE");
        TZMPDataSetLinkComponent setLink;
        setLink.SetDataSource(&src);
        // The handlers are set while both links are connected, and the scope then destroys the
        // links; none of the handlers may fire during destruction.
        link.OnDataChange = [&fired](TZMPDataLinkComponent*, TField*) { ++fired; };
        setLink.OnActiveChange = [&fired](TZMPDataSetLinkComponent*) { ++fired; };
        setLink.OnDataSetChanged = [&fired](TZMPDataSetLinkComponent*) { ++fired; };
        setLink.OnRecordChanged = [&fired](TZMPDataSetLinkComponent*, TField*) { ++fired; };
    }
    EXPECT_EQ(fired, 0);
}

TEST(ZMPDataSetLinkComponent, ForwardsTheFourNotifications)
{
    QStringList log;
    TZMPUniDataSet ds;
    TDataSource src;
    src.SetDataSet(&ds);
    TZMPDataSetLinkComponent link;
    link.OnActiveChange = [&log](TZMPDataSetLinkComponent* s) { log << QStringLiteral("active"); (void)s; };
    link.OnDataSetChanged = [&log](TZMPDataSetLinkComponent*) { log << "changed"; };
    link.OnDataSetScrolled = [&log](TZMPDataSetLinkComponent*, int) { log << "scrolled"; };
    link.OnRecordChanged = [&log](TZMPDataSetLinkComponent*, TField* f) { log << "record:" + (f ? f->FieldName() : QString("-")); };
    link.SetDataSource(&src);
    Fill(ds);
    ds.Next();
    ds.Edit();
    ds.FieldByName("CODE")->SetAsInteger(3);
    ds.Cancel();
    // The log holds the events from Fill through Cancel in the order they came; a record change
    // with no field is logged as "record:-".
    EXPECT_EQ(log, QStringList({"active", "scrolled", "record:-", "record:CODE", "record:-", "changed"}));
}

} // namespace
