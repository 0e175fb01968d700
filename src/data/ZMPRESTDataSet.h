#pragma once
// Datasets whose rows come from one open request of the SQL interface: TZMPRESTQuery (SQL text)
// and TZMPRESTStoredProc (a stored-procedure call), with the provider support through which a
// dataset provider reads them and executes its statements.
#include "data/RESTRows.h"
#include "data/RESTWire.h"
#include "data/ZMPDataTypes.h"
#include "data/ZMPRESTConnection.h"
#include "platform/db/DataSet.h"
#include <QBuffer>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

KV_EXCEPTION_CLASS(ERESTDataSetError, EDatabaseError)

class TZMPCustomRESTDataSet;

enum TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };

// The bytes of a blob or memo field as a stream. Reading modes start with the field's value
// (bytes as they are, 8-bit text for memo fields, UTF-16 for ftWideMemo); bmWrite starts empty.
// When a stream that was written or truncated is destroyed, its bytes become the field's value.
class TRESTBlobStream : public QBuffer {
public:
    TRESTBlobStream(TZMPCustomRESTDataSet* dataSet, TField* field, TBlobStreamMode mode);
    ~TRESTBlobStream() override;
    bool Modified() const { return FModified; }
    // Cuts the stream at the current position.
    void Truncate();

protected:
    qint64 writeData(const char* data, qint64 len) override;

private:
    TField* FField;
    TZMPCustomRESTDataSet* FDataSet;
    bool FModified = false;
};

class TZMPCustomRESTDataSet : public TDataSet, public TLifeTracked {
public:
    TZMPCustomRESTDataSet();
    ~TZMPCustomRESTDataSet() override;
    QString ClassName() const override { return QStringLiteral("TZMPCustomRESTDataSet"); }

    // The connection (not owned; forgotten when it is destroyed).
    TZMPCustomRESTConnection* Connection() const { return FConnection.Get(); }
    void SetConnection(TZMPCustomRESTConnection* value) { FConnection.Set(value); }
    TRestParameters& Parameters() { return FParameters; }
    const TRestParameters& Parameters() const { return FParameters; }
    // Copies the given parameters.
    void SetParameters(const TRestParameters& value) { FParameters.Assign(value); }
    // Names of the fields whose column is not nullable (filled at open).
    const QStringList& RequiredFields() const { return FRequiredFields; }
    bool IsRequiredField(const QString& fieldName) const;
    int CommandTimeout() const { return FCommandTimeout; }
    void SetCommandTimeout(int v) { FCommandTimeout = v; }
    const TRemoteFields& RemoteFields() const { return FRemoteFields; }
    // The rows of the last open (with their local changes) and the rows deleted since.
    const TRows& RemoteData() const { return FRemoteData; }
    TCommandType CommandType() const { return FCommandType; }
    const QString& CommandText() const { return FCommandText; }

    // The callback that tells the owner new output values have arrived in Parameters.
    void SetSetOutputParamsValueMethod(TSetOutputParamsValueMethod method) { FSetOutputParamsValueMethod = std::move(method); }
    void SetOutputParamsValue();

    bool Locate(const QString& keyFields, const TVariantArray& keyValues, TLocateOptions options = 0) override;
    Variant Lookup(const QString& keyFields, const TVariantArray& keyValues, const QString& resultField) override;
    bool BookmarkValid(const TBookmark& b) const override;
    // A stream over the field's value; writing modes need a writable field ("Field '%s' cannot
    // be modified") and the edit or insert state ("Dataset not in edit or insert mode").
    std::unique_ptr<TRESTBlobStream> CreateBlobStream(TField* field, TBlobStreamMode mode);
    using TDataSet::Locate;
    using TDataSet::Lookup;

    // Provider support.
    int PSExecuteStatement(const QString& sql, TParams& params) override;
    QString PSGetTableName() override;
    QString PSGetKeyFields() override;
    QString PSGetQuoteChar() override { return QString(); }
    void PSStartTransaction() override;
    void PSEndTransaction(bool commit) override;
    bool PSInTransaction() override;
    EUpdateError PSGetUpdateException(const std::exception_ptr& e, const EUpdateError* prev) override;
    bool PSIsSQLBased() override { return true; }
    bool PSIsSQLSupported() override { return true; }
    QString PSGetCommandText() override { return FCommandText; }
    void PSSetCommandText(const QString& text) override;
    TParams PSGetParams() override;
    void PSSetParams(const TParams& params) override;
    bool PSUpdateRecord(TUpdateKind, TDataSet*) override { return false; }

    // Replaces each "?" of the text in turn by ":P0", ":P1"... and names the parameters P0,
    // P1...; raises "GenerateParamName Error (Invalid parameters count)" when the counts differ.
    static QString GenerateParamNames(const QString& sql, TRestParameters& params);

protected:
    void SetCommandType(TCommandType t) { FCommandType = t; }
    void SetCommandTextInternal(const QString& t) { FCommandText = t; }

    void InternalOpen() override;
    void InternalClose() override;
    int InternalRecordCount() const override { return FRemoteData.Count(); }
    void InternalSetToRecord(int) override {}
    Variant InternalGetData(const TField* field) const override;
    void InternalPost(const std::vector<Variant>& buffer, bool inserting, bool append, int insertPos) override;
    void InternalDelete() override;
    TBookmark InternalGetBookmark(int pos) const override { return TBookmark{pos}; }
    int InternalBookmarkPos(const TBookmark& b) const override;
    void InternalFilterChanged() override;

private:
    // Field definitions from the columns; fills FDefColumns and the required fields.
    void BuildFieldDefs();
    // Row of the cursor position, nullptr when none.
    const TRowData* CurrentRow() const;
    bool MatchesRow(int row, const std::vector<TField*>& fields, const TVariantArray& values, TLocateOptions options) const;

    TRemoteFields FRemoteFields;
    TRows FRemoteData;
    bool FLoaded = false;
    std::vector<int> FDefColumns;   // column of each field definition
    QString FCommandText;
    TCommandType FCommandType = ctText;
    TRestParameters FParameters;
    TWeakRef<TZMPCustomRESTConnection> FConnection;
    QStringList FRequiredFields;
    int FCommandTimeout = DefaultCommandTimeout;
    TSetOutputParamsValueMethod FSetOutputParamsValueMethod;
};

class TZMPRESTQuery : public TZMPCustomRESTDataSet {
public:
    TZMPRESTQuery() { SetCommandType(ctText); }
    QString ClassName() const override { return QStringLiteral("TZMPRESTQuery"); }

    const QStringList& SQL() const { return FSQL; }
    // New lines close the dataset and become the command text (the lines joined by line
    // breaks); a text is kept as given.
    void SetSQL(const QStringList& lines);
    void SetSQL(const QString& text) { SetSQL(text.split(QLatin1Char('\n'))); }
    // The service's row count, or 1 while a transaction is open. ERESTDataSetError "No
    // connection" without connection.
    int ExecSQL();

private:
    QStringList FSQL;
};

class TZMPRESTStoredProc : public TZMPCustomRESTDataSet {
public:
    TZMPRESTStoredProc() { SetCommandType(ctStoredProcedure); }
    QString ClassName() const override { return QStringLiteral("TZMPRESTStoredProc"); }

    const QString& ProcedureName() const { return FProcedureName; }
    // The name becomes the command text; the parameters stay.
    void SetProcedureName(const QString& name);
    void ExecProc();

private:
    QString FProcedureName;
};
