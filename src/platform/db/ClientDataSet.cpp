/*
 * Implements in-memory datasets as cursors over a shared column store. TDataStore holds the rows,
 * columns, natural order, change log, originals and errors. Each TClientDataSet keeps FView, the
 * store rows that are visible, pass its filter and are sorted by its index. Open either attaches a
 * prepared store (FLoaded) or fetches one through the provider, which calls LoadData back while
 * FLoadingForOpen is set; field defs, filter, index and view are then built in that order. Posts
 * and deletes write to the store, and NotifyStore updates every attached cursor, so clones see
 * each other's changes. Changes stay logged until merged, reverted or applied through the
 * provider.
 */
#include "ClientDataSet.h"
#include "DataStore.h"
#include "FilterExpr.h"
#include "Provider.h"
#include <QRegularExpression>
#include <algorithm>
#include <numeric>

// ---------------------------------------------------------------- TIndexDefs

TIndexDef& TIndexDefs::Add(const QString& name, const QString& fields, TIndexOptions options, const QString& descFields,
                           const QString& caseInsFields)
{
    TIndexDef d;
    d.Name = name;
    d.Fields = fields;
    d.Options = options;
    d.DescFields = descFields;
    d.CaseInsFields = caseInsFields;
    FItems.push_back(d);
    // The reference points into FItems, so a later Add that grows the vector invalidates it.
    return FItems.back();
}

int TIndexDefs::IndexOf(const QString& name) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].Name.compare(name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

const TIndexDef* TIndexDefs::Find(const QString& name) const
{
    int i = IndexOf(name);
    return i < 0 ? nullptr : &FItems[size_t(i)];
}

// ---------------------------------------------------------------- aggregates

TAggregate* TAggregates::Add()
{
    auto a = std::make_unique<TAggregate>();
    // The back pointer lets Value reach the dataset's store and view.
    a->FDataSet = FOwner;
    FItems.push_back(std::move(a));
    return FItems.back().get();
}

TAggregate* TAggregates::Add(const QString& name, const QString& expression)
{
    TAggregate* a = Add();
    a->SetAggregateName(name);
    a->SetExpression(expression);
    return a;
}

TAggregate* TAggregates::Find(const QString& name) const
{
    for (const auto& a : FItems)
        if (a->AggregateName().compare(name, Qt::CaseInsensitive) == 0) return a.get();
    return nullptr;
}

void TAggregate::SetExpression(const QString& v)
{
    // Only the text is stored. Parsing happens on every Value call, so a bad expression throws
    // only when read.
    FExpression = v;
}

Variant TAggregate::Value() const
{
    if (!FActive || !FDataSet || !FDataSet->AggregatesActive() || !FDataSet->Active() || !FDataSet->FStore) return Variant::Null();
    // The text is a function name with a parenthesized inner expression. For "sum( Amount * 2 )",
    // fn is SUM and the inner text is "Amount * 2". The greedy group runs to the last closing
    // parenthesis.
    static const QRegularExpression re(QStringLiteral("^\\s*(SUM|COUNT|MIN|MAX|AVG)\\s*\\((.*)\\)\\s*$"),
                                       QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    QRegularExpressionMatch m = re.match(FExpression);
    if (!m.hasMatch())
        throw EDatabaseError(QStringLiteral("Invalid aggregate expression \"%1\"").arg(FExpression));
    const QString fn = m.captured(1).toUpper();
    const TDataStore& store = *FDataSet->FStore;
    auto expr = TFilterExpr::Parse(m.captured(2), store, 0);
    const auto& view = FDataSet->FView;
    // An empty view yields Null even for COUNT. A non-empty view whose values are all null yields
    // a COUNT of 0.
    if (view.empty()) return Variant::Null();
    int count = 0;
    bool exact = true;
    Currency csum;
    double dsum = 0;
    Variant best;
    for (int32_t row : view) {
        Variant v = expr->Value(store, row);
        // Null and empty values are skipped by every function, so COUNT counts non-null values
        // only.
        if (v.IsNullOrEmpty()) continue;
        ++count;
        if (fn == QLatin1String("COUNT")) continue;
        if (fn == QLatin1String("MIN") || fn == QLatin1String("MAX")) {
            if (best.IsNullOrEmpty()) best = v;
            else {
                int c = Variant::Compare(v, best);
                if ((fn == QLatin1String("MIN") && c < 0) || (fn == QLatin1String("MAX") && c > 0)) best = v;
            }
            continue;
        }
        const TVarType t = v.VarType();
        // SUM stays an exact Currency while every value is currency or integer. A single other
        // type, such as a double, switches the result to the double sum. With 1, 2 and 2.5, the
        // result is the double 5.5.
        if (exact && (t == TVarType::varCurrency || t == TVarType::varInteger || t == TVarType::varInt64)) csum += v.AsCurrency();
        else exact = false;
        dsum += v.AsDouble();
    }
    if (fn == QLatin1String("COUNT")) return Variant(count);
    if (count == 0) return Variant::Null();
    if (fn == QLatin1String("MIN") || fn == QLatin1String("MAX")) return best;
    if (fn == QLatin1String("SUM")) return exact ? Variant(csum) : Variant(dsum);
    // AVG always divides the double sum. With 1 and 2, it returns 1.5.
    return Variant(dsum / count);
}

// ---------------------------------------------------------------- TClientDataSet

TClientDataSet::TClientDataSet() = default;

TClientDataSet::~TClientDataSet()
{
    // Detaching removes this cursor from the store's Cursors, so no notification can reach a
    // destroyed object.
    DetachStore();
}

void TClientDataSet::AttachStore(std::shared_ptr<TDataStore> store)
{
    DetachStore();
    FStore = std::move(store);
    // Registration is what lets NotifyStore and RebuildAllViews reach this cursor. Any previous
    // store is detached first.
    FStore->Cursors.push_back(this);
}

void TClientDataSet::DetachStore()
{
    if (FStore) {
        auto& c = FStore->Cursors;
        c.erase(std::remove(c.begin(), c.end(), this), c.end());
        FStore.reset();
    }
    FView.clear();
}

static std::shared_ptr<TDataStore> BuildStore(const std::vector<TFieldDef>& defs, int rowCount,
                                              const std::function<Variant(int, int)>& valueAt)
{
    auto store = std::make_shared<TDataStore>();
    store->Define(defs);
    // A negative rowCount yields an empty store.
    const size_t n = size_t(std::max(rowCount, 0));
    for (auto& c : store->Cols) c.Resize(n);
    // Loaded rows start unmodified and outside the change log.
    store->RowStatus.assign(n, usUnmodified);
    store->Order.resize(n);
    std::iota(store->Order.begin(), store->Order.end(), 0);
    for (size_t c = 0; c < store->Cols.size(); ++c) {
        TColumn& col = store->Cols[c];
        for (size_t r = 0; r < n; ++r) {
            Variant v = valueAt(int(r), int(c));
            // Null or empty values mark the cell csNull. Other values are converted to the
            // column's type.
            if (v.IsNullOrEmpty()) col.State[r] = csNull;
            else col.SetConverted(int32_t(r), v);
        }
    }
    return store;
}

void TClientDataSet::LoadData(const std::vector<TFieldDef>& defs, std::vector<std::vector<Variant>>&& rows)
{
    // The rows are moved into a local that the lambda reads by reference for the duration of the
    // call. Short rows are padded with Null.
    auto data = std::move(rows);
    LoadData(defs, int(data.size()), [&data](int r, int c) -> Variant {
        const auto& row = data[size_t(r)];
        return size_t(c) < row.size() ? row[size_t(c)] : Variant::Null();
    });
}

void TClientDataSet::LoadData(const std::vector<TFieldDef>& defs, int rowCount,
                              const std::function<Variant(int row, int def)>& valueAt)
{
    auto store = BuildStore(defs, rowCount, valueAt);
    // While Open is fetching through the provider, the store attaches directly and InternalOpen
    // carries on. Otherwise the dataset reopens on the new data.
    if (FLoadingForOpen) {
        AttachStore(std::move(store));
        return;
    }
    if (Active()) Close();
    FLoaded = std::move(store);
    Open();
}

void TClientDataSet::CreateDataSet()
{
    std::vector<TFieldDef> defs;
    // FieldDefs take precedence. Without them, only fkData fields are used, so calculated and
    // lookup fields get no column.
    if (FieldDefs().Count() > 0) {
        defs = FieldDefs().Items();
    } else {
        for (const auto& f : Fields())
            if (f->FieldKind() == fkData) {
                TFieldDef d(f->FieldName(), f->DataType(), f->Size(), f->Required());
                d.Precision = f->Precision();
                d.ReadOnly = f->ReadOnly();
                defs.push_back(d);
            }
    }
    // The check comes before Close, so missing definitions leave an open dataset open.
    if (defs.empty()) DatabaseError(QStringLiteral("Field definitions are missing"), this);
    if (Active()) Close();
    auto store = std::make_shared<TDataStore>();
    store->Define(defs);
    FLoaded = std::move(store);
    Open();
}

void TClientDataSet::EmptyDataSet()
{
    if (!FStore) return;
    // Cancel drops a pending insert or edit before its row disappears. All cursors on the store
    // are then rebuilt.
    Cancel();
    FStore->Clear();
    for (auto& c : FStore->Cols) c.Resize(0);
    RebuildAllViews();
}

void TClientDataSet::InternalFetch()
{
    if (FProvider) {
        // The provider is expected to call LoadData, which attaches the store. InternalOpen checks
        // FStore afterwards.
        FProvider->GetData(this);
        return;
    }
    DatabaseError(QStringLiteral("Missing data provider or data packet"), this);
}

void TClientDataSet::InternalOpen()
{
    // There are three sources: a store prepared by LoadData, CreateDataSet or CloneCursor; a store
    // already attached; or a provider fetch.
    if (FLoaded) {
        AttachStore(std::move(FLoaded));
        FLoaded.reset();
    } else if (!FStore) {
        FLoadingForOpen = true;
        try {
            InternalFetch();
        } catch (...) {
            // The flag is cleared on failure too, so a later LoadData reopens instead of attaching
            // silently.
            FLoadingForOpen = false;
            throw;
        }
        FLoadingForOpen = false;
        if (!FStore) DatabaseError(QStringLiteral("Missing data provider or data packet"), this);
    }
    // Defs come first because the filter and index resolve field names against the store's
    // definitions.
    FieldDefs().Assign(FStore->Defs);
    CompileFilter();
    ApplyIndex();
    RebuildView(false);
}

void TClientDataSet::InternalClose()
{
    DetachStore();
    FFilterExpr.reset();
    FSortKeys.clear();
}

void TClientDataSet::InternalRefresh()
{
    if (!HasRowSource()) return;
    // Refreshing would drop the store that holds the logged changes, so pending changes block it.
    if (ChangeCount() > 0) DatabaseError(QStringLiteral("Must apply updates before refreshing data"), this);
    auto old = FStore;
    DetachStore();
    FLoadingForOpen = true;
    try {
        InternalFetch();
    } catch (...) {
        FLoadingForOpen = false;
        // If the fetch failed before attaching a new store, the old store is reattached.
        if (!FStore && old) AttachStore(old);
        RebuildView(false);
        throw;
    }
    FLoadingForOpen = false;
    if (!FStore) {
        AttachStore(old);
        RebuildView(false);
        DatabaseError(QStringLiteral("Missing data provider or data packet"), this);
    }
    // Same shape means the same count, names and types by position. A renamed or retyped column
    // destroys the default fields and sends deLayoutChange.
    bool sameShape = old && old->Defs.size() == FStore->Defs.size();
    for (size_t i = 0; sameShape && i < old->Defs.size(); ++i)
        sameShape = old->Defs[i].Name == FStore->Defs[i].Name && old->Defs[i].DataType == FStore->Defs[i].DataType;
    try {
        FieldDefs().Assign(FStore->Defs);
        if (!sameShape) DestroyDefaultFields();   // the columns changed: fields are made anew
        BindFields();
        CompileFilter();
        ApplyIndex();
    } catch (...) {
        // Rows that the fields cannot show: keep the rows as they were.
        DetachStore();
        AttachStore(old);
        FieldDefs().Assign(old->Defs);
        BindFields();
        CompileFilter();
        ApplyIndex();
        RebuildView(false);
        throw;
    }
    RebuildView(false);
    if (!sameShape) DataEvent(deLayoutChange);
}

// ---------------------------------------------------------------- cursors

void TClientDataSet::CloneCursor(TClientDataSet* source, bool reset, bool keepSettings)
{
    // The source must be open. Cloning oneself does nothing.
    if (!source || !source->FStore) DatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"), source);
    if (source == this) return;
    // The shared pointer is copied before Close, so the store survives even when this cursor was
    // attached to it.
    auto store = source->FStore;
    if (Active()) Close();
    // keepSettings keeps this cursor's own index and filter. Otherwise reset clears them, or they
    // are copied from the source.
    if (!keepSettings) {
        if (reset) {
            FIndexName.clear();
            FIndexFieldNames.clear();
            SetFiltered(false);
            SetFilter(QString());
            SetFilterOptions(0);
        } else {
            FIndexDefs = source->FIndexDefs;
            FIndexName = source->FIndexName;
            FIndexFieldNames = source->FIndexFieldNames;
            SetFilter(source->Filter());
            SetFilterOptions(source->FilterOptions());
            SetOnFilterRecord(source->OnFilterRecord());
            SetFiltered(source->Filtered());
        }
    }
    // Open attaches the same store, so both cursors share rows and change log.
    FLoaded = store;
    Open();
}

bool TClientDataSet::SharesDataWith(const TClientDataSet* other) const
{
    return other && FStore && FStore == other->FStore;
}

int32_t TClientDataSet::CurrentRow() const
{
    int pos = CurrentPos();
    // Maps the cursor position to a store row. Any position outside the view gives -1.
    return pos >= 0 && pos < int(FView.size()) ? FView[size_t(pos)] : -1;
}

int TClientDataSet::FindRowInView(int32_t row) const
{
    if (row < 0) return -1;
    // This is a linear search over the view.
    auto it = std::find(FView.begin(), FView.end(), row);
    return it == FView.end() ? -1 : int(it - FView.begin());
}

bool TClientDataSet::RowPassesFilter(int32_t row)
{
    if (!Filtered()) return true;
    // The filter expression is checked first. The handler only sees rows the expression accepted.
    if (FFilterExpr && !FFilterExpr->Evaluate(*FStore, row)) return false;
    if (!HasFilterHandler()) return true;
    const TDataSetState saved = State();
    const int32_t savedRow = FFilterRow;
    FFilterRow = row;
    // In dsFilter, InternalGetData reads FFilterRow, so the handler's field reads see the row
    // under test. State and row are restored even when the handler throws.
    SetStateInternal(dsFilter);
    bool accept = true;
    try {
        OnFilterRecord()(this, accept);
    } catch (...) {
        SetStateInternal(saved);
        FFilterRow = savedRow;
        throw;
    }
    SetStateInternal(saved);
    FFilterRow = savedRow;
    return accept;
}

void TClientDataSet::CompileFilter()
{
    FFilterExpr.reset();
    // An empty or whitespace-only filter compiles to no expression.
    if (FStore && Filtered() && !Filter().trimmed().isEmpty())
        FFilterExpr = TFilterExpr::Parse(Filter(), *FStore, FilterOptions());
}

int TClientDataSet::CompareRows(int32_t a, int32_t b) const
{
    for (const TSortKey& k : FSortKeys) {
        int c = FStore->Cols[size_t(k.Column)].Compare(a, b, k.CaseIns);
        // Keys are tried in order and the first non-zero comparison decides. Descending negates
        // it.
        if (c != 0) return k.Descending ? -c : c;
    }
    return 0;
}

void TClientDataSet::SortView()
{
    if (FSortKeys.empty() || FView.size() < 2) return;
    // Texts compared without regard to case are folded once, then compared as they are.
    std::vector<std::vector<QString>> folded(FSortKeys.size());
    bool anyFolded = false;
    for (size_t k = 0; k < FSortKeys.size(); ++k) {
        const TColumn& col = FStore->Cols[size_t(FSortKeys[k].Column)];
        if (FSortKeys[k].CaseIns && col.Kind == TColKind::Str) {
            auto& f = folded[k];
            // The folded vectors are indexed by store row and filled only for rows in the view.
            f.resize(col.S.size());
            for (int32_t row : FView) f[size_t(row)] = col.S[size_t(row)].toCaseFolded();
            anyFolded = true;
        }
    }
    const TDataStore& store = *FStore;
    const auto& keys = FSortKeys;
    auto less = [&](int32_t a, int32_t b) {
        for (size_t k = 0; k < keys.size(); ++k) {
            const TColumn& col = store.Cols[size_t(keys[k].Column)];
            int c;
            if (anyFolded && !folded[k].empty()) {
                const bool na = col.State[size_t(a)] != csValue, nb = col.State[size_t(b)] != csValue;
                // Cells not holding a value sort before values. With a descending key this
                // reverses.
                if (na || nb) c = na == nb ? 0 : (na ? -1 : 1);
                else {
                    int x = QString::compare(folded[k][size_t(a)], folded[k][size_t(b)]);
                    c = x < 0 ? -1 : (x > 0 ? 1 : 0);
                }
            } else {
                c = col.Compare(a, b, keys[k].CaseIns);
            }
            if (c != 0) return keys[k].Descending ? c > 0 : c < 0;
        }
        return false;
    };
    // A stable sort keeps rows with equal keys in the store's natural order.
    std::stable_sort(FView.begin(), FView.end(), less);
}

int TClientDataSet::RebuildView(bool keepCurrent)
{
    // Returns the new position of the previously current row, or -1 when it left the view or
    // keepCurrent is false.
    const int32_t cur = keepCurrent ? CurrentRow() : -1;
    FView.clear();
    if (!FStore) return -1;
    FView.reserve(FStore->Order.size());
    // Rows are tested against the filter only when an expression or handler exists.
    const bool filtered = Filtered() && (FFilterExpr || HasFilterHandler());
    for (int32_t r : FStore->Order)
        if (FStore->Visible(r) && (!filtered || RowPassesFilter(r))) FView.push_back(r);
    SortView();
    return cur >= 0 ? FindRowInView(cur) : -1;
}

void TClientDataSet::RebuildAllViews()
{
    if (!FStore) return;
    // A copy is used because DataEvent handlers may attach or detach cursors during the loop.
    auto cursors = FStore->Cursors;
    for (TClientDataSet* c : cursors) {
        int oldPos = c->CurrentPos();
        int pos = c->RebuildView(true);
        // A cursor whose row is gone keeps its old position index. This cursor gets no event here;
        // callers send their own.
        c->SetCurrentPosSilently(pos >= 0 ? pos : oldPos);
        if (c != this) c->DataEvent(deDataSetChange);
    }
}

void TClientDataSet::InsertIntoView(int32_t row)
{
    if (FSortKeys.empty()) {
        // Natural order: after the last row of the view that comes before it in the store's order.
        const auto& order = FStore->Order;
        // The common append case: a row last in the store's order goes to the end of the view.
        if (!FView.empty() && !order.empty() && order.back() == row) {
            FView.push_back(row);
            return;
        }
        // posOf maps each row to its index in Order. The binary search relies on the view
        // following that order.
        std::vector<int32_t> posOf(size_t(FStore->RowCount()), -1);
        for (size_t i = 0; i < order.size(); ++i) posOf[size_t(order[i])] = int32_t(i);
        auto at = std::lower_bound(FView.begin(), FView.end(), row,
                                   [&posOf](int32_t a, int32_t b) { return posOf[size_t(a)] < posOf[size_t(b)]; });
        FView.insert(at, row);
        return;
    }
    // upper_bound places a new row after rows with equal keys.
    auto it = std::upper_bound(FView.begin(), FView.end(), row,
                               [this](int32_t a, int32_t b) { return CompareRows(a, b) < 0; });
    FView.insert(it, row);
}

void TClientDataSet::UpdateViewFor(TStoreChange kind, int32_t row, bool isOrigin)
{
    const int oldPos = CurrentPos();
    const int32_t oldCur = CurrentRow();
    const int p = FindRowInView(row);
    switch (kind) {
    case TStoreChange::Inserted:
        if (p < 0 && FStore->Visible(row) && RowPassesFilter(row)) InsertIntoView(row);
        break;
    case TStoreChange::Changed: {
        const bool passes = FStore->Visible(row) && RowPassesFilter(row);
        // Dropped when it no longer passes, added when it newly passes, and moved only when it is
        // out of order with its neighbours.
        if (p >= 0 && !passes) FView.erase(FView.begin() + p);
        else if (p < 0 && passes) InsertIntoView(row);
        else if (p >= 0 && !FSortKeys.empty()) {
            bool inOrder = (p == 0 || CompareRows(FView[size_t(p - 1)], row) <= 0) &&
                           (p + 1 >= int(FView.size()) || CompareRows(row, FView[size_t(p + 1)]) <= 0);
            if (!inOrder) {
                FView.erase(FView.begin() + p);
                InsertIntoView(row);
            }
        }
        break;
    }
    case TStoreChange::Removed:
        if (p >= 0) FView.erase(FView.begin() + p);
        break;
    }
    int newPos;
    // The cursor that made the change follows the row. Other cursors stay on their current row,
    // falling back to the old position index.
    if (isOrigin && kind != TStoreChange::Removed) newPos = FindRowInView(row);
    else newPos = FindRowInView(oldCur);
    if (newPos < 0) newPos = oldPos;
    // An inactive cursor gets its view updated but not its position.
    if (!Active()) return;
    SetCurrentPosSilently(newPos);
    // Other cursors hear of the change only in browse mode.
    if (!isOrigin && State() == dsBrowse) DataEvent(deDataSetChange);
}

void TClientDataSet::NotifyStore(TStoreChange kind, int32_t row, bool originFollowsRow)
{
    // The snapshot is iterated, but each cursor is checked against the live list. A cursor
    // detached by an earlier cursor's reaction is skipped. The store copy keeps the store alive
    // meanwhile.
    auto cursors = FStore->Cursors;
    auto store = FStore;   // keeps the store alive while cursors react
    UpdateViewFor(kind, row, originFollowsRow);
    for (TClientDataSet* c : cursors)
        if (c != this && std::find(store->Cursors.begin(), store->Cursors.end(), c) != store->Cursors.end())
            c->UpdateViewFor(kind, row, false);
}

// ---------------------------------------------------------------- indexes

void TClientDataSet::ApplyIndex()
{
    // Keys are cleared first, so a failure leaves no sort keys. ChangeIndex restores the previous
    // index in that case.
    FSortKeys.clear();
    if (!FStore) return;
    // Field names are trimmed and matched case-insensitively. An unknown name raises
    // DatabaseError.
    auto column = [this](const QString& name) {
        for (size_t i = 0; i < FStore->Defs.size(); ++i)
            if (FStore->Defs[i].Name.compare(name.trimmed(), Qt::CaseInsensitive) == 0) return int(i);
        DatabaseError(QStringLiteral("Field '%1' not found").arg(name.trimmed()), this);
    };
    auto contains = [](const QString& list, const QString& name) {
        for (const QString& n : list.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            if (n.trimmed().compare(name.trimmed(), Qt::CaseInsensitive) == 0) return true;
        return false;
    };
    if (!FIndexName.isEmpty()) {
        const TIndexDef* d = FIndexDefs.Find(FIndexName);
        if (!d) DatabaseError(QStringLiteral("Index '%1' not found").arg(FIndexName), this);
        for (const QString& n : d->Fields.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            TSortKey k;
            k.Column = column(n);
            // With Fields "Name;Date" and DescFields "Date", Name sorts ascending and Date
            // descending. ixDescending makes every key descending.
            k.Descending = (d->Options & ixDescending) != 0 || contains(d->DescFields, n);
            k.CaseIns = (d->Options & ixCaseInsensitive) != 0 || contains(d->CaseInsFields, n);
            FSortKeys.push_back(k);
        }
    } else if (!FIndexFieldNames.isEmpty()) {
        for (const QString& n : FIndexFieldNames.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            FSortKeys.push_back(TSortKey{column(n), false, false});
    }
}

void TClientDataSet::SetIndexName(const QString& v)
{
    // The name is validated before anything changes.
    if (!v.isEmpty() && !FIndexDefs.Find(v)) DatabaseError(QStringLiteral("Index '%1' not found").arg(v), this);
    ChangeIndex(v, QString());
}

void TClientDataSet::SetIndexFieldNames(const QString& v)
{
    ChangeIndex(QString(), v);
}

// Switches to a named index or to an index on field names; an index that cannot be built
// leaves the previous one in place.
void TClientDataSet::ChangeIndex(const QString& indexName, const QString& fieldNames)
{
    if (Active()) CheckBrowseMode();
    const QString oldName = FIndexName, oldFields = FIndexFieldNames;
    FIndexName = indexName;
    FIndexFieldNames = fieldNames;
    // On a closed dataset, only the names are stored; they are applied when it opens.
    if (!Active()) return;
    try {
        ApplyIndex();
    } catch (...) {
        FIndexName = oldName;
        FIndexFieldNames = oldFields;
        ApplyIndex();
        throw;
    }
    int pos = RebuildView(true);
    // If the current row is gone, the cursor moves to the first position.
    SetCurrentPosSilently(pos >= 0 ? pos : 0);
    DataEvent(deDataSetChange);
}

void TClientDataSet::SortBy(const std::vector<TSortField>& order)
{
    QStringList fields, desc;
    for (const TSortField& s : order) {
        fields << s.FieldName;
        if (s.Descending) desc << s.FieldName;
    }
    if (order.empty()) {
        SetIndexName(QString());
        return;
    }
    const QString fieldList = fields.join(QLatin1Char(';'));
    const QString descList = desc.join(QLatin1Char(';'));
    // An index is reused only if its fields, descending fields and options (exactly
    // ixCaseInsensitive) all match.
    for (const TIndexDef& d : FIndexDefs)
        if (d.Fields == fieldList && d.DescFields == descList && d.Options == ixCaseInsensitive) {
            SetIndexName(d.Name);
            return;
        }
    int n = 1;
    while (FIndexDefs.Find(QStringLiteral("IDX%1").arg(n))) ++n;
    const QString name = QStringLiteral("IDX%1").arg(n);
    FIndexDefs.Add(name, fieldList, ixCaseInsensitive, descList);
    try {
        SetIndexName(name);
    } catch (...) {
        FIndexDefs.Clear();
        throw;
    }
}

// ---------------------------------------------------------------- row access

int TClientDataSet::InternalRecordCount() const
{
    // The count is the view size, so filtered-out and deleted rows are excluded.
    return int(FView.size());
}

// Data is read through CurrentRow, so there is nothing to position here.
void TClientDataSet::InternalSetToRecord(int) {}

Variant TClientDataSet::InternalGetData(const TField* field) const
{
    const int col = FieldColumn(field);
    if (col < 0 || !FStore) return Variant::Null();
    const int32_t row = State() == dsFilter ? FFilterRow : CurrentRow();
    if (row < 0) return Variant::Null();
    Variant v = FStore->Cols[size_t(col)].Get(row);
    // Cells never assigned are reported as Null.
    return v.IsEmpty() ? Variant::Null() : v;
}

Variant TClientDataSet::ValueAt(int pos, int column) const
{
    if (!FStore || pos < 0 || pos >= int(FView.size()) || column < 0 || column >= FStore->ColumnCount())
        return Variant::Null();
    Variant v = FStore->Cols[size_t(column)].Get(FView[size_t(pos)]);
    return v.IsEmpty() ? Variant::Null() : v;
}

TBookmark TClientDataSet::InternalGetBookmark(int pos) const
{
    if (pos < 0 || pos >= int(FView.size())) return {};
    // A bookmark holds the store row id. It survives index changes, and maps to -1 once the row is
    // filtered out or deleted.
    return TBookmark{FView[size_t(pos)]};
}

int TClientDataSet::InternalBookmarkPos(const TBookmark& b) const
{
    if (!FStore || b.Id < 0 || b.Id >= FStore->RowCount()) return -1;
    return FindRowInView(int32_t(b.Id));
}

bool TClientDataSet::BookmarkValid(const TBookmark& b) const
{
    return InternalBookmarkPos(b) >= 0;
}

void TClientDataSet::InternalFilterChanged()
{
    CompileFilter();
    RebuildView(false);
}

void TClientDataSet::InternalPost(const std::vector<Variant>& buffer, bool inserting, bool append, int insertPos)
{
    TDataStore& s = *FStore;
    std::vector<std::pair<int, Variant>> values;
    for (int i = 0; i < Fields().Count(); ++i) {
        const TField* f = Fields()[i];
        const int col = FieldColumn(f);
        // Buffer entries align with Fields. Only fields backed by a column are written.
        if (col >= 0) values.emplace_back(col, buffer[size_t(i)]);
    }
    if (inserting) {
        const int32_t row = s.NewRow();
        for (const auto& [col, v] : values) s.Cols[size_t(col)].Set(row, v);
        // With logging, the row is marked inserted and logged. Without it, unassigned cells become
        // Null and the row counts as unmodified.
        if (s.LogChanges) {
            s.RowStatus[size_t(row)] = usInserted;
            s.ChangeLog.push_back(row);
        } else {
            for (auto& c : s.Cols)
                if (c.State[size_t(row)] == csUnassigned) c.State[size_t(row)] = csNull;
        }
        // Natural order: before the row shown at the insert position, or at the end.
        int32_t before = -1;
        // The insert position matters only in natural order and when not appending. A sorted view
        // places the row by its keys.
        if (!append && FSortKeys.empty() && insertPos >= 0 && insertPos < int(FView.size())) before = FView[size_t(insertPos)];
        if (before >= 0) {
            auto it = std::find(s.Order.begin(), s.Order.end(), before);
            s.Order.insert(it, row);
        } else {
            s.Order.push_back(row);
        }
        NotifyStore(TStoreChange::Inserted, row);
        return;
    }
    // The row being edited, wherever changes made through other cursors have moved it.
    const int32_t row = FEditRow;
    if (row < 0 || row >= s.RowCount() || !s.Visible(row)) DatabaseError(QStringLiteral("Record not found"), this);
    std::vector<std::pair<int, Variant>> changed;
    for (const auto& [col, v] : values) {
        Variant cur = s.Cols[size_t(col)].Get(row);
        if (cur.IsEmpty() && v.IsNullOrEmpty()) continue;   // never assigned, still nothing
        if (!(cur == v)) changed.emplace_back(col, v);
    }
    // A post that changes nothing neither logs the row nor notifies.
    if (changed.empty()) return;
    s.LogChange(row, usModified);
    // Empty values are stored as Null.
    for (const auto& [col, v] : changed) s.Cols[size_t(col)].Set(row, v.IsEmpty() ? Variant::Null() : v);
    NotifyStore(TStoreChange::Changed, row);
}

void TClientDataSet::InternalEdit()
{
    FEditRow = CurrentRow();
}

void TClientDataSet::InternalDelete()
{
    TDataStore& s = *FStore;
    const int32_t row = CurrentRow();
    if (row < 0) DatabaseError(QStringLiteral("Record not found"), this);
    const uint8_t st = s.RowStatus[size_t(row)];
    // An inserted row is simply reverted. With logging, the row is marked deleted for
    // ApplyUpdates. Otherwise it is marked dead and removed from the order at once.
    if (st == usInserted) {
        s.RevertRow(row);
    } else if (s.LogChanges) {
        s.LogChange(row, usDeleted);
    } else {
        s.RowStatus[size_t(row)] = rsDead;
        s.Order.erase(std::remove(s.Order.begin(), s.Order.end(), row), s.Order.end());
    }
    NotifyStore(TStoreChange::Removed, row);
}

Variant TClientDataSet::InternalGetOldValue(const TField* field) const
{
    const int col = FieldColumn(field);
    const int32_t row = CurrentRow();
    if (col < 0 || row < 0) return Variant::Null();
    const uint8_t st = FStore->RowStatus[size_t(row)];
    // Inserted rows have no old value. Modified and deleted rows use their saved originals. Other
    // rows return their current value.
    if (st == usInserted) return Variant::Null();
    if (st == usModified || st == usDeleted) {
        auto it = FStore->Originals.find(row);
        if (it != FStore->Originals.end()) {
            const Variant& v = it->second[size_t(col)];
            return v.IsEmpty() ? Variant::Null() : v;
        }
    }
    return InternalGetData(field);
}

Variant TClientDataSet::InternalGetNewValue(const TField* field) const
{
    const int col = FieldColumn(field);
    const int32_t row = CurrentRow();
    if (col < 0 || row < 0) return Variant();
    const uint8_t st = FStore->RowStatus[size_t(row)];
    const Variant cur = FStore->Cols[size_t(col)].Get(row);
    if (st == usInserted) return cur;
    if (st == usModified) {
        Variant old = InternalGetOldValue(field);
        // An unchanged column returns an unassigned Variant rather than Null, so callers can tell
        // "no new value" from a new Null.
        return cur == old ? Variant() : cur;
    }
    return Variant();
}

// ---------------------------------------------------------------- change log

int TClientDataSet::ChangeCount() const
{
    return FStore ? FStore->ChangeCount() : 0;
}

TUpdateStatus TClientDataSet::UpdateStatus() const
{
    // During insert the new row is not yet in the store, so the status comes from the state.
    if (State() == dsInsert) return usInserted;
    const int32_t row = CurrentRow();
    if (row < 0) return usUnmodified;
    const uint8_t st = FStore->RowStatus[size_t(row)];
    return st == rsDead ? usUnmodified : TUpdateStatus(st);
}

bool TClientDataSet::LogChanges() const
{
    // Without a store, logging reads as on, and setting it is ignored.
    return FStore ? FStore->LogChanges : true;
}

void TClientDataSet::SetLogChanges(bool v)
{
    if (FStore) FStore->LogChanges = v;
}

void TClientDataSet::MergeChangeLog()
{
    if (!FStore) return;
    FStore->Merge();
}

void TClientDataSet::MergeRows(const std::vector<TBookmark>& rows)
{
    if (!FStore) return;
    for (const TBookmark& b : rows)
        if (b.Id >= 0 && b.Id < FStore->RowCount()) FStore->MergeRow(int32_t(b.Id));
}

void TClientDataSet::CancelUpdates()
{
    if (!FStore) return;
    Cancel();
    auto log = FStore->ChangeLog;
    // A copy is reverted from newest to oldest, so reverting can change the store's log without
    // disturbing the loop.
    for (auto it = log.rbegin(); it != log.rend(); ++it) FStore->RevertRow(*it);
    RebuildAllViews();
    DataEvent(deDataSetChange);
}

bool TClientDataSet::RevertRecord()
{
    if (!FStore) return false;
    Cancel();
    const int32_t row = CurrentRow();
    if (row < 0) return false;
    int what = FStore->RevertRow(row);
    if (what == 0) return false;
    // A revert result of 2 means the row left the store, as for an inserted row. 0 means nothing
    // was changed.
    NotifyStore(what == 2 ? TStoreChange::Removed : TStoreChange::Changed, row);
    DataEvent(deDataSetChange);
    return true;
}

std::vector<TRecordChange> TClientDataSet::GetChanges() const
{
    std::vector<TRecordChange> out;
    if (!FStore) return out;
    const TDataStore& s = *FStore;
    const size_t nc = s.Cols.size();
    out.reserve(s.ChangeLog.size());
    for (int32_t row : s.ChangeLog) {
        TRecordChange c;
        c.Row = TBookmark{row};
        c.Status = TUpdateStatus(s.RowStatus[size_t(row)]);
        auto orig = s.Originals.find(row);
        // Old values default to Null, and new values to unassigned. Inserted rows fill all new
        // values; modified rows fill only columns that differ; deleted rows carry old values only.
        c.OldValues.assign(nc, Variant::Null());
        c.NewValues.assign(nc, Variant());
        if (c.Status != usInserted && orig != s.Originals.end())
            for (size_t i = 0; i < nc; ++i) c.OldValues[i] = orig->second[i].IsEmpty() ? Variant::Null() : orig->second[i];
        if (c.Status == usInserted) {
            for (size_t i = 0; i < nc; ++i) c.NewValues[i] = s.Cols[i].Get(row);
        } else if (c.Status == usModified) {
            for (size_t i = 0; i < nc; ++i) {
                Variant cur = s.Cols[i].Get(row);
                if (!(cur == c.OldValues[i])) c.NewValues[i] = cur.IsEmpty() ? Variant::Null() : cur;
            }
        }
        auto err = s.Errors.find(row);
        if (err != s.Errors.end()) {
            c.ErrorCode = err->second.first;
            c.ErrorMessage = err->second.second;
        }
        out.push_back(std::move(c));
    }
    return out;
}

void TClientDataSet::SetRowValue(const TBookmark& row, int column, const Variant& value)
{
    if (!FStore || row.Id < 0 || row.Id >= FStore->RowCount() || column < 0 || column >= FStore->ColumnCount()) return;
    // Writes a converted value without logging it and keeps the current row current.
    FStore->Cols[size_t(column)].SetConverted(int32_t(row.Id), value);
    NotifyStore(TStoreChange::Changed, int32_t(row.Id), false);   // the current row stays current
}

void TClientDataSet::SetReconcileError(const TBookmark& row, int errorCode, const QString& message)
{
    if (!FStore || row.Id < 0) return;
    FStore->Errors[int32_t(row.Id)] = {errorCode, message};
}

int TClientDataSet::ApplyUpdates(int maxErrors)
{
    CheckBrowseMode();
    if (!FProvider) DatabaseError(QStringLiteral("Missing data provider or data packet"), this);
    if (ChangeCount() == 0) return 0;
    // Errors from the previous apply are cleared, and the bookmark is kept so the position can be
    // restored afterwards.
    FStore->Errors.clear();
    const TBookmark current = GetBookmark();
    TDataSetProvider::TApplyResult res = FProvider->ApplyUpdates(this, maxErrors);
    // Values returned by the provider are written before errors are handled.
    for (const auto& cv : res.ChangedValues) SetRowValue(cv.Row, cv.Column, cv.Value);
    for (const auto& e : res.Errors) {
        SetReconcileError(e.Row, e.Error.ErrorCode(), e.Error.Message());
        // Errors default to skip. raAbort stops handling the remaining errors, raCancel reverts
        // the row, and raMerge merges it.
        TReconcileAction action = raSkip;
        if (OnReconcileError) OnReconcileError(this, e.Error, e.UpdateKind, action);
        if (action == raAbort) break;
        if (action == raCancel) {
            int what = FStore->RevertRow(int32_t(e.Row.Id));
            if (what != 0) RebuildAllViews();
        } else if (action == raMerge) {
            FStore->MergeRow(int32_t(e.Row.Id));
        }
    }
    // Applied rows are merged out of the log only when the provider ran and committed its own
    // transaction.
    if (res.OwnTransaction && res.Committed) MergeRows(res.AppliedRows);
    if (current.IsValid()) {
        int pos = InternalBookmarkPos(current);
        if (pos >= 0) SetCurrentPosSilently(pos);
    }
    DataEvent(deDataSetChange);
    // The result counts every error reported, including ones left unhandled after raAbort.
    return int(res.Errors.size());
}

// ---------------------------------------------------------------- searching

int TClientDataSet::FindPos(const std::vector<TField*>& fields, const TVariantArray& values, TLocateOptions options)
{
    // Too few values raise an error. Values beyond the field count are ignored.
    if (values.size() < fields.size())
        DatabaseError(QStringLiteral("Locate needs one value for each of its %1 fields").arg(fields.size()), this);
    const bool ci = options & loCaseInsensitive;
    const bool partial = options & loPartialKey;
    struct Key { const TField* F; int Col; Variant V; bool Null; QString S; bool Str; bool Ci; };
    std::vector<Key> keys;
    bool allData = true;
    for (size_t i = 0; i < fields.size(); ++i) {
        Key k{fields[i], FieldColumn(fields[i]), Variant(), values[i].IsNullOrEmpty(), QString(), false, ci};
        if (!k.Null) {
            try {
                k.V = fields[i]->ConvertValue(values[i]);
            } catch (const Exception&) {
                // A value the field cannot hold matches no row, so the search returns -1.
                return -1;   // a value the field cannot hold matches no row
            }
            k.Str = IsStringFieldType(fields[i]->DataType());
            if (k.Str) k.S = k.V.AsString();
            // GUID keys always compare case-insensitively.
            if (fields[i]->DataType() == ftGuid) k.Ci = true;
        }
        // A field without a column, such as a calculated or lookup field, forces the slower cursor
        // walk.
        if (k.Col < 0) allData = false;
        keys.push_back(std::move(k));
    }
    auto match = [&](const Variant& cell, const Key& k, const TColumn* col, int32_t row) {
        // A null key matches only null cells.
        if (k.Null) return col ? col->IsNull(row) : cell.IsNullOrEmpty();
        if (col ? col->IsNull(row) : cell.IsNullOrEmpty()) return false;
        if (k.Str) {
            const QString& s = col ? col->S[size_t(row)] : cell.AsString();
            // A partial key matches by prefix: "Sm" matches "Smith".
            if (partial) return s.startsWith(k.S, k.Ci ? Qt::CaseInsensitive : Qt::CaseSensitive);
            return QString::compare(s, k.S, k.Ci ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
        }
        if (col) return Variant::Compare(col->Get(row), k.V) == 0;
        return Variant::Compare(cell, k.V) == 0;
    };
    if (allData) {
        for (size_t p = 0; p < FView.size(); ++p) {
            const int32_t row = FView[p];
            bool ok = true;
            for (const Key& k : keys) {
                const TColumn& col = FStore->Cols[size_t(k.Col)];
                // A string key against a non-string column compares the cell's text form.
                if (k.Str && col.Kind != TColKind::Str) {
                    Variant cell = col.Get(row);
                    if (!match(cell, k, nullptr, row)) { ok = false; break; }
                } else if (!match(Variant(), k, &col, row)) { ok = false; break; }
            }
            if (ok) return int(p);
        }
        return -1;
    }
    // Calculated or lookup keys: walk the rows with the cursor, quietly.
    const int saved = CurrentPos();
    int found = -1;
    DisableControls();
    try {
        for (int p = 0; p < int(FView.size()) && found < 0; ++p) {
            SetCurrentPosSilently(p);
            bool ok = true;
            for (const Key& k : keys)
                if (!match(k.F->Value(), k, nullptr, 0)) { ok = false; break; }
            if (ok) found = p;
        }
    } catch (...) {
        SetCurrentPosSilently(saved);
        EnableControls();
        throw;
    }
    SetCurrentPosSilently(saved);
    EnableControls();
    return found;
}

bool TClientDataSet::Locate(const QString& keyFields, const TVariantArray& keyValues, TLocateOptions options)
{
    CheckBrowseMode();
    const auto fields = GetFieldList(keyFields);
    const int pos = FindPos(fields, keyValues, options);
    if (pos < 0) return false;
    // RecNo is 1-based, so 1 is added to the position.
    SetRecNo(pos + 1);
    return true;
}

Variant TClientDataSet::Lookup(const QString& keyFields, const TVariantArray& keyValues, const QString& resultField)
{
    if (!Active()) return Variant::Null();
    const auto fields = GetFieldList(keyFields);
    // Lookup matches exactly and case-sensitively, and only the first result field is read.
    const int pos = FindPos(fields, keyValues, 0);
    if (pos < 0) return Variant::Null();
    const auto results = GetFieldList(resultField);
    if (results.empty()) return Variant::Null();
    const int col = FieldColumn(results[0]);
    if (col >= 0) return ValueAt(pos, col);
    const int saved = CurrentPos();
    SetCurrentPosSilently(pos);
    Variant v = results[0]->Value();
    SetCurrentPosSilently(saved);
    return v;
}

size_t TClientDataSet::DataSize() const
{
    // The total is the store's size plus the view's allocated capacity.
    return (FStore ? FStore->DataSize() : 0) + FView.capacity() * sizeof(int32_t);
}
