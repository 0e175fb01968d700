#pragma once
// A synchronous HTTP client on libcurl: GET and POST with custom headers, content type,
// accept, user agent and time-outs, and a download into a device with progress and cancel.
//
// Every call blocks the calling thread until the whole answer is in (no event loop runs
// meanwhile). One client is used by one thread at a time; separate clients may run on
// separate threads. Answers of any status are returned to the caller: deciding what a
// status means is the caller's business. Only a transfer that fails (no connection, a
// time-out, a cancelled download) raises EHTTPClientError.
#include "platform/core/Exception.h"
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <cstdint>
#include <functional>

class QIODevice;

// A transfer that did not complete: the connection failed, a time-out passed, the download
// was cancelled (Aborted() true) or the target could not be written.
class EHTTPClientError : public Exception {
public:
    EHTTPClientError(const QString& message, int curlCode, bool aborted = false)
        : Exception(message), FCurlCode(curlCode), FAborted(aborted) {}
    QString ClassName() const override { return QStringLiteral("EHTTPClientError"); }
    int CurlCode() const { return FCurlCode; }
    bool Aborted() const { return FAborted; }
    bool TimedOut() const;

private:
    int FCurlCode;
    bool FAborted;
};

// An answer: status line, headers (in the order received, of the last answer when the
// client followed redirections) and the body bytes.
struct THttpResponse {
    int StatusCode = 0;
    QString StatusText;
    QList<QPair<QByteArray, QByteArray>> Headers;
    QByteArray Body;

    // The first header of that name (compared without regard to case), "" when none.
    QString HeaderValue(const QByteArray& name) const;
    // The body as text: UTF-8, a leading byte-order mark skipped.
    QString ContentAsString() const;
};

// Receive notification of a download: bytes received so far and the announced total
// (0 while unknown). Setting Abort stops the transfer.
using THttpReceiveEvent = std::function<void(int64_t received, int64_t total, bool& abort)>;

class THttpClient {
public:
    // The platform's default time-outs (milliseconds).
    static constexpr int DefaultConnectionTimeout = 60000;
    static constexpr int DefaultSendTimeout = 60000;
    static constexpr int DefaultResponseTimeout = 60000;

    THttpClient();
    virtual ~THttpClient();
    THttpClient(const THttpClient&) = delete;
    THttpClient& operator=(const THttpClient&) = delete;

    const QString& ContentType() const { return FContentType; }
    void SetContentType(const QString& v) { FContentType = v; }
    const QString& Accept() const { return FAccept; }
    void SetAccept(const QString& v) { FAccept = v; }
    const QString& UserAgent() const { return FUserAgent; }
    void SetUserAgent(const QString& v) { FUserAgent = v; }

    // Time to establish the connection; time allowed without progress while the request
    // is sent; time allowed without progress while the answer is awaited and received.
    int ConnectionTimeout() const { return FConnectionTimeout; }
    void SetConnectionTimeout(int ms) { FConnectionTimeout = ms; }
    int SendTimeout() const { return FSendTimeout; }
    void SetSendTimeout(int ms) { FSendTimeout = ms; }
    int ResponseTimeout() const { return FResponseTimeout; }
    void SetResponseTimeout(int ms) { FResponseTimeout = ms; }

    // Custom headers sent with every request. An empty value keeps the header's name but
    // sends nothing for it (an empty header is no information).
    void SetCustomHeader(const QByteArray& name, const QString& value);
    QString CustomHeader(const QByteArray& name) const;

    THttpResponse Get(const QString& url);
    // Sends Body as it stands (the caller has encoded it) with the client's content type.
    THttpResponse Post(const QString& url, const QByteArray& body);

    // GETs Url and writes the body into Target, but only for an answer of status 2xx;
    // any other answer's body is returned in the response and Target stays untouched.
    // OnReceive is called on the calling thread at each block received (and from time to
    // time while waiting); its Abort raises EHTTPClientError with Aborted() true.
    THttpResponse Download(const QString& url, QIODevice* target, const THttpReceiveEvent& onReceive = {});

private:
    THttpResponse Perform(const QString& url, const QByteArray* postBody, QIODevice* target,
                          const THttpReceiveEvent* onReceive);

    QString FContentType;
    QString FAccept;
    QString FUserAgent;
    int FConnectionTimeout = DefaultConnectionTimeout;
    int FSendTimeout = DefaultSendTimeout;
    int FResponseTimeout = DefaultResponseTimeout;
    QList<QPair<QByteArray, QString>> FCustomHeaders;
};
