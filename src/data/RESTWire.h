#pragma once
// Requests and answers of the service's SQL interface: the JSON writer of the open and execute
// requests and the streaming readers of their answers.
#include "data/RESTRows.h"
#include "data/ZMPParameters.h"
#include "platform/db/DB.h"
#include <QByteArray>
#include <QString>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <vector>

enum TCommandType : uint8_t { ctText, ctStoredProcedure };

using TRestJsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

constexpr int DefaultCommandTimeout = 30;

// Field type of a column code (ftUnknown: the column gives no field). Code 15 gives ftFMTBcd
// when the scale is above 4 or the precision 20 or more, else ftBCD.
TFieldType RemoteTypeToFieldType(int code, int precision, int scale, bool isLong);
// Code sent as "type" for a parameter of that field type (0 for a type the service does not know).
int FieldTypeToRemoteType(TFieldType t);

// Every ":name" of a parameter (without regard to case) becomes "@name" as the parameter spells
// it, inside string literals too. A colon and name for which no parameter exists stays.
QString RewriteParameterNames(const QString& sql, const TRestParameters& params);

// The time-out to send: the command's when it is not 30, else the connection's when it is not
// 30, else none (-1).
int CommandTimeoutToSend(int commandTimeout, int connectionTimeout);

// Writes the key "parameters" and its array into the object being written; with "@" before each
// name for SQL text. Raises EConvertError for a value that cannot be written (a GUID that is not
// a braced GUID, a number that is not finite, a text that is not a number for a numeric type).
void WriteRestParameters(TRestJsonWriter& writer, const TRestParameters& params, bool isSqlText);

// The body of "/v1/sql/openquery" (SQL text, rewritten) or "/v1/sql/openstoredproc".
QByteArray WriteOpenRequest(TCommandType commandType, const QString& commandText, const TRestParameters& params,
                            int commandTimeout, int connectionTimeout);

// One command of an execute batch.
struct TRestCommandRequest {
    TCommandType CommandType = ctText;
    QString CommandText;
    const TRestParameters* Parameters = nullptr;
    int CommandTimeout = DefaultCommandTimeout;
};
// The body of "/v1/sql/executecommands": one object per command, in order.
QByteArray WriteExecuteRequest(const std::vector<TRestCommandRequest>& commands, int connectionTimeout);

// Reads an open answer: "cols" into fields, "rows" into rows, "outParams" into params (names
// without their "@" for SQL text). All or nothing: on any error (EJSONReaderError for text that
// is not JSON or is cut short, EArgumentError for a row longer than the columns, EConvertError
// for a value that does not fit its column) nothing of the answer is stored.
void ReadOpenAnswer(const QByteArray& answer, TRemoteFields& fields, TRows& rows, TRestParameters& params,
                    bool isSqlText);

// One command of an execute answer: where its output values go.
struct TRestCommandAnswer {
    TRestParameters* Parameters = nullptr;
    bool IsSqlText = true;
};
// Reads an execute answer: the i-th result's "outParams" go into the i-th command's
// parameters. Returns the "rowCount" of the last result that has one, -1 when none has;
// resultCount (when given) receives the number of result objects. All or nothing, as
// ReadOpenAnswer.
int ReadExecuteAnswer(const QByteArray& answer, const std::vector<TRestCommandAnswer>& commands,
                      int* resultCount = nullptr);

// Raises EZMPSqlError when the body of a 409 answer holds an object with a non-zero "number";
// returns normally otherwise (also for a body that is not JSON).
void RaiseSqlErrorFromBody(const QString& body);
