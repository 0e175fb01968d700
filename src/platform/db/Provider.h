#pragma once
// The dataset provider: reads a source dataset into a client dataset, and resolves the client's
// change log back into INSERT, UPDATE and DELETE statements that the source executes through its
// provider-support operations (TDataSet::PS*).
//
// Statements (T the table, f the fields taken, k the key fields, "?" one parameter each):
//   insert into T (f1, f2) values (?, ?)
//   update T set f1 = ?, f2 = ? where k1 = ? and k2 is null
//   delete from T where k1 = ?
// An insert names the data fields that are writable, of a plain type and were assigned since the
// row was inserted; an update the same fields whose value changed; the key condition uses the
// old values of the key fields (pfInKey) in field order, "is null" for a Null old value, and
// leaves out key fields of 8192 bytes or more.
#include "ClientDataSet.h"
#include <QString>
#include <functional>
#include <vector>

enum TProviderOption : unsigned {
    poPropogateChanges = 1,    // values changed by BeforeUpdateRecord go back to the client row
    poUseQuoteChar = 2,        // names are quoted with the source's quote character
    poAllowMultiRecordUpdates = 4,
};
using TProviderOptions = unsigned;

enum TUpdateMode : uint8_t { upWhereAll, upWhereChanged, upWhereKeyOnly };

using TBeforeUpdateRecordEvent = std::function<void(TDataSetProvider* sender, TDataSet* sourceDS,
                                                    TClientDataSet* deltaDS, TUpdateKind updateKind, bool& applied)>;
using TAfterUpdateRecordEvent = std::function<void(TDataSetProvider* sender, TDataSet* sourceDS,
                                                   TClientDataSet* deltaDS, TUpdateKind updateKind)>;

// One statement the resolver made for a row.
struct TResolverStatement {
    QString SQL;
    TParams Params;
};

class TDataSetProvider {
public:
    TDataSetProvider() = default;
    virtual ~TDataSetProvider() = default;

    TDataSet* DataSet() const { return FDataSet; }
    void SetDataSet(TDataSet* v) { FDataSet = v; }
    TProviderOptions Options() const { return FOptions; }
    void SetOptions(TProviderOptions v) { FOptions = v; }
    TUpdateMode UpdateMode() const { return FUpdateMode; }
    void SetUpdateMode(TUpdateMode v) { FUpdateMode = v; }

    // Opens the source (when closed), copies its field definitions (with the key fields of
    // PSGetKeyFields marked InKey) and all its rows into target, and closes the source again
    // when it was closed. Target's fields are marked pfInKey accordingly.
    void GetData(TClientDataSet* target);

    struct TRowError {
        TBookmark Row;
        TUpdateKind UpdateKind = ukModify;
        EUpdateError Error{QString(), QString(), 0, 0};
    };
    struct TApplyResult {
        std::vector<TBookmark> AppliedRows;   // in change-log order
        std::vector<TRowError> Errors;
        bool OwnTransaction = false;          // the provider began (and ended) the transaction
        bool Committed = false;               // ... and committed it
        // Values BeforeUpdateRecord changed: row, column, value (with poPropogateChanges).
        struct TChangedValue { TBookmark Row; int Column; Variant Value; };
        std::vector<TChangedValue> ChangedValues;
    };
    // Resolves client's change log, in change-log order, with at most maxErrors failed rows
    // (the provider stops after one more). When the source has no transaction open, the provider
    // begins one and ends it: commit with at most maxErrors failures, else rollback. An
    // exception of the commit passes to the caller (nothing is reconciled then). Nothing is
    // merged here: reconciling is the client's (TClientDataSet::ApplyUpdates).
    TApplyResult ApplyUpdates(TClientDataSet* client, int maxErrors);

    // The statement for one change of client (exposed for tests and for subclasses).
    // Raises EDatabaseError "Unable to resolve records.  Table name not found." without a table
    // and "Unable to find record.  No key specified" when a modify or delete has no key.
    TResolverStatement GenerateStatement(TClientDataSet* client, const TRecordChange& change,
                                         const QString& tableName) const;

    TBeforeUpdateRecordEvent BeforeUpdateRecord;
    TAfterUpdateRecordEvent AfterUpdateRecord;

private:
    TDataSet* FDataSet = nullptr;
    TProviderOptions FOptions = 0;
    TUpdateMode FUpdateMode = upWhereKeyOnly;
};
