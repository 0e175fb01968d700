#pragma once
// What an HTTP answer other than success turns into, the transport interface of the data
// layer, and the expiry of an access token.
#include "platform/core/DateTime.h"
#include "platform/core/Exception.h"
#include <QByteArray>
#include <QString>

// An HTTP answer whose status the client does not accept. Message: "<code> : <status text>".
class EHTTResponseError : public Exception {
public:
    EHTTResponseError(int statusCode, const QString& statusText, const QString& body);
    QString ClassName() const override { return QStringLiteral("EHTTResponseError"); }

    // The status code and reason phrase of an answer, with its body text as received.
    static EHTTResponseError CreateFromHTTPResp(int statusCode, const QString& statusText, const QString& body)
    {
        return EHTTResponseError(statusCode, statusText, body);
    }

    int StatusCode() const { return FStatusCode; }
    const QString& StatusText() const { return FStatusText; }
    const QString& Body() const { return FBody; }

private:
    int FStatusCode;
    QString FStatusText;
    QString FBody;
};

// A text given to the data layer as JSON that is not JSON (or is cut short).
KV_EXCEPTION_CLASS(EJSONReaderError, Exception)

// A server failure (HTTP 500) whose JSON body carried a "message"; that text is the message.
KV_EXCEPTION_CLASS(ERESTUnespectedError, Exception)

// The transport as the data layer sees it. Post returns only for an answer of status 200 and
// raises EHTTResponseError (status code, status text, body) for any other status.
// Requests and answers are UTF-8 JSON texts.
class IRESTConnection {
public:
    virtual ~IRESTConnection() = default;
    virtual QByteArray Get(const QString& url) = 0;
    virtual QByteArray Post(const QString& url, const QByteArray& request) = 0;
};

// The text between the first and the second "." of a token; empty with fewer than two dots.
QString GetTokenPayload(const QString& token);
// The "exp" claim of the token as a local date-time; 1 January 100 (always passed) when the
// token carries none. Raises EConvertError for a payload that is not base64 or JSON, or an
// "exp" that is not a whole number.
TDateTime GetTokenExpiration(const QString& token);
// 1 January 100 at midnight: the earliest date the program uses.
constexpr TDateTime MinTokenExpiration{-657434.0};
