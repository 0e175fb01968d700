/*
 * Reads a source dataset into a client dataset and writes the client's change log back through the
 * source. GetData copies field definitions and rows. It reads the store's values directly when the
 * source is a client dataset with a store, and otherwise walks the source with First/Next.
 * ApplyUpdates handles the changes in order: it may build a one-row TDeltaDataSet for the
 * handlers, lets BeforeUpdateRecord and then the source's PSUpdateRecord apply the row, and
 * otherwise executes the statement from GenerateStatement. Failed rows are collected as errors
 * until their count passes maxErrors, while EResolverSetupError aborts the batch and rolls back
 * any transaction the provider began.
 */
#include "Provider.h"
#include "DataStore.h"

namespace {

// A setting of the provider or its source that makes every statement impossible: the batch
// fails as a whole instead of leaving rows quietly pending.
KV_EXCEPTION_CLASS(EResolverSetupError, EDatabaseError)

// The delta handed to BeforeUpdateRecord and AfterUpdateRecord: one row showing the row's
// values, with each field's old value and changed value (Empty when unchanged).
class TDeltaDataSet : public TClientDataSet {
public:
    // Kind drives UpdateStatus. Old and New hold the change record's values indexed by FieldNo() -
    // 1, and Changed marks which New entries a handler assigned through a field.
    TUpdateKind Kind = ukModify;
    std::vector<Variant> Old, New;
    std::vector<bool> Changed;
    QString ClassName() const override { return QStringLiteral("TDeltaDataSet"); }
    TUpdateStatus UpdateStatus() const override
    {
        return Kind == ukInsert ? usInserted : Kind == ukDelete ? usDeleted : usModified;
    }

protected:
    // An Empty old value reads as Null, as does a field outside the column range.
    Variant InternalGetOldValue(const TField* f) const override
    {
        int c = f->FieldNo() - 1;
        if (c < 0 || c >= int(Old.size())) return Variant::Null();
        return Old[size_t(c)].IsEmpty() ? Variant::Null() : Old[size_t(c)];
    }
    // Empty means unchanged and is passed through as Empty, not Null; a field outside the range
    // also reads Empty.
    Variant InternalGetNewValue(const TField* f) const override
    {
        int c = f->FieldNo() - 1;
        return c < 0 || c >= int(New.size()) ? Variant() : New[size_t(c)];
    }
    // Marking Changed lets ApplyUpdates copy the assignment back into the change; a field outside
    // the range is ignored.
    void InternalSetNewValue(TField* f, const Variant& v) override
    {
        int c = f->FieldNo() - 1;
        if (c < 0 || c >= int(New.size())) return;
        New[size_t(c)] = v;
        Changed[size_t(c)] = true;
    }
};

// The single row shows each field's current value: the new value where one was set, else the old
// one. For example old (1, 'a') with new (Empty, 'b') loads the row (1, 'b'). The loop runs over
// the client's field definitions, so NewValues and OldValues need at least that many entries.
std::unique_ptr<TDeltaDataSet> MakeDelta(TClientDataSet* client, const TRecordChange& ch, TUpdateKind kind)
{
    auto d = std::make_unique<TDeltaDataSet>();
    d->SetName(client->Name());
    d->Kind = kind;
    d->Old = ch.OldValues;
    d->New = ch.NewValues;
    d->Changed.assign(ch.NewValues.size(), false);
    std::vector<TFieldDef> defs = client->FieldDefs().Items();
    std::vector<Variant> row(defs.size());
    for (size_t i = 0; i < defs.size(); ++i) row[i] = ch.NewValues[i].IsEmpty() ? ch.OldValues[i] : ch.NewValues[i];
    d->LoadData(defs, 1, [&row](int, int c) { return row[size_t(c)]; });
    return d;
}

// Fields of these types are never written by a generated insert or update.
bool IsPlainType(TFieldType t)
{
    switch (t) {
    case ftADT: case ftArray: case ftReference: case ftDataSet: case ftAutoInc: case ftCursor: case ftInterface:
    case ftIDispatch: case ftObject:
        return false;
    default:
        return true;
    }
}

// Bytes a key value of the field can take; blobs count as unbounded.
int KeyByteSize(const TField* f)
{
    // 1 << 30 keeps blobs above the 8192-byte limit, so GenerateStatement never puts them in a key
    // condition.
    if (f->IsBlob()) return 1 << 30;
    switch (f->DataType()) {
    // Wide characters count two bytes each, so a 4096-character wide string reaches 8192 and drops
    // out of the key.
    case ftWideString: case ftFixedWideChar: return f->Size() * 2;
    case ftString: case ftFixedChar: case ftBytes: case ftVarBytes: return f->Size();
    // Any other type counts as 16 bytes, well under the key limit.
    default: return 16;
    }
}

TParam MakeParam(const TField* f, const Variant& v)
{
    TParam p;
    p.DataType = f->DataType();
    p.Size = f->Size();
    p.Precision = f->Precision();
    p.ParamType = ptInput;
    // An Empty value becomes Null, so a parameter never carries Empty.
    p.Value = v.IsEmpty() ? Variant::Null() : v;
    return p;
}

} // namespace

void TDataSetProvider::GetData(TClientDataSet* target)
{
    TDataSet* src = FDataSet;
    if (!src) DatabaseError(QStringLiteral("Missing data provider or data packet"), target);
    // The source's open state is restored on both the normal and the exception path.
    const bool wasActive = src->Active();
    if (!wasActive) src->Open();
    try {
        // Key names are split on ';' and compared after trimming and without regard to case, so
        // "ID; Name" marks both id and NAME.
        const QStringList keys = src->PSGetKeyFields().split(QLatin1Char(';'), Qt::SkipEmptyParts);
        std::vector<TFieldDef> defs;
        std::vector<TField*> fields;
        for (const auto& f : src->Fields()) {
            // Fields of any kind other than fkData are left out, so defs and fields stay parallel.
            if (f->FieldKind() != fkData) continue;
            TFieldDef d(f->FieldName(), f->DataType(), f->Size(), f->Required());
            d.Precision = f->Precision();
            d.ReadOnly = f->ReadOnly();
            for (const QString& k : keys)
                if (k.trimmed().compare(f->FieldName(), Qt::CaseInsensitive) == 0) d.InKey = true;
            defs.push_back(d);
            fields.push_back(f.get());
        }
        // A client dataset with a store is read by row index without moving its cursor; cols maps
        // each copied definition to its source column.
        auto* cds = dynamic_cast<TClientDataSet*>(src);
        if (cds && cds->Store()) {
            std::vector<int> cols;
            for (TField* f : fields) cols.push_back(f->FieldNo() - 1);
            target->LoadData(defs, cds->RecordCount(), [cds, &cols](int r, int c) { return cds->ValueAt(r, cols[size_t(c)]); });
        } else {
            std::vector<std::vector<Variant>> rows;
            // Controls stay disabled while the cursor walks every row and are re-enabled before
            // any exception propagates; the cursor is left at the end.
            src->DisableControls();
            try {
                src->First();
                while (!src->Eof()) {
                    std::vector<Variant> row;
                    row.reserve(fields.size());
                    for (TField* f : fields) row.push_back(f->Value());
                    rows.push_back(std::move(row));
                    src->Next();
                }
            } catch (...) {
                src->EnableControls();
                throw;
            }
            src->EnableControls();
            target->LoadData(defs, std::move(rows));
        }
    } catch (...) {
        if (!wasActive) src->Close();
        throw;
    }
    if (!wasActive) src->Close();
}

TResolverStatement TDataSetProvider::GenerateStatement(TClientDataSet* client, const TRecordChange& change,
                                                       const QString& tableName) const
{
    if (tableName.trimmed().isEmpty())
        throw EResolverSetupError(QStringLiteral("Unable to resolve records.  Table name not found."));
    QString q;
    // An empty quote leaves names bare, which is the case without poUseQuoteChar.
    if ((FOptions & poUseQuoteChar) && FDataSet) q = FDataSet->PSGetQuoteChar();
    auto name = [&q](const QString& n) { return q + n + q; };
    const QString table = name(tableName.trimmed());

    // Only data fields with a slot in the change are kept, so FieldNo() - 1 is a valid index into
    // NewValues and OldValues below.
    std::vector<TField*> dataFields;
    for (const auto& f : client->Fields())
        if (f->FieldKind() == fkData && f->FieldNo() > 0 && f->FieldNo() <= int(change.NewValues.size())) dataFields.push_back(f.get());
    auto taken = [](const TField* f) { return !f->ReadOnly() && IsPlainType(f->DataType()) && (f->ProviderFlags() & pfInUpdate); };

    TResolverStatement st;
    // Parameters are appended as the condition is built, so for an update they follow the SET
    // parameters, matching the order of "?" in the text.
    auto keyCondition = [&]() {
        QStringList parts;
        for (TField* f : dataFields) {
            if (!(f->ProviderFlags() & pfInKey)) continue;
            // Skipped key fields can leave no part at all, which then fails like a change with no
            // key.
            if (KeyByteSize(f) >= 8192) continue;
            const Variant& old = change.OldValues[size_t(f->FieldNo() - 1)];
            // An Empty or Null old value gives "is null" with no parameter, because "= NULL"
            // matches no row in SQL.
            if (old.IsNullOrEmpty()) {
                parts << name(f->FieldName()) + QStringLiteral(" is null");
            } else {
                parts << name(f->FieldName()) + QStringLiteral(" = ?");
                st.Params.Add(MakeParam(f, old));
            }
        }
        if (parts.isEmpty()) throw EResolverSetupError(QStringLiteral("Unable to find record.  No key specified"));
        return parts.join(QStringLiteral(" and "));
    };

    if (change.Status == usInserted) {
        QStringList names, marks;
        for (TField* f : dataFields) {
            const Variant& v = change.NewValues[size_t(f->FieldNo() - 1)];
            if (!taken(f) || v.IsEmpty()) continue;
            names << name(f->FieldName());
            marks << QStringLiteral("?");
            st.Params.Add(MakeParam(f, v));
        }
        // With no field to write, the row is inserted with the table's default values.
        if (names.isEmpty()) st.SQL = QStringLiteral("insert into %1 default values").arg(table);
        else st.SQL = QStringLiteral("insert into %1 (%2) values (%3)").arg(table, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    } else if (change.Status == usModified) {
        QStringList sets;
        for (TField* f : dataFields) {
            const Variant& v = change.NewValues[size_t(f->FieldNo() - 1)];
            if (!taken(f) || v.IsEmpty()) continue;
            sets << name(f->FieldName()) + QStringLiteral(" = ?");
            st.Params.Add(MakeParam(f, v));
        }
        // An empty SQL tells ApplyUpdates to execute nothing for the row.
        if (sets.isEmpty()) return st;   // nothing that can be written changed
        st.SQL = QStringLiteral("update %1 set %2 where ").arg(table, sets.join(QStringLiteral(", ")));
        st.SQL += keyCondition();
    } else if (change.Status == usDeleted) {
        st.SQL = QStringLiteral("delete from %1 where ").arg(table);
        st.SQL += keyCondition();
    }
    return st;
}

TDataSetProvider::TApplyResult TDataSetProvider::ApplyUpdates(TClientDataSet* client, int maxErrors)
{
    TApplyResult res;
    TDataSet* src = FDataSet;
    if (!src) DatabaseError(QStringLiteral("Missing data provider or data packet"), client);
    std::vector<TRecordChange> changes = client->GetChanges();
    // An empty change log returns at once without touching any transaction.
    if (changes.empty()) return res;
    const QString table = src->PSGetTableName();
    // A transaction already open belongs to someone else and is never ended here.
    const bool own = !src->PSInTransaction();
    if (own) {
        src->PSStartTransaction();
        res.OwnTransaction = true;
    }
    try {
        for (TRecordChange& ch : changes) {
            // Any status other than inserted or deleted is applied as a modify.
            const TUpdateKind kind = ch.Status == usInserted ? ukInsert : ch.Status == usDeleted ? ukDelete : ukModify;
            std::unique_ptr<TDeltaDataSet> delta;
            bool applied = false;
            // The delta is built only when a handler is set; otherwise PSUpdateRecord receives
            // null.
            if (BeforeUpdateRecord || AfterUpdateRecord) delta = MakeDelta(client, ch, kind);
            if (BeforeUpdateRecord) {
                // An exception of the handler aborts the whole batch.
                BeforeUpdateRecord(this, src, delta.get(), kind, applied);
                // Values the handler assigned replace the change's new values before the statement
                // is generated, so they are written too.
                for (size_t c = 0; c < delta->Changed.size(); ++c) {
                    if (!delta->Changed[c]) continue;
                    ch.NewValues[c] = delta->New[c];
                    if (FOptions & poPropogateChanges) res.ChangedValues.push_back({ch.Row, int(c), delta->New[c]});
                }
            }
            try {
                // A handler that set applied skips both the source's own update and the generated
                // statement.
                if (!applied) applied = src->PSUpdateRecord(kind, delta.get());
                if (!applied) {
                    TResolverStatement st = GenerateStatement(client, ch, table);
                    if (!st.SQL.isEmpty()) src->PSExecuteStatement(st.SQL, st.Params);
                }
            } catch (const EResolverSetupError&) {
                throw;
            } catch (...) {
                const EUpdateError* prev = res.Errors.empty() ? nullptr : &res.Errors.back().Error;
                EUpdateError ue = src->PSGetUpdateException(std::current_exception(), prev);
                res.Errors.push_back(TRowError{ch.Row, kind, ue});
                // With maxErrors 0 the first failure stops the loop, with 2 the third does. A
                // failed row gets no AppliedRows entry and no AfterUpdateRecord call.
                if (int(res.Errors.size()) > maxErrors) break;
                continue;
            }
            res.AppliedRows.push_back(ch.Row);
            if (AfterUpdateRecord) AfterUpdateRecord(this, src, delta.get(), kind);
        }
    } catch (...) {
        // Any exception, a handler's included, rolls back a transaction the provider began; a
        // rollback failure is swallowed so the first exception propagates.
        if (own) {
            try { src->PSEndTransaction(false); } catch (...) {}
        }
        throw;
    }
    if (own) {
        // The commit uses the loop's threshold: with maxErrors 2, two failures still commit the
        // rows that applied, while three roll everything back.
        if (int(res.Errors.size()) <= maxErrors) {
            src->PSEndTransaction(true);   // an error of the commit passes to the caller
            res.Committed = true;
        } else {
            src->PSEndTransaction(false);
        }
    }
    return res;
}
