#pragma once
// The in-memory client dataset: rows in a shared column store with a change log, cursors with
// their own index and filter, clones, aggregates, and the link to a provider that reads and
// resolves the rows. See DataSet.h for the model.
#include "DataSet.h"
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TDataStore;
class TFilterExpr;

// An index: fields ";"-separated, the descending and case-insensitive subsets, options.
struct TIndexDef {
    QString Name;
    QString Fields;
    QString DescFields;
    QString CaseInsFields;
    TIndexOptions Options = 0;
};

class TIndexDefs {
public:
    int Count() const { return int(FItems.size()); }
    TIndexDef& operator[](int i) { return FItems.at(size_t(i)); }
    const TIndexDef& operator[](int i) const { return FItems.at(size_t(i)); }
    TIndexDef& Add(const QString& name, const QString& fields, TIndexOptions options = 0,
                   const QString& descFields = QString(), const QString& caseInsFields = QString());
    // By name without regard to case; nullptr when absent.
    const TIndexDef* Find(const QString& name) const;
    int IndexOf(const QString& name) const;
    void Clear() { FItems.clear(); }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<TIndexDef> FItems;
};

// A maintained aggregate over the rows of the cursor (honouring its filter):
// "SUM(expr)", "COUNT(expr)", "MIN(expr)", "MAX(expr)", "AVG(expr)", where expr is a field or
// an arithmetic expression of fields and numbers. Null values are skipped; every aggregate is
// Null when the cursor has no row.
class TAggregate {
public:
    const QString& AggregateName() const { return FAggregateName; }
    void SetAggregateName(const QString& v) { FAggregateName = v; }
    const QString& Expression() const { return FExpression; }
    void SetExpression(const QString& v);
    bool Active() const { return FActive; }
    void SetActive(bool v) { FActive = v; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool v) { FVisible = v; }
    // The aggregate's value; Null while inactive, while the dataset's aggregates are not active
    // or closed. Raises EDatabaseError for an expression it cannot read.
    Variant Value() const;

private:
    friend class TAggregates;
    friend class TClientDataSet;
    TClientDataSet* FDataSet = nullptr;
    QString FAggregateName;
    QString FExpression;
    bool FActive = true;
    bool FVisible = true;
};

class TAggregates {
public:
    explicit TAggregates(TClientDataSet* owner) : FOwner(owner) {}
    int Count() const { return int(FItems.size()); }
    TAggregate* operator[](int i) const { return FItems.at(size_t(i)).get(); }
    TAggregate* Add();
    TAggregate* Add(const QString& name, const QString& expression);
    // By AggregateName without regard to case; nullptr when absent.
    TAggregate* Find(const QString& name) const;
    void Clear() { FItems.clear(); }

private:
    TClientDataSet* FOwner;
    std::vector<std::unique_ptr<TAggregate>> FItems;
};

// One row of the change log. Values are indexed by column (FieldDefs order).
// For an inserted row, OldValues are Null and NewValues hold the values given since the insert
// (Empty for a column never assigned; an assigned Null is Null). For a modified row, OldValues
// are the saved values and NewValues the changed ones (Empty where unchanged). For a deleted
// row, OldValues are the saved values and NewValues are all Empty.
struct TRecordChange {
    TBookmark Row;
    TUpdateStatus Status = usUnmodified;
    std::vector<Variant> OldValues;
    std::vector<Variant> NewValues;
    // The reconcile error kept for the row by the last apply (0 / empty: none).
    int ErrorCode = 0;
    QString ErrorMessage;
};

class TClientDataSet : public TDataSet {
public:
    TClientDataSet();
    ~TClientDataSet() override;
    QString ClassName() const override { return QStringLiteral("TClientDataSet"); }

    // ---- Filling ----
    // An empty table from FieldDefs, or, without definitions, from the persistent data fields.
    void CreateDataSet();
    // Replaces the rows (and FieldDefs) with the given rows: row[i] holds the value of defs[i].
    // Values are converted to the column types (EConvertError when one does not fit, and the
    // dataset keeps what it had). Opens the dataset when it is closed (unless called from
    // InternalFetch during an open). The loaded rows are unchanged rows.
    void LoadData(const std::vector<TFieldDef>& defs, std::vector<std::vector<Variant>>&& rows);
    // The same from any row source: valueAt(row, def) for row < rowCount and def < defs.size().
    void LoadData(const std::vector<TFieldDef>& defs, int rowCount,
                  const std::function<Variant(int row, int def)>& valueAt);
    // Removes every row (and the change log).
    void EmptyDataSet();

    // ---- Cursors ----
    // Makes this dataset another cursor over source's rows. reset: start with no index, filter
    // and range of its own; keepSettings: keep this dataset's own filter and index; otherwise
    // take source's. Any rows this dataset held are released.
    void CloneCursor(TClientDataSet* source, bool reset, bool keepSettings = false);
    // True when both see the same rows (one is a clone of the other, or both of a third).
    bool SharesDataWith(const TClientDataSet* other) const;

    // ---- Indexes and sorting ----
    TIndexDefs& IndexDefs() { return FIndexDefs; }
    const QString& IndexName() const { return FIndexName; }
    // Orders the cursor by the named index definition; empty: natural order.
    // Raises EDatabaseError "Index '%s' not found".
    void SetIndexName(const QString& v);
    const QString& IndexFieldNames() const { return FIndexFieldNames; }
    // Orders the cursor by the ";"-separated fields, ascending, case-sensitive.
    void SetIndexFieldNames(const QString& v);
    // Orders by the given fields (text compared without regard to case) through an index
    // definition with these field and descending lists and the only option ixCaseInsensitive:
    // reused when one exists, else added as "IDX<n>" with the smallest free n from 1.
    // An empty order returns to the natural order (IndexName cleared).
    void SortBy(const std::vector<TSortField>& order);

    // ---- Aggregates ----
    TAggregates& Aggregates() { return FAggregates; }
    bool AggregatesActive() const { return FAggregatesActive; }
    void SetAggregatesActive(bool v) { FAggregatesActive = v; }

    // ---- Change log ----
    int ChangeCount() const;
    TUpdateStatus UpdateStatus() const override;
    // Accepts every change: current values become the saved ones; nothing is pending.
    void MergeChangeLog();
    // Returns every row to its saved values (inserted rows go, deleted rows come back).
    void CancelUpdates();
    // Returns the current row to its saved values; false when it had no change.
    bool RevertRecord();
    // The delta in change-log order.
    std::vector<TRecordChange> GetChanges() const;
    // Accepts the changes of the given rows only (the others stay pending).
    void MergeRows(const std::vector<TBookmark>& rows);
    // Puts a value into a row without logging it as a change of its own (the row's pending
    // change keeps its kind); used to bring back values a provider changed while applying.
    void SetRowValue(const TBookmark& row, int column, const Variant& value);
    // Reconcile errors kept per row (cleared by merge and cancel).
    void SetReconcileError(const TBookmark& row, int errorCode, const QString& message);
    bool LogChanges() const;
    // While false, posts change the rows without logging anything.
    void SetLogChanges(bool v);

    // ---- Provider ----
    TDataSetProvider* Provider() const { return FProvider; }
    void SetProvider(TDataSetProvider* p) { FProvider = p; }
    // Sends the change log through the provider (at most maxErrors failed rows tolerated) and
    // reconciles: rows the provider could not apply go to OnReconcileError and keep their error,
    // and stay pending. When the provider ran its own transaction and committed it, the applied
    // rows are merged; when the caller's transaction is open, every change stays pending until
    // the caller merges it (MergeChangeLog) after its commit succeeded. Returns the number of
    // failed rows. An error of the commit leaves every change pending and is raised.
    int ApplyUpdates(int maxErrors);
    TReconcileErrorEvent OnReconcileError;

    // ---- Searching ----
    bool Locate(const QString& keyFields, const TVariantArray& keyValues, TLocateOptions options = 0) override;
    Variant Lookup(const QString& keyFields, const TVariantArray& keyValues, const QString& resultField) override;
    using TDataSet::Locate;
    using TDataSet::Lookup;
    bool BookmarkValid(const TBookmark& b) const override;

    // Bytes held by the rows of the store (columns, texts, change log), for measurements.
    size_t DataSize() const;

    // ---- For the provider and for subclasses ----
    // The store this cursor reads (shared with its clones); nullptr while closed.
    TDataStore* Store() const { return FStore.get(); }
    // Value of a column in the row at 0-based position pos of this cursor (no events).
    Variant ValueAt(int pos, int column) const;

protected:
    // Fetches the rows when the dataset opens without data: asks the provider; a subclass may
    // override it to fill the store with LoadData(). The default raises EDatabaseError
    // "Missing data provider or data packet" when neither exists.
    virtual void InternalFetch();
    // True when InternalFetch can read the rows again (a provider is set, or a subclass that
    // fetches by itself says so); Refresh then re-reads them, otherwise it keeps them.
    virtual bool HasRowSource() const { return FProvider != nullptr; }

    void InternalOpen() override;
    void InternalClose() override;
    int InternalRecordCount() const override;
    void InternalSetToRecord(int pos) override;
    Variant InternalGetData(const TField* field) const override;
    void InternalPost(const std::vector<Variant>& buffer, bool inserting, bool append, int insertPos) override;
    void InternalDelete() override;
    void InternalEdit() override;
    void InternalRefresh() override;
    TBookmark InternalGetBookmark(int pos) const override;
    int InternalBookmarkPos(const TBookmark& b) const override;
    void InternalFilterChanged() override;
    Variant InternalGetOldValue(const TField* field) const override;
    Variant InternalGetNewValue(const TField* field) const override;

private:
    friend class TDataStore;
    friend class TAggregate;
    void AttachStore(std::shared_ptr<TDataStore> store);
    void DetachStore();
    // Rebuilds the view from the store; returns the new position of the row that was current
    // (keepCurrent) or -1.
    int RebuildView(bool keepCurrent);
    void SortView();
    bool RowPassesFilter(int32_t row);
    void CompileFilter();
    void ApplyIndex();
    void ChangeIndex(const QString& indexName, const QString& fieldNames);
    int32_t CurrentRow() const;
    int FindRowInView(int32_t row) const;
    int CompareRows(int32_t a, int32_t b) const;
    void InsertIntoView(int32_t row);
    // The store changed a row; every cursor over it updates its view. origin is the cursor
    // that made the change (its current row becomes that row).
    enum class TStoreChange { Inserted, Changed, Removed };
    void NotifyStore(TStoreChange kind, int32_t row, bool originFollowsRow = true);
    void UpdateViewFor(TStoreChange kind, int32_t row, bool isOrigin);
    void RebuildAllViews();
    int FindPos(const std::vector<TField*>& fields, const TVariantArray& values, TLocateOptions options);

    std::shared_ptr<TDataStore> FStore;
    std::shared_ptr<TDataStore> FLoaded;   // rows handed over for the next open
    std::vector<int32_t> FView;            // row numbers of the store, in cursor order
    int32_t FFilterRow = -1;               // row shown while the filter handler runs
    int32_t FEditRow = -1;                 // row being edited
    struct TSortKey { int Column; bool Descending; bool CaseIns; };
    std::vector<TSortKey> FSortKeys;
    QString FIndexName, FIndexFieldNames;
    TIndexDefs FIndexDefs;
    std::unique_ptr<TFilterExpr> FFilterExpr;
    TAggregates FAggregates{this};
    bool FAggregatesActive = false;
    TDataSetProvider* FProvider = nullptr;
    bool FLoadingForOpen = false;
};
