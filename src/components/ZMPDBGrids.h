#pragma once
// The data grid of every list in the program: a QTableView over a model that reads the
// bound dataset where it is (no copy of rows), with columns declared by the window or
// made from the dataset's fields, a per-user column layout (IComponentSettings),
// proportional column widths, sorting by a click on a column title, memo cells shown
// by their first line, files dropped from the desktop, and multi-select.
#include "ZMPComponentSettings.h"
#include "data/ZMPDataTypes.h"
#include "platform/core/ZMPCommon.h"
#include "platform/db/DB.h"

#include <QAbstractTableModel>
#include <QBuffer>
#include <QTableView>
#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QAction;
class TZMPDbGrid;
class TZMPDbGridModel;
class TZMPDbGridDataLink;
class TGridRowReader;

// Width of a field shown in any grid with a fixed width, in pixels at 96 pixels per inch
// (0: the column shares the width with the other proportional columns). Data modules set
// it on their fields.
int FieldTag(const TField* field);
void SetFieldTag(TField* field, int tag);

class TColumn {
public:
    TColumn(TZMPDbGrid* grid, const QString& fieldName);
    const QString& FieldName() const { return FFieldName; }
    void SetFieldName(const QString& v);
    // The dataset's field of that name, nullptr when none (or no open dataset).
    TField* Field() const;
    // Width in pixels at the grid's current density.
    int Width() const { return FWidth; }
    void SetWidth(int v);
    bool Visible() const { return FVisible; }
    void SetVisible(bool v);
    // Title: the declared one, else the field's display label, else the field name.
    QString TitleCaption() const;
    void SetTitleCaption(const QString& v);
    int Index() const;

private:
    friend class TZMPDbGrid;
    TZMPDbGrid* FGrid;
    QString FFieldName;
    QString FTitle;
    int FWidth = 64;
    bool FVisible = true;
};

enum TDBGridColumnsState { csDefault, csCustomized };

enum TDBGridOption : unsigned {
    dgEditing = 1 << 0, dgTitles = 1 << 1, dgIndicator = 1 << 2, dgColumnResize = 1 << 3,
    dgColLines = 1 << 4, dgRowLines = 1 << 5, dgTabs = 1 << 6, dgRowSelect = 1 << 7,
    dgAlwaysShowSelection = 1 << 8, dgConfirmDelete = 1 << 9, dgCancelOnExit = 1 << 10,
    dgMultiSelect = 1 << 11, dgTitleClick = 1 << 12
};
using TDBGridOptions = unsigned;

class TZMPDbGrid : public QTableView, public IComponentSettings {
    Q_OBJECT
public:
    explicit TZMPDbGrid(QWidget* parent = nullptr);
    ~TZMPDbGrid() override;

    // ---- data binding ----
    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* source);
    TDataSet* DataSet() const;

    // ---- columns ----
    int ColumnCount() const { return int(FColumns.size()); }
    TColumn* Columns(int index) const { return FColumns.at(size_t(index)).get(); }
    // Declares a column (the columns become customised).
    TColumn* AddColumn(const QString& fieldName, int width = 64, const QString& title = QString());
    void ClearColumns();
    TDBGridColumnsState ColumnsState() const { return FColumnsState; }
    // Moves a column to another position.
    void MoveColumn(int from, int to);
    // First column showing that field (case-insensitive), nullptr when none.
    TColumn* FindColumn(const QString& fieldName) const;
    // As FindColumn; raises EDatabaseError "Field '%s' not found" when none.
    TColumn* ColumnByFieldName(const QString& fieldName) const;

    // ---- options and properties ----
    TDBGridOptions Options() const { return FOptions; }
    void SetOptions(TDBGridOptions v);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool v) { FReadOnly = v; }
    bool AcceptFileDrop() const { return FAcceptFileDrop; }
    void SetAcceptFileDrop(bool v);
    bool SortEnabled() const { return FSortEnabled; }
    void SetSortEnabled(bool v) { FSortEnabled = v; }
    bool HorzScrollBar() const { return FHorzScrollBar; }
    void SetHorzScrollBar(bool v);
    bool VertScrollBar() const { return FVertScrollBar; }
    void SetVertScrollBar(bool v);
    bool ColumnsAutoWidth() const { return FColumnsAutoWidth; }
    void SetColumnsAutoWidth(bool v);
    QString ResetLayoutMenuCaption() const { return FResetLayoutMenuCaption; }
    void SetResetLayoutMenuCaption(const QString& v);
    QMenu* PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(QMenu* menu) { FPopupMenu = menu; }

    TOnDropFileEvent OnDropFile;
    std::function<void(QObject* sender, TColumn* column)> OnTitleClick;
    std::function<void(QObject* sender)> OnDblClick;
    // A value typed in a cell that the field refuses; without a handler the error is
    // shown in the standard error box. The record keeps its former value.
    std::function<void(QObject* sender, const Exception& e)> OnEditError;

    // ---- layout ----
    void LoadSettings(QIODevice* data) override;
    void SaveSettings(QIODevice* data) override;
    bool GetComponentSettingsEnabled() const override { return FComponentSettingsEnabled; }
    void SetComponentSettingsEnabled(bool v) override { FComponentSettingsEnabled = v; }
    // The declared layout becomes the default one (run once the columns are declared;
    // LoadSettings runs it first when it has not run).
    void Loaded();
    bool IsLoaded() const { return FLoaded; }
    void ResetLayout();
    const QByteArray& DefaultSettings() const { return FDefaultSettings; }
    void UpdateColumnsRatio();
    const std::vector<double>& ColumnsRatio() const { return FColumnsRatio; }
    // Client width: the cells' area plus the indicator column.
    int ClientWidth() const;

    // ---- density ----
    int DefaultPPI() const { return FDefaultPPI; }
    int CurrentPPI() const { return FCurrentPPI; }
    // The window moved to a monitor of another density: widths are scaled to it.
    void ChangeScale(int newPPI);

    // ---- sorting and selection ----
    const TSortInfo& LastSortInfo() const { return FLastSortInfo; }
    // The click on a column's title (what a press and release on the title row do).
    void TitleClick(int columnIndex);
    void SelectAll();
    // Bookmarks of the selected records (multi-select), in view order.
    std::vector<TBookmark> SelectedRows() const;
    int SelectedCount() const;

    // The menu a right click shows (own popup with the reset item, or the grid's popup
    // menu with the reset item inserted first once).
    QMenu* PrepareContextMenu();
    QAction* ResetLayoutItem() const { return FResetItem; }
    QAction* AddedResetLayoutItem() const { return FAddedResetItem; }

    // Text shown in a cell (as painted).
    QString CellText(int row, int column) const;
    // First line of a memo text: up to the first NUL, LF or CR, "..." when it goes on.
    static QString MemoFirstLine(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TZMPDbGridModel;
    friend class TZMPDbGridDataLink;
    friend class TColumn;
    int Scale(int v) const;
    int Unscale(int v) const;
    bool IsFixedWidth(const TColumn* c) const;
    int FixedWidth(const TColumn* c) const;
    void UpdateColumnsWidth();
    void ColumnResized(int logical, int oldSize, int newSize);
    void SectionMoved(int logical, int oldVisual, int newVisual);
    void RebuildDefaultColumns();
    void SyncHeader();
    void ColumnsChanged();
    void LinkActiveChanged();
    void LinkDataSetChanged();
    void LinkScrolled();
    void LinkRecordChanged();
    void ApplyScrollBars();
    void ShowEditError(const Exception& e);
    QString SaveText();

    std::vector<std::unique_ptr<TColumn>> FColumns;
    TDBGridColumnsState FColumnsState = csDefault;
    TZMPDbGridModel* FModel;
    std::unique_ptr<TZMPDbGridDataLink> FDataLink;
    std::unique_ptr<TGridRowReader> FReader;
    TDBGridOptions FOptions;
    bool FReadOnly = false;
    bool FAcceptFileDrop = false;
    bool FSortEnabled = true;
    bool FComponentSettingsEnabled = true;
    bool FHorzScrollBar = true;
    bool FVertScrollBar = true;
    bool FColumnsAutoWidth = false;
    QString FResetLayoutMenuCaption;
    std::vector<double> FColumnsRatio;
    QByteArray FDefaultSettings;
    bool FLoaded = false;
    int FDefaultPPI = 96;
    int FCurrentPPI = 96;
    TSortInfo FLastSortInfo;
    bool FUpdatingColumnsWidth = false;
    bool FScaleChanging = false;
    bool FSyncingHeader = false;
    bool FSyncingCursor = false;
    int FPressedSection = -1;
    bool FSectionMovedDuringPress = false;
    QMenu* FPopupMenu = nullptr;
    QMenu* FOwnPopupMenu;
    QAction* FResetItem;
    QAction* FAddedResetItem;
};
