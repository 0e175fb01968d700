/*
 * Shows a bound dataset in a Qt table view with a record indicator, editable cells, title-click
 * sorting and a saved column layout. A data link forwards dataset events to the grid, which resets
 * or repaints a thin model. The model asks the grid for every cell, and the grid reads the current
 * record from the dataset and any other row from a cloned cursor, so painting never moves the
 * dataset. Columns are either defaults rebuilt from the visible fields or a customized list from
 * AddColumn, and with auto width each keeps a ratio of the proportional width that resizes, drags
 * and loaded layouts update. Layouts are "field=width" lines in design units, captured once by
 * Loaded as the reset default, and flags such as FSyncingHeader and FSyncingCursor mark changes
 * the grid makes itself so its own signal handlers do not feed them back.
 */
#include "ZMPDBGrids.h"
#include "platform/core/ZMPCommon.h"

#include "ZMPUserMsgDialog.h"
#include "data/ZMPUniDataSet.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/DataLink.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QUrl>
#include <cmath>
#include <unordered_map>

namespace {

// Memo fields, narrow or wide, are shown by their first line and are never edited in the cell; a
// null field counts as not memo.
bool IsMemoField(const TField* f)
{
    return f && (f->DataType() == ftMemo || f->DataType() == ftWideMemo);
}

} // namespace

// A field's tag holds a fixed column width in design units; zero, or a null field, means the
// column is proportional.
int FieldTag(const TField* field)
{
    return field ? field->Tag() : 0;
}

void SetFieldTag(TField* field, int tag)
{
    if (field)
        field->SetTag(tag);
}

// ---- reading rows in place ----

// A second cursor over the bound dataset's rows (a clone sharing its data store, in the
// same order and filter), moved to the row being painted so that every field, calculated
// and lookup ones included, gives that row's text without moving the dataset itself.
class TGridRowReader {
public:
    // Drops the clone so that the next read builds a fresh one; the grid calls this when the
    // dataset is opened, closed, rebound or its rows change.
    void Invalidate()
    {
        FReader.reset();
        FSource = nullptr;
        FRow = -1;
    }
    // Keeps the clone but forgets its position, so the next FieldAt positions it again even on the
    // same row.
    void RowChanged() { FRow = -1; }
    // The reader's field matching src, positioned on row; nullptr when it cannot read.
    TField* FieldAt(TDataSet* ds, int row, const TField* src)
    {
        auto* source = dynamic_cast<TClientDataSet*>(ds);
        if (!source || !source->Active())
            return nullptr;
        // The clone is built lazily on first use, and built again when the grid is bound to
        // another dataset.
        if (!FReader || FSource != source) {
            if (!Build(source))
                return nullptr;
        }
        // Rows are 0-based and RecNo is 1-based, so row 4 seeks RecNo 5; repeated reads of one
        // row, as when all cells of a row are painted, skip the seek.
        if (row != FRow) {
            if (row < 0 || row >= FReader->RecordCount())
                return nullptr;
            FReader->SetRecNo(row + 1);
            FRow = row;
        }
        // Fields are matched by position, which holds because Build creates the clone's fields in
        // the source's order.
        const int i = src->Index();
        if (i < 0 || i >= FReader->FieldCount())
            return nullptr;
        TField* f = FReader->Fields()[i];
        // The source field's text handler is copied on each call so the clone's display text
        // matches what the source field would show.
        f->OnGetText = src->OnGetText;
        return f;
    }
    // Positions the clone on the row through the first field and returns the clone's bookmark; the
    // result is empty when the dataset is not an active client dataset, has no fields, or the row
    // is out of range.
    TBookmark BookmarkAt(TDataSet* ds, int row)
    {
        auto* source = dynamic_cast<TClientDataSet*>(ds);
        if (!source || !source->Active() || source->FieldCount() == 0)
            return {};
        if (!FieldAt(ds, row, source->Fields()[0]))
            return {};
        return FReader->GetBookmark();
    }

private:
    // Creates one field per source field with the same name, type, size, kind, formats and lookup
    // setup, shares the calc-field handler, then clones the source's cursor; any std::exception
    // resets the reader and reports false.
    bool Build(TClientDataSet* source)
    {
        try {
            auto reader = std::make_unique<TClientDataSet>();
            for (int i = 0; i < source->FieldCount(); ++i) {
                const TField* s = source->Fields()[i];
                TField* f = reader->CreateField(s->FieldName(), s->DataType(), s->Size(), s->FieldKind());
                f->SetDisplayFormat(s->DisplayFormat());
                f->SetEditFormat(s->EditFormat());
                f->SetCurrency(s->Currency());
                f->SetPrecision(s->Precision());
                f->SetDisplayLabel(s->DisplayLabel());
                f->SetKeyFields(s->KeyFields());
                f->SetLookupDataSet(s->LookupDataSet());
                f->SetLookupKeyFields(s->LookupKeyFields());
                f->SetLookupResultField(s->LookupResultField());
            }
            reader->OnCalcFields = source->OnCalcFields;
            reader->CloneCursor(source, false, false);
            FReader = std::move(reader);
            FSource = source;
            FRow = -1;
            return true;
        } catch (const std::exception&) {
            Invalidate();
            return false;
        }
    }
    std::unique_ptr<TClientDataSet> FReader;
    TClientDataSet* FSource = nullptr;
    int FRow = -1;
};

// ---- data link ----

class TZMPDbGridDataLink : public TDataLink {
public:
    // Forwards every dataset notification to the grid: activation and layout changes both rebuild,
    // while editing-state changes repaint the current row as a record change does.
    explicit TZMPDbGridDataLink(TZMPDbGrid* grid) : FGrid(grid) {}

protected:
    void ActiveChanged() override { FGrid->LinkActiveChanged(); }
    void DataSetChanged() override { FGrid->LinkDataSetChanged(); }
    void DataSetScrolled(int) override { FGrid->LinkScrolled(); }
    void RecordChanged(TField*) override { FGrid->LinkRecordChanged(); }
    void EditingChanged() override { FGrid->LinkRecordChanged(); }
    void LayoutChanged() override { FGrid->LinkActiveChanged(); }

private:
    TZMPDbGrid* FGrid;
};

// ---- model ----

class TZMPDbGridModel : public QAbstractTableModel {
public:
    // Holds no data of its own: rows are the dataset's record count, columns the grid's columns,
    // and every value and flag is asked of the grid.
    explicit TZMPDbGridModel(TZMPDbGrid* grid) : QAbstractTableModel(grid), FGrid(grid) {}

    int rowCount(const QModelIndex& parent = {}) const override
    {
        if (parent.isValid())
            return 0;
        TDataSet* ds = FGrid->DataSet();
        // A missing or closed dataset shows zero rows.
        return ds && ds->Active() ? ds->RecordCount() : 0;
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : FGrid->ColumnCount();
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return {};
        if (role == Qt::DisplayRole)
            return FGrid->CellText(index.row(), index.column());
        // The editor starts from the live field's Text, the edit form, but only on the current
        // record; other rows and memo fields fall back to the display text.
        if (role == Qt::EditRole) {
            TField* f = FGrid->Columns(index.column())->Field();
            if (!f || IsMemoField(f))
                return FGrid->CellText(index.row(), index.column());
            TDataSet* ds = FGrid->DataSet();
            if (ds && ds->RecNo() - 1 == index.row())
                return f->Text();
            return FGrid->CellText(index.row(), index.column());
        }
        // Numeric field types right-align; every other type, and a column without a field,
        // left-aligns.
        if (role == Qt::TextAlignmentRole) {
            TField* f = FGrid->Columns(index.column())->Field();
            if (f) {
                switch (f->DataType()) {
                case ftSmallint: case ftInteger: case ftWord: case ftFloat: case ftCurrency: case ftBCD:
                case ftLargeint: case ftFMTBcd: case ftAutoInc: case ftLongWord: case ftShortint: case ftByte:
                case ftExtended: case ftSingle:
                    return int(Qt::AlignRight | Qt::AlignVCenter);
                default:
                    break;
                }
            }
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < FGrid->ColumnCount())
            return FGrid->Columns(section)->TitleCaption();
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // A cell is editable only when the grid options, the grid, the link, the dataset and the
        // field all allow it and the field is stored data, not lookup, memo or blob.
        Qt::ItemFlags fl = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
        if (!index.isValid())
            return fl;
        TField* f = FGrid->Columns(index.column())->Field();
        TDataSet* ds = FGrid->DataSet();
        if ((FGrid->Options() & dgEditing) && !FGrid->ReadOnly() && f && ds && ds->CanModify() && !f->ReadOnly()
            && !f->Calculated() && !f->Lookup() && !IsMemoField(f) && !f->IsBlob() && FGrid->FDataLink
            && !FGrid->FDataLink->ReadOnly())
            fl |= Qt::ItemIsEditable;
        return fl;
    }
    // Moves the dataset to the edited row, enters edit state through the link and assigns the
    // text; an unchanged text is accepted without calling SetText, and any raised Exception is
    // shown through ShowEditError and rejects the edit.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (role != Qt::EditRole || !index.isValid())
            return false;
        TDataSet* ds = FGrid->DataSet();
        TField* f = FGrid->Columns(index.column())->Field();
        if (!ds || !f)
            return false;
        try {
            if (ds->RecNo() - 1 != index.row())
                ds->SetRecNo(index.row() + 1);
            // When the link does not enter edit state, the value is dropped.
            if (!FGrid->FDataLink->Edit())
                return false;
            const QString text = value.toString();
            if (text == f->Text())
                return true;
            f->SetText(text);
        } catch (const Exception& e) {
            FGrid->ShowEditError(e);
            return false;
        }
        // The whole row is reported changed, not just the edited cell.
        emit dataChanged(index.siblingAtColumn(0), index.siblingAtColumn(columnCount() - 1));
        return true;
    }
    // An empty begin/end pair makes the views drop every index and reread the counts; used when
    // rows or columns change in number.
    void Reset()
    {
        beginResetModel();
        endResetModel();
    }
    // Repaints every cell and the indicator column without a reset, so the current index and
    // selection survive; used only when the row count has not changed.
    void RowsChanged()
    {
        if (rowCount() > 0 && columnCount() > 0)
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
        emit headerDataChanged(Qt::Vertical, 0, std::max(0, rowCount() - 1));
    }

private:
    TZMPDbGrid* FGrid;
};

// The indicator column: a triangle on the current record, a bar while it is edited.
class TIndicatorHeader : public QHeaderView {
public:
    explicit TIndicatorHeader(TZMPDbGrid* grid) : QHeaderView(Qt::Vertical, grid), FGrid(grid) {}

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        // The standard section is drawn inside its own saved state so its pen and brush do not
        // carry over to the marker.
        painter->save();
        QHeaderView::paintSection(painter, rect, logicalIndex);
        painter->restore();
        TDataSet* ds = FGrid->DataSet();
        if (!ds || !ds->Active() || ds->RecNo() - 1 != logicalIndex)
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        const QColor ink = palette().color(QPalette::WindowText);
        const QPointF c = QRectF(rect).center();
        // The marker's half-height is a third of the section's smaller side, at least 3: an 11 by
        // 22 section gives h of about 3.67.
        const double h = std::max(3.0, std::min(rect.width(), rect.height()) / 3.0);
        QPainterPath path;
        // In edit or insert state the marker is a 2-pixel bar 2h tall; otherwise a right-pointing
        // triangle about h wide, centred on the section.
        if (ds->State() == dsEdit || ds->State() == dsInsert) {
            path.addRect(QRectF(c.x() - 1, c.y() - h, 2, 2 * h));
        } else {
            path.moveTo(c.x() - h / 2, c.y() - h);
            path.lineTo(c.x() + h / 2 + 0.5, c.y());
            path.lineTo(c.x() - h / 2, c.y() + h);
            path.closeSubpath();
        }
        painter->fillPath(path, ink);
        painter->restore();
    }

private:
    TZMPDbGrid* FGrid;
};

// ---- TColumn ----

TColumn::TColumn(TZMPDbGrid* grid, const QString& fieldName) : FGrid(grid), FFieldName(fieldName) {}

// Every column change goes through ColumnsChanged, which resets the model and resyncs the header.
void TColumn::SetFieldName(const QString& v)
{
    FFieldName = v;
    FGrid->ColumnsChanged();
}

// Looked up by name on each call, so it finds the field object of the dataset currently bound;
// null when there is no dataset, no name, or no such field.
TField* TColumn::Field() const
{
    TDataSet* ds = FGrid->DataSet();
    return ds && !FFieldName.isEmpty() ? ds->FindField(FFieldName) : nullptr;
}

// Negative widths clamp to 0, and the header section is resized at once.
void TColumn::SetWidth(int v)
{
    FWidth = std::max(0, v);
    FGrid->SyncHeader();
}

void TColumn::SetVisible(bool v)
{
    FVisible = v;
    FGrid->SyncHeader();
}

// An explicit title wins, then the field's display label, then the bare field name when the field
// is not found.
QString TColumn::TitleCaption() const
{
    if (!FTitle.isEmpty())
        return FTitle;
    if (TField* f = Field())
        return f->DisplayLabel();
    return FFieldName;
}

void TColumn::SetTitleCaption(const QString& v)
{
    FTitle = v;
    // All column titles are refreshed, not just this one.
    emit FGrid->FModel->headerDataChanged(Qt::Horizontal, 0, FGrid->ColumnCount() - 1);
}

// Linear search by identity; -1 for a column that is no longer in the grid.
int TColumn::Index() const
{
    for (int i = 0; i < FGrid->ColumnCount(); ++i)
        if (FGrid->Columns(i) == this)
            return i;
    return -1;
}

// ---- TZMPDbGrid ----

TZMPDbGrid::TZMPDbGrid(QWidget* parent)
    : QTableView(parent),
      FModel(new TZMPDbGridModel(this)),
      FDataLink(std::make_unique<TZMPDbGridDataLink>(this)),
      FReader(std::make_unique<TGridRowReader>()),
      FOptions(dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines | dgTabs
               | dgConfirmDelete | dgCancelOnExit | dgTitleClick),
      FResetLayoutMenuCaption(QStringLiteral("Disposition par défaut"))
{
    // Starts from the screen's logical DPI, 96 when unknown; widths given to AddColumn and stored
    // in layouts are in FDefaultPPI units and pass through Scale.
    FCurrentPPI = logicalDpiX() > 0 ? logicalDpiX() : 96;
    setVerticalHeader(new TIndicatorHeader(this));
    setModel(FModel);
    setWordWrap(false);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    QHeaderView* v = verticalHeader();
    v->setSectionResizeMode(QHeaderView::Fixed);
    // Rows have a fixed height of one text line plus 6 pixels.
    v->setDefaultSectionSize(fontMetrics().height() + 6);
    v->setSectionsClickable(false);
    QHeaderView* h = horizontalHeader();
    h->setSectionResizeMode(QHeaderView::Interactive);
    h->setStretchLastSection(false);
    h->setSectionsMovable(true);
    h->setSectionsClickable(true);
    h->setHighlightSections(false);
    // A zero minimum lets proportional widths shrink a column to nothing.
    h->setMinimumSectionSize(0);
    // A title press does not select the column: it sorts on release.
    disconnect(h, &QHeaderView::sectionPressed, this, &QTableView::selectColumn);
    // Dragging across titles must not select columns either.
    disconnect(h, SIGNAL(sectionEntered(int)), this, SLOT(_q_selectColumn(int)));
    // The pressed section is remembered for eventFilter, which turns the release into a title
    // click unless the section was dragged meanwhile.
    connect(h, &QHeaderView::sectionPressed, this, [this](int logical) {
        FPressedSection = logical;
        FSectionMovedDuringPress = false;
    });
    connect(h, &QHeaderView::sectionResized, this, &TZMPDbGrid::ColumnResized);
    connect(h, &QHeaderView::sectionMoved, this, &TZMPDbGrid::SectionMoved);
    // The filter on the header viewport sees mouse releases before the header itself handles them.
    h->viewport()->installEventFilter(this);

    // There are two reset items: one in the grid's own menu, and one that PrepareContextMenu
    // inserts into a user-supplied popup menu.
    FOwnPopupMenu = new QMenu(this);
    FResetItem = FOwnPopupMenu->addAction(FResetLayoutMenuCaption);
    connect(FResetItem, &QAction::triggered, this, [this] { ResetLayout(); });
    FAddedResetItem = new QAction(FResetLayoutMenuCaption, this);
    connect(FAddedResetItem, &QAction::triggered, this, [this] { ResetLayout(); });

    // Applies the default options to the headers, grid lines and selection modes.
    SetOptions(FOptions);
    ApplyScrollBars();
}

TZMPDbGrid::~TZMPDbGrid()
{
    // Unbinding first stops the link from calling back into the grid while its members are being
    // destroyed.
    FDataLink->SetDataSource(nullptr);
}

TDataSource* TZMPDbGrid::DataSource() const
{
    return FDataLink->DataSource();
}

void TZMPDbGrid::SetDataSource(TDataSource* source)
{
    FDataLink->SetDataSource(source);
    // The grid rebuilds at once instead of waiting for a link notification.
    LinkActiveChanged();
}

TDataSet* TZMPDbGrid::DataSet() const
{
    return FDataLink->DataSet();
}

int TZMPDbGrid::Scale(int v) const
{
    // Converts design units at FDefaultPPI into current pixels: with 96 and 144 PPI, 100 becomes
    // 150, and Unscale turns 150 back into 100.
    return MulDiv(v, FCurrentPPI, FDefaultPPI);
}

int TZMPDbGrid::Unscale(int v) const
{
    return MulDiv(v, FDefaultPPI, FCurrentPPI);
}

// ---- options ----

void TZMPDbGrid::SetOptions(TDBGridOptions v)
{
    FOptions = v;
    horizontalHeader()->setVisible(v & dgTitles);
    verticalHeader()->setVisible(v & dgIndicator);
    // The indicator column is 11 design units wide at the current scale.
    verticalHeader()->setFixedWidth(Scale(11));
    setShowGrid((v & dgColLines) || (v & dgRowLines));
    horizontalHeader()->setSectionResizeMode((v & dgColumnResize) ? QHeaderView::Interactive : QHeaderView::Fixed);
    setSelectionBehavior((v & dgRowSelect) ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    setSelectionMode((v & dgMultiSelect) ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    // Turning editing off while an editor is open closes the editor on the current cell.
    if (!(v & dgEditing) && state() == QAbstractItemView::EditingState)
        closePersistentEditor(currentIndex());
}

void TZMPDbGrid::SetAcceptFileDrop(bool v)
{
    FAcceptFileDrop = v;
    setAcceptDrops(v);
    // Drag events arrive at the viewport, so it must accept drops as well as the view.
    viewport()->setAcceptDrops(v);
    setDragDropMode(v ? QAbstractItemView::DropOnly : QAbstractItemView::NoDragDrop);
}

void TZMPDbGrid::SetHorzScrollBar(bool v)
{
    FHorzScrollBar = v;
    ApplyScrollBars();
}

void TZMPDbGrid::SetVertScrollBar(bool v)
{
    FVertScrollBar = v;
    ApplyScrollBars();
}

void TZMPDbGrid::ApplyScrollBars()
{
    setHorizontalScrollBarPolicy(FHorzScrollBar ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(FVertScrollBar ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void TZMPDbGrid::SetColumnsAutoWidth(bool v)
{
    if (FColumnsAutoWidth == v)
        return;
    FColumnsAutoWidth = v;
    // Switching auto width on refits the columns at once; switching it off keeps their current
    // widths.
    if (v)
        UpdateColumnsWidth();
}

void TZMPDbGrid::SetResetLayoutMenuCaption(const QString& v)
{
    FResetLayoutMenuCaption = v;
    FResetItem->setText(v);
    FAddedResetItem->setText(v);
}

// ---- columns ----

TColumn* TZMPDbGrid::AddColumn(const QString& fieldName, int width, const QString& title)
{
    // The first added column discards the default field columns and switches to customized
    // columns, so default and added columns never mix.
    if (FColumnsState == csDefault) {
        FColumns.clear();
        FColumnsState = csCustomized;
    }
    auto c = std::make_unique<TColumn>(this, fieldName);
    // The width is given in design units and scaled on the way in.
    c->FWidth = Scale(width);
    c->FTitle = title;
    FColumns.push_back(std::move(c));
    ColumnsChanged();
    return FColumns.back().get();
}

void TZMPDbGrid::ClearColumns()
{
    // Returns to default columns rebuilt from the dataset's visible fields.
    FColumns.clear();
    FColumnsState = csDefault;
    RebuildDefaultColumns();
    ColumnsChanged();
}

void TZMPDbGrid::MoveColumn(int from, int to)
{
    // Out-of-range indexes and a move onto itself are ignored.
    if (from < 0 || from >= ColumnCount() || to < 0 || to >= ColumnCount() || from == to)
        return;
    auto c = std::move(FColumns[size_t(from)]);
    FColumns.erase(FColumns.begin() + from);
    FColumns.insert(FColumns.begin() + to, std::move(c));
    // Ratios follow their columns.
    if (FColumnsRatio.size() == FColumns.size()) {
        const double r = FColumnsRatio[size_t(from)];
        FColumnsRatio.erase(FColumnsRatio.begin() + from);
        FColumnsRatio.insert(FColumnsRatio.begin() + to, r);
    }
    ColumnsChanged();
}

TColumn* TZMPDbGrid::FindColumn(const QString& fieldName) const
{
    // The match ignores case, and the first match wins when names repeat.
    for (const auto& c : FColumns)
        if (c->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return c.get();
    return nullptr;
}

TColumn* TZMPDbGrid::ColumnByFieldName(const QString& fieldName) const
{
    // Unlike FindColumn, an unknown name raises EDatabaseError instead of returning null.
    if (TColumn* c = FindColumn(fieldName))
        return c;
    throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(fieldName));
}

// Only default columns are rebuilt; a customized list is left as it is.
void TZMPDbGrid::RebuildDefaultColumns()
{
    if (FColumnsState != csDefault)
        return;
    FColumns.clear();
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active())
        return;
    const QFontMetrics fm(font());
    for (int i = 0; i < ds->FieldCount(); ++i) {
        TField* f = ds->Fields()[i];
        if (!f->Visible())
            continue;
        auto c = std::make_unique<TColumn>(this, f->FieldName());
        // Each column is wide enough for its label or for its display width clamped to 4..40
        // average characters, plus 8 pixels: a field with display width 100 counts as 40
        // characters.
        const int chars = std::clamp(f->DisplayWidth(), 4, 40);
        c->FWidth = std::max(fm.horizontalAdvance(f->DisplayLabel()), chars * fm.averageCharWidth()) + 8;
        FColumns.push_back(std::move(c));
    }
}

void TZMPDbGrid::ColumnsChanged()
{
    // The reset clears the current index, so LinkScrolled runs last to put it back on the
    // dataset's record.
    FModel->Reset();
    SyncHeader();
    LinkScrolled();
}

void TZMPDbGrid::SyncHeader()
{
    // The flag tells ColumnResized and SectionMoved that these header changes come from the
    // columns, not the user, so the column widths and ratios are left alone.
    FSyncingHeader = true;
    QHeaderView* h = horizontalHeader();
    // Only sections that the header already has are touched.
    for (int i = 0; i < ColumnCount() && i < h->count(); ++i) {
        if (h->sectionSize(i) != FColumns[size_t(i)]->FWidth)
            h->resizeSection(i, FColumns[size_t(i)]->FWidth);
        setColumnHidden(i, !FColumns[size_t(i)]->FVisible);
    }
    FSyncingHeader = false;
}

bool TZMPDbGrid::IsFixedWidth(const TColumn* c) const
{
    // A column is fixed-width when its field's tag is nonzero; the tag gives the width in design
    // units.
    TField* f = c->Field();
    return f && FieldTag(f) != 0;
}

int TZMPDbGrid::FixedWidth(const TColumn* c) const
{
    return Scale(FieldTag(c->Field()));
}

int TZMPDbGrid::ClientWidth() const
{
    // Adds the indicator width back so that UpdateColumnsWidth, which subtracts Scale(11), ends at
    // the viewport width.
    return viewport()->width() + ((FOptions & dgIndicator) ? verticalHeader()->width() : 0);
}

// ---- proportional widths ----

void TZMPDbGrid::UpdateColumnsRatio()
{
    // Each visible proportional column gets its share of the proportional total, while hidden and
    // fixed columns get 0: widths 100 and 300 plus a fixed 50 give 0.25, 0.75 and 0, and a zero
    // total leaves every ratio at 0.
    FColumnsRatio.clear();
    double s = 0;
    for (const auto& c : FColumns)
        if (c->Visible() && !IsFixedWidth(c.get()))
            s += c->Width();
    for (const auto& c : FColumns) {
        if (!c->Visible() || IsFixedWidth(c.get()) || s <= 0)
            FColumnsRatio.push_back(0);
        else
            FColumnsRatio.push_back(c->Width() / s);
    }
    if (FColumnsAutoWidth)
        UpdateColumnsWidth();
}

void TZMPDbGrid::UpdateColumnsWidth()
{
    // Needs one ratio per column, so nothing happens until UpdateColumnsRatio has run; the flag
    // also stops the header resizes below from re-entering through ColumnResized.
    if (!FColumnsAutoWidth || FUpdatingColumnsWidth || FColumnsRatio.size() != FColumns.size())
        return;
    FUpdatingColumnsWidth = true;
    // Available width is the client width minus the fixed columns, the indicator and one scaled
    // pixel per column for grid lines: 620 with an 11-pixel indicator and three columns, one fixed
    // at 50, leaves 620 - 50 - 11 - 3 = 556.
    int available = ClientWidth();
    for (const auto& c : FColumns)
        if (c->Visible() && IsFixedWidth(c.get()))
            available -= FixedWidth(c.get());
    if (FOptions & dgIndicator)
        available -= Scale(11);
    if (FOptions & dgColLines)
        available -= Scale(1) * ColumnCount();
    for (size_t i = 0; i < FColumns.size(); ++i) {
        TColumn* c = FColumns[i].get();
        if (!c->Visible())
            continue;
        if (IsFixedWidth(c))
            c->FWidth = FixedWidth(c);
        else
            c->FWidth = std::max(0, int(std::trunc(available * FColumnsRatio[i])));
    }
    SyncHeader();
    FUpdatingColumnsWidth = false;
}

void TZMPDbGrid::ColumnResized(int logical, int oldSize, int newSize)
{
    // Resizes made by SyncHeader itself, and sections beyond the column list, are ignored.
    if (FSyncingHeader || logical < 0 || logical >= ColumnCount())
        return;
    (void)oldSize;
    TColumn* changed = FColumns[size_t(logical)].get();
    // Outside auto width, or during a scale change, a refit, with default columns or before ratios
    // exist, the column simply keeps the new size.
    const bool react = FColumnsAutoWidth && !FScaleChanging && !FUpdatingColumnsWidth && FColumnsState == csCustomized
                       && FColumnsRatio.size() == FColumns.size();
    if (!react) {
        changed->FWidth = newSize;
        return;
    }
    // Old widths are still in the columns; the header holds the new ones.
    double a = 0;
    for (const auto& c : FColumns)
        if (c->Visible() && !IsFixedWidth(c.get()))
            a += c->Width();
    // r sums the ratios of the unchanged proportional columns, and d the pixels added to the
    // changed ones.
    double r = 0, d = 0;
    for (size_t i = 0; i < FColumns.size(); ++i) {
        TColumn* c = FColumns[i].get();
        if (!c->Visible() || IsFixedWidth(c))
            continue;
        const int nw = horizontalHeader()->sectionSize(int(i));
        if (nw == c->Width())
            r += FColumnsRatio[i];
        else
            d += nw - c->Width();
    }
    // A changed column's ratio becomes its new width over the old proportional total, and the
    // unchanged columns give up d/a in proportion to their ratios: ratios 0.25 and 0.75 over a =
    // 400 with the first widened from 100 to 200 give d = 100, so the first becomes 0.5 and the
    // second 0.75 - 0.25 = 0.5.
    if (d != 0 && a > 0) {
        double t = 0;
        int z = 0;
        for (size_t i = 0; i < FColumns.size(); ++i) {
            TColumn* c = FColumns[i].get();
            if (!c->Visible() || IsFixedWidth(c))
                continue;
            const int nw = horizontalHeader()->sectionSize(int(i));
            double& ratio = FColumnsRatio[i];
            if (nw == c->Width())
                ratio = r > 0 ? std::max(0.0, ratio - (d / a) * (ratio / r)) : ratio;
            else
                ratio = std::min(1.0, nw / a);
            t += ratio;
            if (ratio == 0)
                ++z;
        }
        // Columns squeezed to 0 evenly share whatever is left below 1, so none stays at zero while
        // room remains.
        if (z > 0 && t < 1)
            for (size_t i = 0; i < FColumns.size(); ++i) {
                TColumn* c = FColumns[i].get();
                if (c->Visible() && !IsFixedWidth(c) && FColumnsRatio[i] == 0)
                    FColumnsRatio[i] = (1 - t) / z;
            }
    }
    // The columns take the new widths; a fixed-width column snaps back.
    for (size_t i = 0; i < FColumns.size(); ++i) {
        TColumn* c = FColumns[i].get();
        if (c->Visible() && IsFixedWidth(c))
            c->FWidth = FixedWidth(c);
        else
            c->FWidth = horizontalHeader()->sectionSize(int(i));
    }
    // Only a real change refits from the new ratios; otherwise the header is just brought back to
    // the column widths.
    if (d != 0)
        UpdateColumnsWidth();
    else
        SyncHeader();
}

void TZMPDbGrid::SectionMoved(int logical, int oldVisual, int newVisual)
{
    (void)logical;
    // The move back made below emits this signal again and must be ignored.
    if (FSyncingHeader)
        return;
    // The press turned into a drag, so its release is not a title click.
    FSectionMovedDuringPress = true;
    // The header's order goes back to the model's; the columns move instead.
    FSyncingHeader = true;
    horizontalHeader()->moveSection(newVisual, oldVisual);
    FSyncingHeader = false;
    // MoveColumn then resets the model with the columns in their new order, carrying their ratios
    // along.
    MoveColumn(oldVisual, newVisual);
}

void TZMPDbGrid::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    // With auto width, proportional columns refit to every new viewport size.
    UpdateColumnsWidth();
}

void TZMPDbGrid::ChangeScale(int newPPI)
{
    // Rescales the stored widths from the old PPI to the new one, so 100 pixels at 96 become 150
    // at 144; FScaleChanging keeps ColumnResized from taking the header updates for user resizes.
    if (newPPI <= 0 || newPPI == FCurrentPPI)
        return;
    FScaleChanging = true;
    for (auto& c : FColumns)
        c->FWidth = MulDiv(c->FWidth, newPPI, FCurrentPPI);
    FCurrentPPI = newPPI;
    verticalHeader()->setFixedWidth(Scale(11));
    SyncHeader();
    FScaleChanging = false;
    UpdateColumnsWidth();
}

// ---- layout text ----

QString TZMPDbGrid::SaveText()
{
    // Columns made from the dataset's fields are not part of a layout.
    if (FColumnsState == csDefault)
        return {};
    // Each named column gives one CR LF-ended "name=width" line in grid order, with the width in
    // design units, so a 150-pixel column at 144 PPI is written as 100.
    QString text;
    for (const auto& c : FColumns)
        if (!c->FieldName().isEmpty())
            text += QStringLiteral("%1=%2\r\n").arg(c->FieldName()).arg(Unscale(c->Width()));
    return text;
}

void TZMPDbGrid::SaveSettings(QIODevice* data)
{
    if (!data)
        return;
    // Writes at the device's current position, after anything already written there.
    WriteSettingsText(data, SaveText());
}

void TZMPDbGrid::Loaded()
{
    // Runs once: the layout at that moment, empty with default columns, becomes what ResetLayout
    // restores, and the ratios are taken from those widths.
    if (FLoaded)
        return;
    FLoaded = true;
    FDefaultSettings = SaveText().toLatin1();
    UpdateColumnsRatio();
}

void TZMPDbGrid::LoadSettings(QIODevice* data)
{
    if (!data)
        return;
    // Calling Loaded first captures the layout in force before any load, so a loaded layout never
    // becomes the reset default.
    if (!FLoaded)
        Loaded();
    try {
        const QStringList lines = ReadSettingsLines(data);
        struct Line {
            QString Name;
            int Value;
        };
        std::vector<Line> parsed;
        // Every value is read before anything changes: a bad text changes nothing.
        for (const QString& line : lines) {
            // A line without "=" gives the whole line as name and an empty value; a bad value is
            // fatal only when the name is one of the grid's columns, and other lines are kept and
            // skipped later.
            const qsizetype eq = line.indexOf(u'=');
            const QString name = eq < 0 ? line : line.left(eq);
            const QString value = eq < 0 ? QString() : line.mid(eq + 1);
            bool ok = false;
            const int v = value.trimmed().toInt(&ok);
            if (!ok && FindColumn(name))
                throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(value));
            parsed.push_back({name, v});
        }
        // A text made for another set of columns is ignored as a whole.
        for (const auto& c : FColumns) {
            if (c->FieldName().isEmpty())
                continue;
            bool found = false;
            for (const Line& l : parsed)
                if (l.Name.compare(c->FieldName(), Qt::CaseInsensitive) == 0) {
                    found = true;
                    break;
                }
            // Every named column needs a line of its own, while lines naming unknown fields are
            // tolerated.
            if (!found)
                return;
        }
        // Widths are set directly and the header is synced once, with refits held off until the
        // ratios are rebuilt from the loaded widths.
        FUpdatingColumnsWidth = true;
        // The column named on the i-th line is moved to index i whenever that index exists.
        for (size_t i = 0; i < parsed.size(); ++i) {
            TColumn* c = FindColumn(parsed[i].Name);
            if (!c)
                continue;
            c->FWidth = Scale(parsed[i].Value);
            const int index = c->Index();
            if (index != int(i) && int(i) < ColumnCount())
                MoveColumn(index, int(i));
        }
        SyncHeader();
        FUpdatingColumnsWidth = false;
        UpdateColumnsRatio();
    } catch (const ELoadSettingComponentError&) {
        FUpdatingColumnsWidth = false;
        throw;
    } catch (const Exception& e) {
        FUpdatingColumnsWidth = false;
        throw MakeLoadSettingComponentError(e.Message());
    } catch (const std::exception& e) {
        FUpdatingColumnsWidth = false;
        throw MakeLoadSettingComponentError(QString::fromUtf8(e.what()));
    }
}

void TZMPDbGrid::ResetLayout()
{
    // Replays the layout captured by Loaded; an empty capture changes nothing while the grid has
    // named columns, since none of them is found.
    QBuffer buf;
    buf.setData(FDefaultSettings);
    buf.open(QIODevice::ReadOnly);
    LoadSettings(&buf);
}

// ---- cells ----

QString TZMPDbGrid::MemoFirstLine(const QString& text)
{
    // Text stops at a NUL with no marker, while at the first CR or LF "..." shows that more
    // follows: "abc\r\ndef" shows "abc...".
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QChar(0))
            return text.left(i);
        if (c == u'\r' || c == u'\n')
            return text.left(i) + QStringLiteral("...");
    }
    return text;
}

QString TZMPDbGrid::CellText(int row, int column) const
{
    if (column < 0 || column >= ColumnCount())
        return {};
    TDataSet* ds = DataSet();
    TField* src = FColumns[size_t(column)]->Field();
    if (!ds || !ds->Active() || !src || row < 0 || row >= ds->RecordCount())
        return {};
    // The current record is read from the dataset itself so its unposted edits show, while other
    // rows come from the clone.
    TField* f = ds->RecNo() - 1 == row ? src : FReader->FieldAt(ds, row, src);
    if (!f)
        return {};
    // A null memo shows empty text; other fields show their display text through their formats and
    // handlers.
    if (IsMemoField(f))
        return f->IsNull() ? QString() : MemoFirstLine(f->AsString());
    return f->DisplayText();
}

// ---- data link reactions ----

void TZMPDbGrid::LinkActiveChanged()
{
    // Full rebuild: the clone is dropped, default columns are rebuilt for the new fields, the
    // model is reset, ratios are retaken while active and the cursor is placed.
    FReader->Invalidate();
    if (FColumnsState == csDefault)
        RebuildDefaultColumns();
    FModel->Reset();
    SyncHeader();
    TDataSet* ds = DataSet();
    if (ds && ds->Active())
        UpdateColumnsRatio();
    LinkScrolled();
}

void TZMPDbGrid::LinkDataSetChanged()
{
    FReader->Invalidate();
    const int before = FModel->rowCount();
    TDataSet* ds = DataSet();
    const int after = ds && ds->Active() ? ds->RecordCount() : 0;
    // An unchanged row count repaints the cells in place, keeping scroll position and selection;
    // any other count resets the model.
    if (before == after)
        FModel->RowsChanged();
    else
        FModel->Reset();
    LinkScrolled();
}

void TZMPDbGrid::LinkScrolled()
{
    TDataSet* ds = DataSet();
    // The indicator column is repainted even without a record, so an old marker disappears.
    if (!ds || !ds->Active() || ds->RecNo() < 1) {
        verticalHeader()->viewport()->update();
        return;
    }
    const int row = ds->RecNo() - 1;
    const QModelIndex cur = currentIndex();
    if (cur.row() != row) {
        // The flag keeps currentChanged from moving the dataset back while the view follows it.
        FSyncingCursor = true;
        const int col = cur.isValid() ? cur.column() : 0;
        const QModelIndex target = FModel->index(row, std::max(0, col));
        // With multi-select the selection is left as it is; otherwise it becomes the new cell, or
        // its whole row with row select.
        selectionModel()->setCurrentIndex(
            target, (FOptions & dgMultiSelect) ? QItemSelectionModel::NoUpdate
                                               : QItemSelectionModel::ClearAndSelect
                                                     | ((FOptions & dgRowSelect) ? QItemSelectionModel::Rows
                                                                                 : QItemSelectionModel::NoUpdate));
        FSyncingCursor = false;
    }
    verticalHeader()->viewport()->update();
}

void TZMPDbGrid::LinkRecordChanged()
{
    // The clone stays built but must position itself again, then only the current row and its
    // marker repaint.
    FReader->RowChanged();
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active() || ds->RecNo() < 1 || ColumnCount() == 0)
        return;
    const int row = ds->RecNo() - 1;
    emit FModel->dataChanged(FModel->index(row, 0), FModel->index(row, ColumnCount() - 1));
    verticalHeader()->viewport()->update();
}

void TZMPDbGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    // Only moves made in the view move the dataset; moves that follow the dataset are skipped
    // through FSyncingCursor.
    if (FSyncingCursor || !current.isValid())
        return;
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active() || ds->RecNo() - 1 == current.row())
        return;
    try {
        // When the move raises, the error is shown and the view snaps back to the dataset's
        // record.
        ds->SetRecNo(current.row() + 1);
    } catch (const Exception& e) {
        ShowEditError(e);
        LinkScrolled();
    }
}

void TZMPDbGrid::ShowEditError(const Exception& e)
{
    // An OnEditError handler replaces the standard message dialog.
    if (OnEditError)
        OnEditError(this, e);
    else
        TZMPUserMsgDialog::HandleException(e);
}

// ---- sorting ----

void TZMPDbGrid::TitleClick(int columnIndex)
{
    if (columnIndex < 0 || columnIndex >= ColumnCount())
        return;
    TColumn* column = FColumns[size_t(columnIndex)].get();
    // OnTitleClick fires for every click on a valid title, whether or not sorting follows.
    if (OnTitleClick)
        OnTitleClick(this, column);
    if (!FSortEnabled)
        return;
    // Only this client dataset type sorts; other datasets ignore the click apart from
    // OnTitleClick.
    auto* ds = dynamic_cast<TZMPCustomUniDataSetClientDataSet*>(DataSet());
    if (!ds || !ds->Active())
        return;
    TField* f = column->Field();
    // Only stored data fields sort, and blob and memo fields never do.
    if (!f || f->FieldKind() != fkData || f->IsBlob() || IsMemoField(f))
        return;
    // A new field, or one last sorted descending, sorts ascending; clicking the field last sorted
    // ascending sorts it descending.
    const TDataSortMode mode =
        (f->FieldName() != FLastSortInfo.FieldName || FLastSortInfo.SortMode == smDescending) ? smAscending
                                                                                               : smDescending;
    ds->SortBy(TSortInfoArray{TSortInfo::GetSortInfo(f->FieldName(), mode)});
    FLastSortInfo = TSortInfo::GetSortInfo(f->FieldName(), mode);
    // After each sort the dataset moves to its first record.
    ds->First();
}

// ---- selection ----

void TZMPDbGrid::SelectAll()
{
    TDataSet* ds = DataSet();
    // Works only with multi-select; whole rows are selected, and the current record stays where it
    // is.
    if (!ds || !ds->Active() || !(FOptions & dgMultiSelect))
        return;
    selectionModel()->clearSelection();
    const int rows = FModel->rowCount();
    if (rows == 0 || ColumnCount() == 0)
        return;
    FSyncingCursor = true;
    selectionModel()->select(QItemSelection(FModel->index(0, 0), FModel->index(rows - 1, ColumnCount() - 1)),
                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    FSyncingCursor = false;
}

int TZMPDbGrid::SelectedCount() const
{
    // Counts distinct rows: ranges are sorted by top and each is clipped past the last row
    // counted, so overlaps count once, and ranges 0-4 and 3-6 give 5 + 2 = 7.
    int n = 0;
    QItemSelection sel = selectionModel()->selection();
    std::vector<std::pair<int, int>> ranges;
    for (const QItemSelectionRange& r : sel)
        ranges.emplace_back(r.top(), r.bottom());
    std::sort(ranges.begin(), ranges.end());
    int last = -1;
    for (auto [top, bottom] : ranges) {
        top = std::max(top, last + 1);
        if (bottom >= top)
            n += bottom - top + 1;
        last = std::max(last, bottom);
    }
    return n;
}

std::vector<TBookmark> TZMPDbGrid::SelectedRows() const
{
    // Distinct rows in ascending order, each turned into a bookmark through the clone so the
    // dataset does not move; a row the clone cannot reach gives an empty bookmark.
    std::vector<int> rows;
    for (const QItemSelectionRange& r : selectionModel()->selection())
        for (int row = r.top(); row <= r.bottom(); ++row)
            rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::vector<TBookmark> result;
    result.reserve(rows.size());
    for (int row : rows)
        result.push_back(FReader->BookmarkAt(DataSet(), row));
    return result;
}

// ---- mouse, menu, drop ----

bool TZMPDbGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == horizontalHeader()->viewport()) {
        if (event->type() == QEvent::MouseButtonRelease) {
            const int pressed = FPressedSection;
            const bool moved = FSectionMovedDuringPress;
            // Cleared before the base class sees the release, so a later release without a press
            // on a title clicks nothing.
            FPressedSection = -1;
            const bool handled = QTableView::eventFilter(watched, event);
            // The click belongs to the column where the press happened.
            if (pressed >= 0 && !moved && (FOptions & dgTitleClick))
                TitleClick(pressed);
            return handled;
        }
        if (event->type() == QEvent::MouseButtonDblClick)
            return true; // a double-click on a title opens nothing
    }
    return QTableView::eventFilter(watched, event);
}

void TZMPDbGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    // OnDblClick fires after the view's own handling of a double-click on the cells.
    QTableView::mouseDoubleClickEvent(event);
    if (OnDblClick)
        OnDblClick(this);
}

QMenu* TZMPDbGrid::PrepareContextMenu()
{
    // Without a user popup the grid's own menu, holding just the reset item, is shown.
    if (!FPopupMenu)
        return FOwnPopupMenu;
    // The reset item is inserted once, at the top of the user's popup.
    if (!FPopupMenu->actions().contains(FAddedResetItem)) {
        const QList<QAction*> actions = FPopupMenu->actions();
        FPopupMenu->insertAction(actions.isEmpty() ? nullptr : actions.first(), FAddedResetItem);
    }
    return FPopupMenu;
}

void TZMPDbGrid::contextMenuEvent(QContextMenuEvent* event)
{
    PrepareContextMenu()->exec(event->globalPos());
    // Accepted so the event does not go on to the parent widget.
    event->accept();
}

void TZMPDbGrid::dragEnterEvent(QDragEnterEvent* event)
{
    // URL drags are accepted only while file drop is on; any other drag gets the view's normal
    // handling.
    if (FAcceptFileDrop && event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        QTableView::dragEnterEvent(event);
}

void TZMPDbGrid::dragMoveEvent(QDragMoveEvent* event)
{
    if (FAcceptFileDrop && event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        QTableView::dragMoveEvent(event);
}

void TZMPDbGrid::dropEvent(QDropEvent* event)
{
    if (!FAcceptFileDrop || !event->mimeData()->hasUrls()) {
        QTableView::dropEvent(event);
        return;
    }
    event->acceptProposedAction();
    // Each local-file URL is reported on its own through OnDropFile; other URLs are ignored.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile() && OnDropFile)
            OnDropFile(this, url.toLocalFile());
}
