/*
 * Implements the dataset engine's state machine on top of the abstract Internal* row operations.
 * Opening binds fields to FieldDefs columns. Navigation and editing then move FCurrentPos and
 * FState, keeping values in FEditBuffer while editing or inserting and calculated or lookup values
 * in FCalcBuffer, both indexed by field slot. Movements and state changes are followed by
 * CalculateFields where needed and by a DataEvent to each attached TDataSource, unless
 * DisableControls is in effect. Leaving edit mode goes through CheckBrowseMode, which first has
 * links write pending control values (deUpdateRecord) and then posts or cancels.
 */
#include "DataSet.h"
#include "DataLink.h"
#include <algorithm>

TDataSet::TDataSet() = default;

TDataSet::~TDataSet()
{
    // Data sources outlive nothing: they forget this dataset.
    auto sources = FDataSources;
    // Iterates a copy because each SetDataSet(nullptr) erases the source from FDataSources.
    for (TDataSource* s : sources) s->SetDataSet(nullptr);
}

void TDataSet::CheckActive() const
{
    if (!Active()) DatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"), this);
}

void TDataSet::CheckInactive() const
{
    if (Active()) DatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"), this);
}

void TDataSet::RaiseNotEditing() const
{
    DatabaseError(QStringLiteral("Dataset not in edit or insert mode"), this);
}

int TDataSet::FieldSlot(const TField* f)
{
    // The slot is the field's index in its owning dataset's FFields; a field without a dataset
    // gets -1.
    return f->FDataSet ? f->FDataSet->FFields.IndexOf(f) : -1;
}

void TDataSet::SetState(TDataSetState s)
{
    if (FState == s) return;
    FState = s;
    // Any state change made here also clears FModified.
    FModified = false;
    DataEvent(deUpdateState);
}

// ---------------------------------------------------------------- fields

TField* TDataSet::FieldByName(const QString& name) const
{
    TField* f = FFields.FindField(name);
    if (!f) DatabaseError(QStringLiteral("Field '%1' not found").arg(name), this);
    return f;
}

TField* TDataSet::CreateField(const QString& name, TFieldType type, int size, TFieldKind kind)
{
    CheckInactive();
    // CheckInactive runs first, so fields can be added only while closed, and names must be
    // unique.
    if (FFields.FindField(name)) DatabaseError(QStringLiteral("Duplicate field name '%1'").arg(name), this);
    auto f = std::make_unique<TField>(name, type, size, kind);
    f->FDataSet = this;
    TField* raw = f.get();
    FFields.FItems.push_back(std::move(f));
    // Marking the fields as non-default makes DestroyDefaultFields keep them at close.
    FDefaultFields = false;
    return raw;
}

void TDataSet::ClearFields()
{
    CheckInactive();
    FFields.FItems.clear();
    FDefaultFields = false;
}

QStringList TDataSet::FieldNames() const
{
    QStringList r;
    for (const auto& f : FFields) r << f->FieldName();
    return r;
}

std::vector<TField*> TDataSet::GetFieldList(const QString& fieldNames) const
{
    std::vector<TField*> r;
    // Names are trimmed after splitting on ";", e.g. "ID; Name" yields the ID and Name fields; an
    // unknown name raises through FieldByName.
    for (const QString& n : fieldNames.split(QLatin1Char(';'), Qt::SkipEmptyParts)) r.push_back(FieldByName(n.trimmed()));
    return r;
}

void TDataSet::BindFields()
{
    // Default fields are built only when there are no persistent fields; persistent fields are
    // kept and bound below.
    if (FFields.Count() == 0) {
        for (const TFieldDef& d : FFieldDefs) {
            auto f = std::make_unique<TField>(d.Name, d.DataType, d.Size, fkData);
            f->FDataSet = this;
            f->FPrecision = d.Precision;
            f->FRequired = d.Required;
            f->FReadOnly = d.ReadOnly;
            if (d.InKey) f->FProviderFlags |= pfInKey;
            FFields.FItems.push_back(std::move(f));
        }
        FDefaultFields = true;
    }
    FHasCalcFields = false;
    for (const auto& f : FFields) {
        if (f->FFieldKind == fkData) {
            // Data fields bind by name; a persistent data field with no matching definition makes
            // the open fail.
            int i = FFieldDefs.IndexOf(f->FFieldName);
            if (i < 0) DatabaseError(QStringLiteral("Field '%1' not found").arg(f->FFieldName), this);
            const TFieldDef& d = FFieldDefs[i];
            f->FColumn = i;
            // Example: a definition at index 2 gives FColumn 2 and FFieldNo 3.
            f->FFieldNo = i + 1;
            if (d.InKey) f->FProviderFlags |= pfInKey;
        } else {
            f->FColumn = -1;
            f->FFieldNo = 0;
            // Calculated, internal-calc and lookup fields set FHasCalcFields; aggregate fields do
            // not.
            if (f->FFieldKind != fkAggregate) FHasCalcFields = true;
        }
    }
    // One slot per field, data fields included, so slots match FFields indexes.
    FCalcBuffer.assign(size_t(FFields.Count()), Variant::Null());
}

void TDataSet::DestroyDefaultFields()
{
    // Default fields are destroyed; persistent ones survive but lose their column binding until
    // the next open.
    if (FDefaultFields) {
        FFields.FItems.clear();
        FDefaultFields = false;
    } else {
        for (const auto& f : FFields) f->FColumn = -1;
    }
    FCalcBuffer.clear();
    FEditBuffer.clear();
}

// ---------------------------------------------------------------- values

Variant TDataSet::GetFieldValue(const TField* f) const
{
    if (FState == dsInactive) return Variant::Null();
    const int slot = FieldSlot(f);
    const bool data = f->FFieldKind == fkData;
    // Empty marks a slot never assigned; it reads as Null.
    auto nz = [](const Variant& v) { return v.IsEmpty() ? Variant::Null() : v; };
    switch (FState) {
    case dsEdit:
    case dsInsert:
        return nz(FEditBuffer[size_t(slot)]);
    case dsCalcFields:
        // During CalculateFields in edit or insert mode the edit buffer still exists; in browse
        // mode CalculateFields cleared it, so values come from the calc buffer or the row holder.
        if (!FEditBuffer.empty()) return nz(FEditBuffer[size_t(slot)]);
        if (!data) return FCalcBuffer[size_t(slot)];
        return FCurrentPos < 0 ? Variant::Null() : InternalGetData(f);
    case dsFilter:
        return data ? InternalGetData(f) : Variant::Null();
    case dsOldValue:
        return data ? InternalGetOldValue(f) : Variant::Null();
    case dsNewValue:
        // dsNewValue returns an Empty Variant for non-data fields, not Null.
        return data ? InternalGetNewValue(f) : Variant();
    default:
        if (FCurrentPos < 0) return Variant::Null();
        // Checks the calc buffer's bounds, which is empty after DestroyDefaultFields.
        if (!data) return slot < int(FCalcBuffer.size()) ? FCalcBuffer[size_t(slot)] : Variant::Null();
        return InternalGetData(f);
    }
}

void TDataSet::SetFieldValue(TField* f, const Variant& v)
{
    const int slot = FieldSlot(f);
    const bool data = f->FFieldKind == fkData;
    // Inside OnCalcFields only non-data fields may be written; data fields raise.
    if (FState == dsCalcFields) {
        if (data) DatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(f->DisplayName()), this);
        Variant cv = f->ConvertValue(v);
        if (!FEditBuffer.empty()) FEditBuffer[size_t(slot)] = cv;
        else FCalcBuffer[size_t(slot)] = cv;
        return;
    }
    if (FState == dsNewValue) {
        InternalSetNewValue(f, f->ConvertValue(v));
        return;
    }
    if (FState != dsEdit && FState != dsInsert) RaiseNotEditing();
    if (f->FReadOnly && data)
        DatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(f->DisplayName()), this);
    Variant cv = f->ConvertValue(v);
    // The old value is restored if OnValidate throws; FModified, OnChange and the notification are
    // then skipped.
    Variant old = FEditBuffer[size_t(slot)];
    FEditBuffer[size_t(slot)] = cv;
    if (f->OnValidate) {
        try {
            f->OnValidate(f);
        } catch (...) {
            FEditBuffer[size_t(slot)] = old;
            throw;
        }
    }
    FModified = true;
    if (f->OnChange) f->OnChange(f);
    // Only data-field changes trigger recalculation, so writing calculated fields does not
    // recurse.
    if (FHasCalcFields && data) CalculateFields();
    DataEvent(deFieldChange, f);
}

void TDataSet::InternalSetNewValue(TField* field, const Variant&)
{
    DatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(field->DisplayName()), this);
}

void TDataSet::CalculateFields()
{
    // FInCalc stops re-entry while OnCalcFields or a lookup runs.
    if (!FHasCalcFields || FInCalc || FState == dsInactive) return;
    const bool editing = FState == dsEdit || FState == dsInsert;
    // In browse mode without a current row, every slot of the calc buffer is set to Null and no
    // handler runs.
    if (!editing && FCurrentPos < 0) {
        std::fill(FCalcBuffer.begin(), FCalcBuffer.end(), Variant::Null());
        return;
    }
    TDataSetState saved = FState;
    FInCalc = true;
    // Restores the saved state and clears FInCalc on every exit, including exceptions from Lookup
    // or OnCalcFields.
    struct Restore {
        TDataSet* ds; TDataSetState s;
        ~Restore() { ds->FState = s; ds->FInCalc = false; }
    } restore{this, saved};
    std::vector<Variant>& buf = editing ? FEditBuffer : FCalcBuffer;
    for (int i = 0; i < FFields.Count(); ++i) {
        TField* f = FFields[i];
        // Only calculated, internal-calc and lookup slots are reset; data and aggregate slots keep
        // their values.
        if (f->FFieldKind == fkCalculated || f->FFieldKind == fkInternalCalc || f->FFieldKind == fkLookup)
            buf[size_t(i)] = Variant::Null();
    }
    // Lookup fields read their key fields as they are now.
    for (int i = 0; i < FFields.Count(); ++i) {
        TField* f = FFields[i];
        if (f->FFieldKind != fkLookup || !f->FLookupDataSet || !f->FLookupDataSet->Active()) continue;
        TVariantArray keys;
        bool anyNull = false;
        // Key values are read while FState is still the saved state, so in edit mode they come
        // from the edit buffer.
        for (TField* k : GetFieldList(f->FKeyFields)) {
            keys.push_back(k->Value());
            anyNull = anyNull || keys.back().IsNullOrEmpty();
        }
        // A Null or Empty key, or an empty key list, leaves the lookup result Null.
        if (!anyNull && !keys.empty())
            buf[size_t(i)] = f->FLookupDataSet->Lookup(f->FLookupKeyFields, keys, f->FLookupResultField);
    }
    // dsCalcFields lets OnCalcFields write non-data fields; clearing the edit buffer in browse
    // mode makes writes go to FCalcBuffer.
    FState = dsCalcFields;
    if (!editing) FEditBuffer.clear();
    DoOnCalcFields();
}

// ---------------------------------------------------------------- open / close

void TDataSet::SetActive(bool v)
{
    if (v == Active()) return;
    if (v) {
        DoBeforeOpen();
        // dsOpening makes Active() true while InternalOpen and BindFields run.
        FState = dsOpening;
        try {
            InternalOpen();
            BindFields();
        } catch (...) {
            FState = dsInactive;
            try { InternalClose(); } catch (...) {}
            DestroyDefaultFields();
            throw;
        }
        FState = dsBrowse;
        FModified = false;
        FEditBuffer.clear();
        int n = InternalRecordCount();
        // Example: n = 0 gives position -1 with Bof and Eof both true; n = 3 gives position 0 with
        // Bof only.
        FCurrentPos = n > 0 ? 0 : -1;
        FBof = true;
        FEof = n == 0;
        if (FCurrentPos >= 0) InternalSetToRecord(FCurrentPos);
        CalculateFields();
        DataEvent(deUpdateState);
        DoAfterOpen();
        // AfterScroll fires only when the opened dataset has rows.
        if (!IsEmpty()) DoAfterScroll();
    } else {
        DoBeforeClose();
        // State becomes inactive before InternalClose, so Active() is false during the close.
        FState = dsInactive;
        FEditBuffer.clear();
        InternalClose();
        DestroyDefaultFields();
        FCurrentPos = -1;
        FBof = FEof = true;
        DataEvent(deUpdateState);
        DoAfterClose();
    }
}

// ---------------------------------------------------------------- navigation

bool TDataSet::IsEmpty() const
{
    if (!Active()) return true;
    // A pending insert counts as non-empty even when the row holder has no rows.
    if (FState == dsInsert) return false;
    return InternalRecordCount() == 0;
}

int TDataSet::RecordCount() const
{
    return Active() ? InternalRecordCount() : 0;
}

int TDataSet::RecNo() const
{
    if (!Active() || FCurrentPos < 0) return 0;
    return FCurrentPos + 1;
}

void TDataSet::SetRecNo(int value)
{
    CheckActive();
    int n = InternalRecordCount();
    // Out-of-range values are ignored without error.
    if (value < 1 || value > n) return;
    // Posts or cancels a pending edit before moving.
    CheckBrowseMode();
    ScrollTo(value - 1, true);
}

void TDataSet::ScrollTo(int pos, bool forceEvents)
{
    if (pos == FCurrentPos && !forceEvents) return;
    DoBeforeScroll();
    FCurrentPos = pos;
    if (pos >= 0) {
        InternalSetToRecord(pos);
        // Bof and Eof are cleared on landing on a row; MoveBy sets them again afterwards.
        FBof = FEof = false;
    }
    CalculateFields();
    DoAfterScroll();
    DataEvent(deDataSetScroll, nullptr);
}

void TDataSet::SetCurrentPosSilently(int pos)
{
    int n = InternalRecordCount();
    // Example: n = 5 and pos = 7 gives 4; n = 0 gives -1.
    if (n == 0) pos = -1;
    else pos = std::clamp(pos, 0, n - 1);
    FCurrentPos = pos;
    if (pos >= 0) InternalSetToRecord(pos);
    if (n == 0) FBof = FEof = true;
    else { FBof = FBof && pos == 0; FEof = FEof && pos == n - 1; }
    // Calculated fields are recomputed only in browse mode; editing keeps the edit buffer as it
    // is.
    if (FState == dsBrowse) CalculateFields();
}

void TDataSet::First()
{
    CheckActive();
    CheckBrowseMode();
    int n = InternalRecordCount();
    DoBeforeScroll();
    FCurrentPos = n > 0 ? 0 : -1;
    if (FCurrentPos >= 0) InternalSetToRecord(0);
    FBof = true;
    FEof = n == 0;
    CalculateFields();
    DoAfterScroll();
    // First and Last send deDataSetChange, not deDataSetScroll.
    DataEvent(deDataSetChange);
}

void TDataSet::Last()
{
    CheckActive();
    CheckBrowseMode();
    int n = InternalRecordCount();
    DoBeforeScroll();
    FCurrentPos = n - 1;
    if (FCurrentPos >= 0) InternalSetToRecord(FCurrentPos);
    FEof = true;
    FBof = n == 0;
    CalculateFields();
    DoAfterScroll();
    DataEvent(deDataSetChange);
}

int TDataSet::MoveBy(int distance)
{
    CheckActive();
    CheckBrowseMode();
    int n = InternalRecordCount();
    // An empty dataset sets both flags, returns 0 and fires no scroll events.
    if (n == 0) { FBof = FEof = true; return 0; }
    if (distance == 0) return 0;
    const int old = FCurrentPos;
    const int wanted = old + distance;
    // Example: 10 rows at position 8 with distance 5: wanted 13, target 9, Eof set, returns 1.
    const int target = std::clamp(wanted, 0, n - 1);
    if (target != old) ScrollTo(target);
    if (distance > 0) { FBof = false; FEof = wanted >= n; }
    else { FEof = false; FBof = wanted < 0; }
    return target - old;
}

void TDataSet::Next()
{
    MoveBy(1);
}

void TDataSet::Prior()
{
    MoveBy(-1);
}

// ---------------------------------------------------------------- editing

void TDataSet::CheckBrowseMode()
{
    CheckActive();
    // Links get deCheckBrowseMode before the dataset posts or cancels.
    DataEvent(deCheckBrowseMode);
    if (FState == dsEdit || FState == dsInsert) {
        // UpdateRecord lets links write pending values; if nothing set a field, the edit or insert
        // is cancelled instead of posted.
        UpdateRecord();
        if (FModified) Post();
        else Cancel();
    }
}

void TDataSet::UpdateRecord()
{
    // dsSetKey is accepted here, though Post and Cancel ignore it.
    if (FState != dsEdit && FState != dsInsert && FState != dsSetKey) RaiseNotEditing();
    DataEvent(deUpdateRecord);
}

void TDataSet::DoInsert(bool append)
{
    CheckActive();
    CheckBrowseMode();
    if (!CanModify()) DatabaseError(QStringLiteral("Cannot modify a read-only dataset"), this);
    DoBeforeInsert();
    DoBeforeScroll();
    FAppending = append;
    // An insert goes before the current row; an append uses -1.
    FInsertPos = append ? -1 : FCurrentPos;
    FEditBuffer.assign(size_t(FFields.Count()), Variant());
    // FModified is reset after OnNewRecord, so defaults set there do not count as a modification,
    // and CheckBrowseMode cancels such an untouched insert.
    FState = dsInsert;
    DataEvent(deUpdateState);
    try {
        DoOnNewRecord();
    } catch (...) {
        // If OnNewRecord throws, the insert is dropped and links see the return to browse.
        FEditBuffer.clear();
        FState = dsBrowse;
        DataEvent(deUpdateState);
        throw;
    }
    FModified = false;
    CalculateFields();
    DataEvent(deDataSetChange);
    DoAfterInsert();
    DoAfterScroll();
}

void TDataSet::Insert() { DoInsert(false); }
void TDataSet::Append() { DoInsert(true); }

void TDataSet::Edit()
{
    if (FState == dsEdit || FState == dsInsert) return;
    CheckActive();
    // With no rows or no current row, Edit becomes Append.
    if (InternalRecordCount() == 0 || FCurrentPos < 0) {
        Append();
        return;
    }
    CheckBrowseMode();
    if (!CanModify()) DatabaseError(QStringLiteral("Cannot modify a read-only dataset"), this);
    DoBeforeEdit();
    InternalEdit();
    std::vector<Variant> buf(size_t(FFields.Count()));
    for (int i = 0; i < FFields.Count(); ++i) {
        TField* f = FFields[i];
        // Snapshots the current row: data fields from the row holder, other fields from the calc
        // buffer.
        buf[size_t(i)] = f->FFieldKind == fkData ? InternalGetData(f) : FCalcBuffer[size_t(i)];
    }
    FEditBuffer = std::move(buf);
    FState = dsEdit;
    FModified = false;
    DataEvent(deUpdateState);
    DataEvent(deRecordChange);
    DoAfterEdit();
}

void TDataSet::Post()
{
    CheckActive();
    if (FState != dsEdit && FState != dsInsert) return;
    // Links write their pending values before BeforePost and validation.
    UpdateRecord();
    for (;;) {
        try {
            DoBeforePost();
            for (int i = 0; i < FFields.Count(); ++i) {
                TField* f = FFields[i];
                // The required check skips read-only fields; a Null or Empty value fails.
                if (f->FFieldKind == fkData && f->FRequired && !f->FReadOnly && FEditBuffer[size_t(i)].IsNullOrEmpty())
                    DatabaseError(QStringLiteral("Field '%1' must have a value").arg(f->DisplayName()), this);
            }
            const bool inserting = FState == dsInsert;
            std::vector<Variant> buf = FEditBuffer;
            InternalPost(buf, inserting, FAppending, FInsertPos);
            break;
        } catch (EDatabaseError& e) {
            // OnPostError may choose daRetry, which reruns BeforePost and the checks; daAbort
            // becomes EAbort; daFail or no handler rethrows.
            if (!OnPostError) throw;
            TDataAction action = daFail;
            OnPostError(this, e, action);
            if (action == daRetry) continue;
            if (action == daAbort) throw EAbort(QStringLiteral("Operation aborted"));
            throw;
        }
    }
    FEditBuffer.clear();
    FState = dsBrowse;
    FModified = false;
    DataEvent(deUpdateState);
    // CalculateFields runs after leaving edit mode, so results go to the calc buffer.
    CalculateFields();
    DataEvent(deDataSetChange);
    DoAfterPost();
}

void TDataSet::Cancel()
{
    if (FState != dsEdit && FState != dsInsert) return;
    DoBeforeCancel();
    FEditBuffer.clear();
    FState = dsBrowse;
    FModified = false;
    DataEvent(deUpdateState);
    // Re-clamps the position and refreshes calculated fields for the row now current.
    SetCurrentPosSilently(FCurrentPos);
    DataEvent(deDataSetChange);
    DoAfterCancel();
}

void TDataSet::Delete()
{
    CheckActive();
    // Deleting a pending insert just cancels it.
    if (FState == dsInsert) {
        Cancel();
        return;
    }
    if (InternalRecordCount() == 0)
        DatabaseError(QStringLiteral("Cannot perform this operation on an empty dataset"), this);
    if (!CanModify()) DatabaseError(QStringLiteral("Cannot modify a read-only dataset"), this);
    // Only notifies links; a pending edit is not posted, and its buffer is discarded after the
    // delete.
    DataEvent(deCheckBrowseMode);
    for (;;) {
        try {
            DoBeforeDelete();
            DoBeforeScroll();
            InternalDelete();
            break;
        } catch (EDatabaseError& e) {
            if (!OnDeleteError) throw;
            TDataAction action = daFail;
            OnDeleteError(this, e, action);
            if (action == daRetry) continue;
            if (action == daAbort) throw EAbort(QStringLiteral("Operation aborted"));
            throw;
        }
    }
    FEditBuffer.clear();
    if (FState != dsBrowse) {
        FState = dsBrowse;
        DataEvent(deUpdateState);
    }
    SetCurrentPosSilently(FCurrentPos);
    // Example: 3 rows at position 2; after the delete, the position clamps to 1, the new last row,
    // and Eof is cleared.
    if (InternalRecordCount() > 0 && FCurrentPos == InternalRecordCount() - 1) FEof = false;
    DataEvent(deDataSetChange);
    DoAfterDelete();
    DoAfterScroll();
}

void TDataSet::Refresh()
{
    CheckActive();
    CheckBrowseMode();
    DoBeforeRefresh();
    InternalRefresh();
    SetCurrentPosSilently(FCurrentPos);
    DataEvent(deDataSetChange);
    DoAfterRefresh();
}

void TDataSet::Resync()
{
    if (!Active()) return;
    SetCurrentPosSilently(FCurrentPos);
    DataEvent(deDataSetChange);
}

// ---------------------------------------------------------------- bookmarks

TBookmark TDataSet::GetBookmark() const
{
    // Without a current row, an empty bookmark is returned.
    if (!Active() || FCurrentPos < 0) return {};
    return InternalGetBookmark(FCurrentPos);
}

void TDataSet::GotoBookmark(const TBookmark& b)
{
    CheckActive();
    CheckBrowseMode();
    // An invalid bookmark or a row outside the current view raises.
    int pos = b.IsValid() ? InternalBookmarkPos(b) : -1;
    if (pos < 0) DatabaseError(QStringLiteral("Record not found"), this);
    FBof = FEof = false;
    // forceEvents makes scroll events fire even when the bookmarked row is already current.
    ScrollTo(pos, true);
}

int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) const
{
    int pa = a.IsValid() ? InternalBookmarkPos(a) : -1;
    int pb = b.IsValid() ? InternalBookmarkPos(b) : -1;
    // Example: a invalid and b valid gives -1; both invalid gives 0.
    if (!a.IsValid() || !b.IsValid()) return a.IsValid() ? 1 : b.IsValid() ? -1 : 0;
    return pa < pb ? -1 : pa > pb ? 1 : 0;
}

// ---------------------------------------------------------------- controls

void TDataSet::DisableControls()
{
    // Calls nest; only the matching last EnableControls resumes notifications.
    ++FDisableCount;
}

void TDataSet::EnableControls()
{
    // An unmatched EnableControls is ignored.
    if (FDisableCount == 0) return;
    if (--FDisableCount == 0) {
        DataEvent(deUpdateState);
        DataEvent(deDataSetChange);
    }
}

void TDataSet::DataEvent(TDataEvent event, TField* field)
{
    // Events sent while disabled are dropped, not queued.
    if (FDisableCount > 0) return;
    // Snapshot plus membership check: a source detached by an earlier handler is skipped.
    auto sources = FDataSources;
    for (TDataSource* s : sources)
        if (std::find(FDataSources.begin(), FDataSources.end(), s) != FDataSources.end()) s->DataEvent(event, field);
}

// ---------------------------------------------------------------- filter

void TDataSet::FilterPropertiesChanged()
{
    // While closed the new filter settings are only stored.
    if (!Active()) return;
    CheckBrowseMode();
    InternalFilterChanged();
    // Re-filtering always moves the cursor to the first row.
    First();
}

void TDataSet::SetFilter(const QString& v)
{
    if (v == FFilterText) return;
    QString old = FFilterText;
    FFilterText = v;
    if (FFiltered) {
        try {
            FilterPropertiesChanged();
        } catch (...) {
            // On failure the old text is restored and the view rebuilt with it before rethrowing.
            FFilterText = old;
            if (Active()) InternalFilterChanged();
            throw;
        }
    }
}

void TDataSet::SetFiltered(bool v)
{
    if (v == FFiltered) return;
    FFiltered = v;
    try {
        FilterPropertiesChanged();
    } catch (...) {
        // On failure the previous flag is restored and the view rebuilt before rethrowing.
        FFiltered = !v;
        if (Active()) InternalFilterChanged();
        throw;
    }
}

void TDataSet::SetFilterOptions(TFilterOptions v)
{
    if (v == FFilterOptions) return;
    FFilterOptions = v;
    // Unlike the filter text, options are not rolled back on failure.
    if (FFiltered) FilterPropertiesChanged();
}

void TDataSet::SetOnFilterRecord(TFilterRecordEvent e)
{
    FOnFilterRecord = std::move(e);
    if (FFiltered) FilterPropertiesChanged();
}

// ---------------------------------------------------------------- provider support defaults

int TDataSet::PSExecuteStatement(const QString&, TParams&)
{
    // The default raises for datasets that cannot execute statements.
    DatabaseError(QStringLiteral("Provider support not available"), this);
}

QString TDataSet::PSGetKeyFields()
{
    QStringList keys;
    for (const auto& f : FFields)
        if (f->FFieldKind == fkData && (f->ProviderFlags() & pfInKey)) keys << f->FieldName();
    return keys.join(QLatin1Char(';'));
}

EUpdateError TDataSet::PSGetUpdateException(const std::exception_ptr& e, const EUpdateError* prev)
{
    // The previous error's code is carried into wrapped errors.
    int prevCode = prev ? prev->ErrorCode() : 0;
    try {
        // A null exception_ptr falls through to "Unknown error".
        if (e) std::rethrow_exception(e);
    } catch (const EUpdateError& u) {
        return u;
    } catch (const Exception& x) {
        return EUpdateError(x.Message(), x.ClassName(), 0, prevCode, e);
    } catch (const std::exception& x) {
        return EUpdateError(QString::fromUtf8(x.what()), QStringLiteral("Exception"), 0, prevCode, e);
    } catch (...) {
    }
    return EUpdateError(QStringLiteral("Unknown error"), QStringLiteral("Exception"), 0, prevCode, e);
}
