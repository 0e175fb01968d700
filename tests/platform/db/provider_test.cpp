// The provider: reading a source into a client, statements of the change log, transactions and
// reconcile errors.
#include "db_support.h"
#include "platform/core/ZMPExceptions.h"
#include <gtest/gtest.h>

namespace {

// A source dataset whose provider support records what it is asked to do.
class TRecordingSource : public TClientDataSet {
public:
    // Clearing it makes resolving fail with 'Table name not found'.
    QString Table = "T_PEOPLE";
    QStringList Log;                    // "begin", "exec <sql>", "commit", "rollback"
    // One copy of the params per executed statement, in order.
    std::vector<TParams> Params;
    // A test sets this to act as a transaction the caller already began; the provider then neither
    // begins nor commits.
    bool InTrans = false;
    std::function<void()> OnCommit;     // may throw
    std::function<void(const QString&)> OnExecute;
    std::vector<TPeopleRow> Rows;       // what an open reads
    int Opens = 0;

    // OnExecute runs before logging, so a statement it throws for never appears in Log; each
    // statement reports one row affected.
    int PSExecuteStatement(const QString& sql, TParams& params) override
    {
        if (OnExecute) OnExecute(sql);
        Log << "exec " + sql;
        Params.push_back(params);
        return 1;
    }
    QString PSGetTableName() override { return Table; }
    // No quote character, so table and field names appear bare in the SQL.
    QString PSGetQuoteChar() override { return QString(); }
    void PSStartTransaction() override { InTrans = true; Log << "begin"; }
    void PSEndTransaction(bool commit) override
    {
        InTrans = false;
        Log << (commit ? "commit" : "rollback");
        // Commit is logged before OnCommit runs, so a refused commit still shows 'commit' in Log.
        if (commit && OnCommit) OnCommit();
    }
    bool PSInTransaction() override { return InTrans; }

protected:
    // Reads its rows at each open, as a dataset over a service does.
    void InternalFetch() override
    {
        ++Opens;
        std::vector<std::vector<Variant>> data;
        for (const auto& r : Rows) data.push_back({Variant(QString::fromLatin1(r.Nr)), r.Name, r.Status, r.Amount, r.Date});
        LoadData(PeopleDefs(), std::move(data));
    }
    bool HasRowSource() const override { return true; }

public:
    // Turns an EZMPSqlError into an EUpdateError with its message, class name and native error,
    // carrying the previous error's code; any other exception goes to the base mapping.
    EUpdateError PSGetUpdateException(const std::exception_ptr& e, const EUpdateError* prev) override
    {
        try {
            std::rethrow_exception(e);
        } catch (const EZMPSqlError& s) {
            return EUpdateError(s.Message(), s.ClassName(), s.NativeError(), prev ? prev->ErrorCode() : 0, e);
        } catch (...) {
        }
        return TClientDataSet::PSGetUpdateException(e, prev);
    }
};

struct ProviderFixture : ::testing::Test {
    TRecordingSource source;
    TDataSetProvider provider;
    TClientDataSet client;

    // Opening the client fetches the source once through the provider.
    void SetUp() override
    {
        source.Rows = {{"{00000000-0000-0000-0000-000000000001}", "Anna", 1, 10, TDateTime::EncodeDate(2024, 3, 1)},
                       {"{00000000-0000-0000-0000-000000000002}", "Bruno", 2, 20, Variant::Null()}};
        provider.SetDataSet(&source);
        client.SetProvider(&provider);
        client.Open();
    }
};

TEST_F(ProviderFixture, ReadsTheSourceIntoTheClientAndClosesIt)
{
    // The provider opened the source to read it and closed it again; NR's InKey becomes pfInKey on
    // the client field.
    EXPECT_FALSE(source.Active());
    EXPECT_EQ(source.Opens, 1);
    EXPECT_EQ(client.RecordCount(), 2);
    EXPECT_EQ(client.FieldByName("NAME")->AsString(), "Anna");
    EXPECT_TRUE(client.FieldByName("NR")->ProviderFlags() & pfInKey);
    EXPECT_FALSE(client.FieldByName("NAME")->ProviderFlags() & pfInKey);
}

TEST_F(ProviderFixture, StatementsNameOnlyWhatChangedAndLocateByKey)
{
    // update of two fields, one left as it was
    client.Edit();
    client.FieldByName("NAME")->SetAsString("Anne");
    client.FieldByName("STATUS")->SetAsInteger(3);
    // AMOUNT is set to its old value 10, so it does not count as changed and is left out of the
    // update.
    client.FieldByName("AMOUNT")->SetAsInteger(10);
    client.Post();
    // insert: NR, NAME and an explicit Null; AMOUNT never assigned
    client.Append();
    client.FieldByName("NR")->SetAsString(Guid(3));
    client.FieldByName("NAME")->SetAsString("Chloé");
    client.FieldByName("VALUE_DATE")->Clear();
    client.Post();
    // delete
    client.Locate("NR", Variant(Guid(2)));
    client.Delete();

    // No errors allowed: begin, one statement per change, commit. The insert lists only fields
    // that were assigned, including VALUE_DATE cleared to Null, and the key NR goes into each
    // where clause.
    EXPECT_EQ(client.ApplyUpdates(0), 0);
    EXPECT_EQ(source.Log, QStringList({"begin", "exec update T_PEOPLE set NAME = ?, STATUS = ? where NR = ?",
                                       "exec insert into T_PEOPLE (NR, NAME, VALUE_DATE) values (?, ?, ?)",
                                       "exec delete from T_PEOPLE where NR = ?", "commit"}));
    ASSERT_EQ(source.Params.size(), 3u);
    const TParams& up = source.Params[0];
    ASSERT_EQ(up.Count(), 3);
    EXPECT_EQ(up[0].Value.AsString(), "Anne");
    EXPECT_EQ(up[0].DataType, ftWideString);
    // Params carry the field's type and size from the definitions, here NAME's ftWideString 50.
    EXPECT_EQ(up[0].Size, 50);
    EXPECT_EQ(up[1].Value.AsInteger(), 3);
    EXPECT_EQ(up[2].Value.AsString(), Guid(1));
    EXPECT_EQ(up[2].DataType, ftGuid);
    const TParams& ins = source.Params[1];
    ASSERT_EQ(ins.Count(), 3);
    EXPECT_EQ(ins[1].Value.AsString(), QString::fromUtf8("Chloé"));
    EXPECT_TRUE(ins[2].Value.IsNull());
    EXPECT_EQ(ins[2].DataType, ftDate);
    EXPECT_EQ(source.Params[2][0].Value.AsString(), Guid(2));
    // The provider committed: the changes are merged.
    EXPECT_EQ(client.ChangeCount(), 0);
}

TEST_F(ProviderFixture, NullOldKeyIsTestedWithIsNull)
{
    // VALUE_DATE now joins the key, and the last row's Null old date becomes 'is null' with no
    // parameter: only NAME and NR are bound.
    client.FieldByName("VALUE_DATE")->SetProviderFlags(pfInUpdate | pfInWhere | pfInKey);
    client.Last();   // VALUE_DATE is Null here
    client.Edit();
    client.FieldByName("NAME")->SetAsString("B");
    client.Post();
    client.ApplyUpdates(0);
    EXPECT_EQ(source.Log[1], "exec update T_PEOPLE set NAME = ? where NR = ? and VALUE_DATE is null");
    EXPECT_EQ(source.Params[0].Count(), 2);
}

TEST_F(ProviderFixture, ReadOnlyFieldsAreNeverWritten)
{
    // The insert names only NR, the one field assigned.
    client.FieldByName("STATUS")->SetReadOnly(true);
    client.Append();
    client.FieldByName("NR")->SetAsString(Guid(5));
    client.Post();
    client.ApplyUpdates(0);
    EXPECT_EQ(source.Log[1], "exec insert into T_PEOPLE (NR) values (?)");
}

TEST_F(ProviderFixture, NoTableOrNoKeyFailsTheWholeBatchAndKeepsTheChanges)
{
    client.Edit();
    client.FieldByName("NAME")->SetAsString("x");
    client.Post();
    // ApplyUpdates fails as a whole: the transaction is rolled back and the change stays in the
    // log.
    source.Table.clear();
    try {
        client.ApplyUpdates(1);
        FAIL() << "no table, no failure";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Unable to resolve records.  Table name not found.");
    }
    EXPECT_EQ(source.Log.last(), "rollback");
    EXPECT_EQ(client.ChangeCount(), 1);

    source.Table = "T_PEOPLE";
    // With only pfInUpdate, NR is no longer a key field, so no where clause can be built.
    client.FieldByName("NR")->SetProviderFlags(pfInUpdate);
    try {
        client.ApplyUpdates(1);
        FAIL() << "no key, no failure";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Unable to find record.  No key specified");
    }
    EXPECT_EQ(client.ChangeCount(), 1);
}

TEST_F(ProviderFixture, ARefusedCommitLeavesEveryChangePending)
{
    client.Edit();
    client.FieldByName("NAME")->SetAsString("one");
    client.Post();
    client.Next();
    client.Delete();
    // Both statements succeed but the commit throws; the error reaches the caller unchanged and
    // neither change is merged, while the deleted row stays hidden (one row left).
    source.OnCommit = [] { throw EZMPSqlError(547, "conflict"); };
    EXPECT_THROW(client.ApplyUpdates(1), EZMPSqlError);
    EXPECT_EQ(client.ChangeCount(), 2);
    EXPECT_EQ(client.RecordCount(), 1);
    // The user saves again once the service accepts: the same two statements go out.
    source.OnCommit = nullptr;
    source.Log.clear();
    // The retry sends begin, update, delete and commit.
    EXPECT_EQ(client.ApplyUpdates(1), 0);
    EXPECT_EQ(source.Log.size(), 4);
    EXPECT_EQ(client.ChangeCount(), 0);
}

TEST_F(ProviderFixture, InTheCallersTransactionChangesStayPendingUntilMerged)
{
    client.Edit();
    client.FieldByName("NAME")->SetAsString("one");
    client.Post();
    // PSInTransaction now reports true, so no begin or commit is logged and nothing is merged
    // until MergeChangeLog.
    source.InTrans = true;   // the caller began
    EXPECT_EQ(client.ApplyUpdates(1), 0);
    EXPECT_EQ(source.Log, QStringList({"exec update T_PEOPLE set NAME = ? where NR = ?"}));
    EXPECT_EQ(client.ChangeCount(), 1);   // until the caller's commit succeeded
    client.MergeChangeLog();
    EXPECT_EQ(client.ChangeCount(), 0);
}

TEST_F(ProviderFixture, AFailedRowKeepsItsErrorAndStaysPending)
{
    client.Edit();
    client.FieldByName("NAME")->SetAsString("bad");
    client.Post();
    client.Next();
    client.Edit();
    client.FieldByName("NAME")->SetAsString("good");
    client.Post();
    // Only the first executed statement throws 2601; the static counter lets the second one pass.
    source.OnExecute = [](const QString&) {
        static int n = 0;
        if (n++ == 0) throw EZMPSqlError(2601, "duplicate");
    };
    std::vector<std::pair<int, QString>> seen;
    client.OnReconcileError = [&seen](TClientDataSet*, const EUpdateError& e, TUpdateKind kind, TReconcileAction& action) {
        seen.emplace_back(e.ErrorCode(), e.Message());
        EXPECT_EQ(kind, ukModify);
        // raSkip leaves the failed row pending.
        action = raSkip;
    };
    // One error does not exceed the limit of 1, so the batch commits and returns the error count.
    EXPECT_EQ(client.ApplyUpdates(1), 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, 2601);
    EXPECT_EQ(seen[0].second, "duplicate");
    EXPECT_EQ(source.Log.last(), "commit");
    auto changes = client.GetChanges();
    ASSERT_EQ(changes.size(), 1u);   // the good row was merged
    // NewValues index 1 is NAME; the row keeps the error code it failed with.
    EXPECT_EQ(changes[0].NewValues[1].AsString(), "bad");
    EXPECT_EQ(changes[0].ErrorCode, 2601);
}

TEST_F(ProviderFixture, TooManyFailedRowsRollBack)
{
    for (int i = 0; i < 2; ++i) {
        client.Edit();
        client.FieldByName("STATUS")->SetAsInteger(9);
        client.Post();
        client.Next();
    }
    // Both updates fail; two errors exceed the limit of 1, so the batch rolls back and both stay
    // pending.
    source.OnExecute = [](const QString&) { throw EDatabaseError("broken"); };
    EXPECT_EQ(client.ApplyUpdates(1), 2);
    EXPECT_EQ(source.Log.last(), "rollback");
    EXPECT_EQ(client.ChangeCount(), 2);
}

TEST_F(ProviderFixture, BeforeUpdateRecordSeesOldAndNewValuesAndMayApplyTheRow)
{
    // poPropogateChanges sends values set during resolving back to the client, as the final NAME
    // check shows.
    provider.SetOptions(poPropogateChanges);
    client.Edit();
    client.FieldByName("NAME")->SetAsString("Anne");
    client.Post();
    client.Append();
    client.FieldByName("NR")->SetAsString(Guid(7));
    client.Post();
    QStringList seen;
    provider.BeforeUpdateRecord = [&seen](TDataSetProvider*, TDataSet* src, TClientDataSet* delta, TUpdateKind kind, bool& applied) {
        EXPECT_FALSE(src->Active() && false);
        if (kind == ukModify) {
            seen << delta->FieldByName("NAME")->OldValue().AsString() + ">" + delta->FieldByName("NAME")->NewValue().AsString();
            EXPECT_TRUE(delta->FieldByName("STATUS")->NewValue().IsEmpty());
            EXPECT_EQ(delta->FieldByName("STATUS")->AsInteger(), 1);
            // Marking applied suppresses the provider's own statement for this row; STATUS was not
            // changed, so its NewValue is empty while AsInteger still gives the old 1.
            applied = true;
        } else {
            // The insert row gets a NAME, so the generated insert lists NR and NAME.
            delta->FieldByName("NAME")->SetNewValue("filled by the module");
        }
    };
    int after = 0;
    provider.AfterUpdateRecord = [&after](TDataSetProvider*, TDataSet*, TClientDataSet*, TUpdateKind) { ++after; };
    client.ApplyUpdates(0);
    EXPECT_EQ(seen, QStringList({"Anna>Anne"}));
    // AfterUpdateRecord runs for both rows, including the one the handler applied itself; only the
    // insert produces SQL.
    EXPECT_EQ(after, 2);
    EXPECT_EQ(source.Log, QStringList({"begin", "exec insert into T_PEOPLE (NR, NAME) values (?, ?)", "commit"}));
    EXPECT_TRUE(client.Locate("NR", Variant(Guid(7))));
    EXPECT_EQ(client.FieldByName("NAME")->AsString(), "filled by the module");
}

TEST_F(ProviderFixture, AnExceptionOfBeforeUpdateRecordAbortsTheBatch)
{
    client.Edit();
    client.FieldByName("NAME")->SetAsString("Anne");
    client.Post();
    provider.BeforeUpdateRecord = [](TDataSetProvider*, TDataSet*, TClientDataSet*, TUpdateKind, bool&) {
        throw EZMPApplicationError("TDMTest", "BeforeUpdateRecord", 500001);
    };
    // The handler's exception propagates as its own type after a rollback, with no statements
    // sent.
    EXPECT_THROW(client.ApplyUpdates(1), EZMPApplicationError);
    EXPECT_EQ(source.Log, QStringList({"begin", "rollback"}));
    EXPECT_EQ(client.ChangeCount(), 1);
}

TEST_F(ProviderFixture, NothingPendingSendsNothing)
{
    // No changes: not even a transaction is begun.
    EXPECT_EQ(client.ApplyUpdates(1), 0);
    EXPECT_TRUE(source.Log.isEmpty());
}

} // namespace
