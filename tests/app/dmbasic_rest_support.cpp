/*
 * Answers the data layer's requests from in-memory tables and records every one of them. Post
 * appends each request to Requests, then picks an answer by URL suffix: a table lookup for open
 * queries, the OnStoredProc or OnExecute callbacks, or a default execute answer. Tables are kept
 * as (key, table) pairs in insertion order and are matched against the query text by whole word. A
 * refusal set by RefuseNextExecute is used up by the next execute and raised as HTTP 409.
 * InstallFakeService hands a new service to the connection manager's session connection, and
 * RemoveFakeService frees the manager again.
 */
#include "dmbasic_rest_support.h"

#include "data/ConnectionManager.h"
#include "data/ZMPRESTConnection.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace {

// The key as a whole name in the text (V_LOOKUP_X does not match V_LOOKUP_X_Y).
bool NamesTable(const QString& sql, const QString& key)
{
    // The key is escaped so characters such as '.' match literally, and \b on both sides needs a
    // word boundary. Because '_' is a word character, key T_X matches "FROM T_X WHERE" but not
    // "FROM T_X_Y". Case is ignored, so "t_x" matches too.
    const QRegularExpression re(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(key)),
                                QRegularExpression::CaseInsensitiveOption);
    return re.match(sql).hasMatch();
}

} // namespace

// Builds the open answer: one descriptor per column, the rows unchanged in column order, and an
// empty outParams array. Size is 255 for NVarChar, 16 for Guid and 0 otherwise; precision and
// scale are always 0 and isLong is always false.
QByteArray TFakeTable::Answer() const
{
    QJsonArray cols;
    for (const TFakeColumn& c : Columns) {
        QJsonObject o;
        o.insert("name", c.Name);
        o.insert("type", c.Type);
        o.insert("nullable", c.Nullable);
        o.insert("size", c.Type == wire::NVarChar ? 255 : (c.Type == wire::Guid ? 16 : 0));
        o.insert("numPrecision", 0);
        o.insert("numScale", 0);
        o.insert("isLong", false);
        o.insert("isKey", c.IsKey);
        cols.append(o);
    }
    QJsonArray rows;
    for (const QJsonArray& r : Rows)
        rows.append(r);
    QJsonObject answer;
    answer.insert("cols", cols);
    answer.insert("rows", rows);
    answer.insert("outParams", QJsonArray());
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

// An execute batch is a JSON array and is returned as one; anything else is returned as an object.
// A body that does not parse gives an empty object, so the readers below get empty values instead
// of failing.
QJsonValue TFakeRequest::Json() const
{
    const QJsonDocument d = QJsonDocument::fromJson(Body);
    if (d.isArray())
        return d.array();
    return d.object();
}

// An open query carries its text in sqlQuery and a stored procedure open carries it in
// procedureName; sqlQuery wins when both are present.
QString TFakeRequest::CommandText() const
{
    const QJsonObject o = Json().toObject();
    // Without the line break the query's lines end with.
    return (o.contains("sqlQuery") ? o.value("sqlQuery").toString() : o.value("procedureName").toString()).trimmed();
}

// Returns the first parameter whose name matches ignoring case, so "@nr" finds "@NR". A missing
// name gives Undefined rather than Null, which keeps it apart from a parameter sent as null.
QJsonValue TFakeRequest::Parameter(const QString& name) const
{
    for (const QJsonValue& p : Json().toObject().value("parameters").toArray())
        if (p.toObject().value("name").toString().compare(name, Qt::CaseInsensitive) == 0)
            return p.toObject().value("value");
    return QJsonValue(QJsonValue::Undefined);
}

// Each element of the batch array adds its commandText, in batch order; an open request, being an
// object, yields an empty list.
QStringList TFakeRequest::Commands() const
{
    QStringList out;
    for (const QJsonValue& c : Json().toArray())
        out << c.toObject().value("commandText").toString();
    return out;
}

// Every GET is recorded with an empty body and refused with 404.
QByteArray TFakeRESTService::Get(const QString& url)
{
    Requests.push_back(TFakeRequest{url, QByteArray()});
    throw EHTTResponseError(404, QStringLiteral("Not Found"), QString());
}

// The request is recorded before dispatch, so refused and failing requests still appear in
// Requests and in the counters.
QByteArray TFakeRESTService::Post(const QString& url, const QByteArray& request)
{
    Requests.push_back(TFakeRequest{url, request});
    const TFakeRequest& r = Requests.back();
    if (r.IsOpenQuery()) {
        const QString sql = r.CommandText();
        // Keys are tried in insertion order and the first whole-word match answers. With keys T_A
        // and T_A_B, a query on T_A_B skips T_A.
        for (const auto& [key, table] : FTables)
            if (NamesTable(sql, key))
                return table.Answer();
        throw EHTTResponseError(500, QStringLiteral("Internal Server Error"), QStringLiteral("no table for ") + sql);
    }
    if (r.IsOpenStoredProc()) {
        if (OnStoredProc)
            return OnStoredProc(r);
        throw EHTTResponseError(500, QStringLiteral("Internal Server Error"), QStringLiteral("no procedure"));
    }
    if (r.IsExecute()) {
        // The refusal is used up before OnExecute is consulted: the number goes back to 0 before
        // the throw, so only one batch is refused. A number of 0 means no refusal, so
        // RefuseNextExecute(0, ...) has no effect.
        if (FRefuseNumber != 0) {
            QJsonObject body;
            body.insert("number", FRefuseNumber);
            body.insert("message", FRefuseMessage);
            FRefuseNumber = 0;
            throw EHTTResponseError(409, QStringLiteral("Conflict"),
                                    QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)));
        }
        if (OnExecute)
            return OnExecute(r);
        // The default answer gives one result per command in the batch; a batch of 2 commands gets
        // two results with rowCount 1.
        return ExecuteAnswer(int(r.Json().toArray().size()));
    }
    throw EHTTResponseError(404, QStringLiteral("Not Found"), QString());
}

// An existing key gets its table replaced in place and keeps its place in the match order; a new
// key is appended and is tried after all earlier ones.
void TFakeRESTService::SetTable(const QString& sqlContains, const TFakeTable& table)
{
    for (auto& [key, t] : FTables)
        if (key == sqlContains) {
            t = table;
            return;
        }
    FTables.emplace_back(sqlContains, table);
}

// An unknown key gets an empty table. The returned reference points into FTables, so hold it only
// until the next call that adds a key, because appending may reallocate the vector.
TFakeTable& TFakeRESTService::Table(const QString& sqlContains)
{
    for (auto& [key, t] : FTables)
        if (key == sqlContains)
            return t;
    FTables.emplace_back(sqlContains, TFakeTable());
    return FTables.back().second;
}

void TFakeRESTService::RefuseNextExecute(int number, const QString& message)
{
    FRefuseNumber = number;
    FRefuseMessage = message;
}

// Counts opens of either kind whose command text names the key as a whole word; for a stored
// procedure open the procedure name is matched. Executes are not counted.
int TFakeRESTService::CountOpens(const QString& sqlContains) const
{
    int n = 0;
    for (const TFakeRequest& r : Requests)
        if ((r.IsOpenQuery() || r.IsOpenStoredProc()) && NamesTable(r.CommandText(), sqlContains))
            ++n;
    return n;
}

int TFakeRESTService::CountExecutes() const
{
    int n = 0;
    for (const TFakeRequest& r : Requests)
        if (r.IsExecute())
            ++n;
    return n;
}

// outParamsOfLast goes only on the last result, and only when it is non-empty; commandCount 0
// gives {"results":[]}.
QByteArray ExecuteAnswer(int commandCount, const QJsonArray& outParamsOfLast)
{
    QJsonArray results;
    for (int i = 0; i < commandCount; ++i) {
        QJsonObject o;
        o.insert("rowCount", 1);
        if (i == commandCount - 1 && !outParamsOfLast.isEmpty())
            o.insert("outParams", outParamsOfLast);
        results.append(o);
    }
    QJsonObject answer;
    answer.insert("results", results);
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

// A transaction left open on the shared session connection is rolled back before the service is
// attached, so each test starts outside a transaction.
std::shared_ptr<TFakeRESTService> InstallFakeService()
{
    auto service = std::make_shared<TFakeRESTService>();
    TZMPUniConnection* c = ConnectionManager()->ADOConnection();
    if (c->InTransaction())
        c->RollbackTrans();
    c->SetURL(QStringLiteral("http://127.0.0.1:1"));
    c->SetRESTConnection(service);
    return service;
}

TZMPUniConnection* SessionConnection() { return ConnectionManager()->ADOConnection(); }

void RemoveFakeService() { FreeConnectionManager(); }

// n fills the first GUID group as eight zero-padded decimal digits: Key(1) gives
// {00000001-0000-0000-0000-000000000000} and Key(10) gives {00000010-...}.
QString Key(int n)
{
    return QStringLiteral("{%1-0000-0000-0000-000000000000}").arg(n, 8, 10, QChar('0'));
}
