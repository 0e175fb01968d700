#pragma once
// A stand-in for the service behind the data connection: records every request the data layer
// posts and answers it in the wire format of the SQL interface, from small in-memory tables.
#include "data/RESTHttpTypes.h"
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <functional>
#include <ostream>
#include <map>
#include <memory>
#include <vector>

class TZMPUniConnection;

// Column type codes of the wire protocol used by the fixtures.
namespace wire {
constexpr int NVarChar = 2;
constexpr int Bit = 8;
constexpr int Int = 11;
constexpr int Float = 13;
constexpr int Date = 21;
constexpr int DateTime = 19;
constexpr int Guid = 25;
}

struct TFakeColumn {
    QString Name;
    int Type = wire::NVarChar;
    bool IsKey = false;
    bool Nullable = true;
};

// The rows an open request returns: columns and rows of JSON values in column order.
struct TFakeTable {
    std::vector<TFakeColumn> Columns;
    std::vector<QJsonArray> Rows;
    QByteArray Answer() const;
};

struct TFakeRequest {
    QString Url;
    QByteArray Body;
    // The request as JSON (an object for opens, an array for executes).
    QJsonValue Json() const;
    bool IsOpenQuery() const { return Url.endsWith(QStringLiteral("/v1/sql/openquery")); }
    bool IsOpenStoredProc() const { return Url.endsWith(QStringLiteral("/v1/sql/openstoredproc")); }
    bool IsExecute() const { return Url.endsWith(QStringLiteral("/v1/sql/executecommands")); }
    // "sqlQuery" or "procedureName" of an open, trimmed.
    QString CommandText() const;
    // Value of a parameter of an open, by name as sent ("@NR", "@EmsNr").
    QJsonValue Parameter(const QString& name) const;
    // Texts of the commands of an execute batch.
    QStringList Commands() const;
};

class TFakeRESTService : public IRESTConnection {
public:
    QByteArray Get(const QString& url) override;
    QByteArray Post(const QString& url, const QByteArray& request) override;

    // Answers an open query whose text contains the key (first match in insertion order).
    void SetTable(const QString& sqlContains, const TFakeTable& table);
    TFakeTable& Table(const QString& sqlContains);
    // Answers an open of the named stored procedure.
    std::function<QByteArray(const TFakeRequest&)> OnStoredProc;
    // Answers an execute batch; by default every command answers rowCount 1 and, for a
    // procedure call, no output values.
    std::function<QByteArray(const TFakeRequest&)> OnExecute;
    // The next execute batch is refused with HTTP 409 and this service error number.
    void RefuseNextExecute(int number, const QString& message);

    std::vector<TFakeRequest> Requests;
    int CountOpens(const QString& sqlContains) const;
    int CountExecutes() const;
    void ClearRequests() { Requests.clear(); }

private:
    std::vector<std::pair<QString, TFakeTable>> FTables;
    int FRefuseNumber = 0;
    QString FRefuseMessage;
};

// The session connection wired to a fresh fake service (the connection manager's own).
std::shared_ptr<TFakeRESTService> InstallFakeService();
TZMPUniConnection* SessionConnection();
// Frees the session again, so that later tests of the program start from a real one.
void RemoveFakeService();

// {"results":[{"rowCount":1,"outParams":[...]}]} with one result per command.
QByteArray ExecuteAnswer(int commandCount, const QJsonArray& outParamsOfLast = QJsonArray());

// A braced upper-case GUID built from a small number, for readable fixtures.
QString Key(int n);

// Readable QString values in test failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
