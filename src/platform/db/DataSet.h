#pragma once
// The dataset engine.
//
// Model
// -----
// * TDataSet is the base of every dataset: its state (dsInactive, dsBrowse, dsEdit, dsInsert and
//   the internal states), its fields, the cursor position, the editing protocol
//   (Insert/Append/Edit/Post/Cancel/Delete) with its before/after events, calculated and lookup
//   fields, filters, bookmarks, Locate/Lookup and the notification of its data sources (data
//   links, DataLink.h). It holds no rows itself: the protected Internal* operations give the
//   rows, and TClientDataSet (ClientDataSet.h) is the implementation every dataset uses.
// * TClientDataSet keeps its rows in a data store in column form (one typed vector per column
//   and a state byte per cell), so that 100,000 rows cost little memory. A cursor sees the
//   store through its own view: a vector of row numbers, ordered by the current index and
//   filtered by the current filter; sorting and filtering never copy rows.
// * Clones (CloneCursor) are further cursors over the same store: each has its own position,
//   index and filter, and every change made through one of them is seen by all.
// * The store keeps a change log: for each changed row its update status (inserted, modified,
//   deleted) and the values it had when loaded (or last merged). GetChanges() gives the delta in
//   change-log order with old and new values per column; MergeChangeLog() accepts the changes,
//   CancelUpdates() returns every row to its saved values; a row the provider could not apply
//   keeps its reconcile error.
// * A dataset whose rows come from elsewhere derives from TClientDataSet and overrides
//   InternalFetch() to fill the store with LoadData(); or a TDataSetProvider (Provider.h) reads a
//   source dataset into a client dataset and resolves its changes back into INSERT, UPDATE and
//   DELETE statements executed through the source's provider-support operations (PS*).
//
// Values: reading a field gives a Variant of the field's type (ftInteger: int, ftLargeint:
// int64, ftFloat/ftFMTBcd: double, ftBCD/ftCurrency: Currency, date/time types: TDateTime,
// text and GUID types: QString, blob types: QByteArray, ftBoolean: bool) or Null.
// Single-threaded: datasets are used on the user-interface thread only.
#include "DB.h"
#include "Field.h"
#include <QString>
#include <memory>
#include <vector>

// Notifications a dataset sends to its data sources and their links.
enum TDataEvent : uint8_t {
    deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange, deUpdateRecord,
    deUpdateState, deCheckBrowseMode, deFocusControl, deParentScroll, deConnectChange,
    deReconcileError, deDisabledStateChange
};

class TDataSet {
public:
    TDataSet();
    virtual ~TDataSet();
    TDataSet(const TDataSet&) = delete;
    TDataSet& operator=(const TDataSet&) = delete;

    // A name for messages ("qryData: Field 'X' not found").
    const QString& Name() const { return FName; }
    void SetName(const QString& v) { FName = v; }
    // Class name for messages.
    virtual QString ClassName() const { return QStringLiteral("TDataSet"); }

    // Opening and closing. Open runs BeforeOpen, opens the cursor, creates or binds the
    // fields, goes to the first row and runs AfterOpen. A failed open leaves it closed.
    bool Active() const { return FState != dsInactive; }
    void SetActive(bool v);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    TDataSetState State() const { return FState; }

    // Cursor.
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);
    bool Eof() const { return FEof; }
    bool Bof() const { return FBof; }
    bool IsEmpty() const;
    int RecordCount() const;
    // 1-based number of the current row in the cursor's order; 0 when there is none.
    int RecNo() const;
    void SetRecNo(int value);

    // Editing.
    void Insert();
    void Append();
    // Puts the current row into edit; on an empty dataset, appends a row instead.
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    // Posts a pending edit or insert (after the data links have written their values).
    void CheckBrowseMode();
    // Asks the data links to write pending control values into the record.
    void UpdateRecord();
    // True when a field was set since the edit or insert began.
    bool Modified() const { return FModified; }
    bool CanModify() const { return Active() && !FReadOnly; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool v) { FReadOnly = v; }
    // Re-reads the rows (virtual InternalRefresh) between BeforeRefresh and AfterRefresh.
    void Refresh();
    void Resync();

    // Definitions and fields.
    TFieldDefs& FieldDefs() { return FFieldDefs; }
    const TFieldDefs& FieldDefs() const { return FFieldDefs; }
    TFields& Fields() { return FFields; }
    const TFields& Fields() const { return FFields; }
    int FieldCount() const { return FFields.Count(); }
    // Raises EDatabaseError "Field '%s' not found" for an unknown name.
    TField* FieldByName(const QString& name) const;
    TField* FindField(const QString& name) const { return FFields.FindField(name); }
    // Adds a persistent field (data, calculated or lookup) while the dataset is closed; the
    // dataset owns it. Data fields are bound to the column of the same name at open.
    TField* CreateField(const QString& name, TFieldType type, int size = 0, TFieldKind kind = fkData);
    // Removes every field (persistent ones too) while closed.
    void ClearFields();
    Variant FieldValue(const QString& name) const { return FieldByName(name)->Value(); }
    void SetFieldValue(const QString& name, const Variant& v) { FieldByName(name)->SetValue(v); }
    QStringList FieldNames() const;
    // The fields named in a ";"-separated list; raises for an unknown name.
    std::vector<TField*> GetFieldList(const QString& fieldNames) const;

    // Search. KeyFields is a ";"-separated list; one value per field.
    // Locate moves to the first matching row (in the cursor's order, honouring the filter);
    // Lookup returns the result field(s) of that row without moving (Null when none matches).
    virtual bool Locate(const QString& keyFields, const TVariantArray& keyValues, TLocateOptions options = 0) = 0;
    bool Locate(const QString& keyFields, const Variant& keyValue, TLocateOptions options = 0)
    {
        return Locate(keyFields, TVariantArray{keyValue}, options);
    }
    virtual Variant Lookup(const QString& keyFields, const TVariantArray& keyValues, const QString& resultField) = 0;
    Variant Lookup(const QString& keyFields, const Variant& keyValue, const QString& resultField)
    {
        return Lookup(keyFields, TVariantArray{keyValue}, resultField);
    }

    // Bookmarks.
    TBookmark GetBookmark() const;
    TBookmark Bookmark() const { return GetBookmark(); }
    // Raises EDatabaseError "Record not found" when the row is not in the cursor any more.
    void GotoBookmark(const TBookmark& b);
    void SetBookmark(const TBookmark& b) { GotoBookmark(b); }
    virtual bool BookmarkValid(const TBookmark& b) const = 0;
    // <0, 0, >0 by the rows' positions in this cursor; an invalid bookmark sorts first.
    int CompareBookmarks(const TBookmark& a, const TBookmark& b) const;
    void FreeBookmark(TBookmark&) {}

    // Data sources are not told about changes between DisableControls and the matching
    // EnableControls; EnableControls then sends one dataset-changed notice.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return FDisableCount > 0; }

    // Filtering: the Filter expression (see FilterExpr.h) and OnFilterRecord, while Filtered.
    const QString& Filter() const { return FFilterText; }
    void SetFilter(const QString& v);
    bool Filtered() const { return FFiltered; }
    void SetFiltered(bool v);
    TFilterOptions FilterOptions() const { return FFilterOptions; }
    void SetFilterOptions(TFilterOptions v);

    // Update status of the current row.
    virtual TUpdateStatus UpdateStatus() const { return usUnmodified; }

    // Events.
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
    TDataSetNotifyEvent OnCalcFields, OnNewRecord;
    TDataSetErrorEvent OnPostError, OnEditError, OnDeleteError;
    // Setting it while Filtered re-filters at once.
    void SetOnFilterRecord(TFilterRecordEvent e);
    const TFilterRecordEvent& OnFilterRecord() const { return FOnFilterRecord; }

    // Provider support: what a TDataSetProvider asks of its source dataset. The defaults
    // describe a dataset that cannot execute statements.
    virtual int PSExecuteStatement(const QString& sql, TParams& params);
    virtual QString PSGetTableName() { return QString(); }
    // Names of the key fields, ";"-separated.
    virtual QString PSGetKeyFields();
    virtual QString PSGetQuoteChar() { return QStringLiteral("\""); }
    virtual void PSStartTransaction() {}
    virtual void PSEndTransaction(bool commit) { (void)commit; }
    virtual bool PSInTransaction() { return false; }
    virtual EUpdateError PSGetUpdateException(const std::exception_ptr& e, const EUpdateError* prev);
    virtual bool PSIsSQLBased() { return false; }
    virtual bool PSIsSQLSupported() { return false; }
    virtual QString PSGetCommandText() { return QString(); }
    virtual void PSSetCommandText(const QString&) {}
    virtual TParams PSGetParams() { return {}; }
    virtual void PSSetParams(const TParams&) {}
    virtual void PSReset() {}
    virtual void PSExecute() {}
    // Applies one row itself and returns true, or returns false to let the provider make SQL.
    virtual bool PSUpdateRecord(TUpdateKind, TDataSet* delta) { (void)delta; return false; }

    // Data sources attached to this dataset (maintained by TDataSource).
    const std::vector<TDataSource*>& DataSources() const { return FDataSources; }

protected:
    // ---- Operations the row holder implements (TClientDataSet) ----
    // Makes the rows available and FieldDefs describe them (may fetch).
    virtual void InternalOpen() = 0;
    virtual void InternalClose() = 0;
    virtual int InternalRecordCount() const = 0;
    // Makes the row at 0-based position pos of the cursor's order current.
    virtual void InternalSetToRecord(int pos) = 0;
    // Value of a data field in the current row (FCurrentPos), Null when there is none.
    virtual Variant InternalGetData(const TField* field) const = 0;
    // Writes the edit buffer (one Variant per field; Empty = never assigned) as a new row
    // (inserting; before position insertPos, or at the end when append) or into the current row.
    virtual void InternalPost(const std::vector<Variant>& buffer, bool inserting, bool append, int insertPos) = 0;
    virtual void InternalDelete() = 0;
    // The current row is about to be edited (after BeforeEdit).
    virtual void InternalEdit() {}
    virtual void InternalRefresh() {}
    virtual TBookmark InternalGetBookmark(int pos) const = 0;
    // Position of the bookmarked row in this cursor, or -1.
    virtual int InternalBookmarkPos(const TBookmark& b) const = 0;
    // The filter changed: rebuild the cursor's view.
    virtual void InternalFilterChanged() = 0;
    virtual Variant InternalGetOldValue(const TField* field) const { return InternalGetData(field); }
    virtual Variant InternalGetNewValue(const TField* field) const { (void)field; return Variant(); }
    virtual void InternalSetNewValue(TField* field, const Variant& v);

    // ---- Steps that subclasses may extend; each default runs its event ----
    virtual void DoBeforeOpen() { if (BeforeOpen) BeforeOpen(this); }
    virtual void DoAfterOpen() { if (AfterOpen) AfterOpen(this); }
    virtual void DoBeforeClose() { if (BeforeClose) BeforeClose(this); }
    virtual void DoAfterClose() { if (AfterClose) AfterClose(this); }
    virtual void DoBeforeInsert() { if (BeforeInsert) BeforeInsert(this); }
    virtual void DoAfterInsert() { if (AfterInsert) AfterInsert(this); }
    virtual void DoBeforeEdit() { if (BeforeEdit) BeforeEdit(this); }
    virtual void DoAfterEdit() { if (AfterEdit) AfterEdit(this); }
    virtual void DoBeforePost() { if (BeforePost) BeforePost(this); }
    virtual void DoAfterPost() { if (AfterPost) AfterPost(this); }
    virtual void DoBeforeCancel() { if (BeforeCancel) BeforeCancel(this); }
    virtual void DoAfterCancel() { if (AfterCancel) AfterCancel(this); }
    virtual void DoBeforeDelete() { if (BeforeDelete) BeforeDelete(this); }
    virtual void DoAfterDelete() { if (AfterDelete) AfterDelete(this); }
    virtual void DoBeforeScroll() { if (BeforeScroll) BeforeScroll(this); }
    virtual void DoAfterScroll() { if (AfterScroll) AfterScroll(this); }
    virtual void DoBeforeRefresh() { if (BeforeRefresh) BeforeRefresh(this); }
    virtual void DoAfterRefresh() { if (AfterRefresh) AfterRefresh(this); }
    virtual void DoOnNewRecord() { if (OnNewRecord) OnNewRecord(this); }
    virtual void DoOnCalcFields() { if (OnCalcFields) OnCalcFields(this); }

    // ---- Helpers for the row holder ----
    // Current 0-based position in the cursor's order (-1 when none).
    int CurrentPos() const { return FCurrentPos; }
    // Moves the cursor to pos without events (clamped; -1 when empty) and recomputes the
    // calculated fields; used when the view changes under the cursor.
    void SetCurrentPosSilently(int pos);
    // Runs the filter (OnFilterRecord) on the row that InternalGetData shows while state is
    // dsFilter; the row holder sets that row with SetFilterRow.
    bool HasFilterHandler() const { return FFiltered && bool(FOnFilterRecord); }
    bool HasCalcFields() const { return FHasCalcFields; }
    bool FilterActive() const { return FFiltered && (!FFilterText.trimmed().isEmpty() || FOnFilterRecord); }
    void SetStateInternal(TDataSetState s) { FState = s; }
    // Sends a notification to the data sources (unless controls are disabled).
    void DataEvent(TDataEvent event, TField* field = nullptr);
    // Recomputes calculated and lookup fields of the current row.
    void CalculateFields();
    // Creates default fields from FieldDefs when there are no persistent fields, binds data
    // fields to their columns. Raises for a persistent data field without column.
    void BindFields();
    void DestroyDefaultFields();
    // The field's column in the row holder (-1 for calculated and lookup fields).
    static int FieldColumn(const TField* f) { return f->FColumn; }
    // Position of the field's slot in the edit and calculated buffers.
    static int FieldSlot(const TField* f);
    void RaiseNotEditing() const;

private:
    friend class TField;
    friend class TDataSource;
    friend class TDataLink;
    Variant GetFieldValue(const TField* f) const;
    void SetFieldValue(TField* f, const Variant& v);
    void CheckActive() const;
    void CheckInactive() const;
    void DoInsert(bool append);
    void ScrollTo(int pos, bool forceEvents = false);
    void SetState(TDataSetState s);
    void FilterPropertiesChanged();

    QString FName;
    TDataSetState FState = dsInactive;
    TFieldDefs FFieldDefs;
    TFields FFields;
    bool FDefaultFields = false;
    bool FHasCalcFields = false;
    int FCurrentPos = -1;
    bool FBof = true;
    bool FEof = true;
    bool FModified = false;
    bool FReadOnly = false;
    int FInsertPos = -1;
    bool FAppending = false;
    std::vector<Variant> FEditBuffer;   // one per field while editing or inserting
    std::vector<Variant> FCalcBuffer;   // calculated and lookup values of the current row
    int FDisableCount = 0;
    bool FPendingChange = false;
    QString FFilterText;
    bool FFiltered = false;
    TFilterOptions FFilterOptions = 0;
    TFilterRecordEvent FOnFilterRecord;
    std::vector<TDataSource*> FDataSources;
    bool FInCalc = false;
};
