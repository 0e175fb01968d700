/*
 * Runs each request as one blocking libcurl easy transfer. Perform builds the header list and
 * options from the client's settings, points three callbacks at a TransferState on its own stack,
 * and turns the outcome into a THttpResponse or an EHTTPClientError. The header callback resets
 * and refills the status and headers at each status line. The write callback sends a 2xx body to
 * the target device and every other body into the response. The progress callback enforces the
 * idle time-outs and passes download progress on. The callbacks record in the state why they
 * stopped a transfer, and Perform reads this afterwards to choose the error.
 */
#include "platform/os/HttpClient.h"

#include <QIODevice>
#include <chrono>
#include <curl/curl.h>
#include <mutex>

namespace {

void GlobalInit()
{
    // curl_global_init must run before any easy handle exists and is not thread-safe. call_once
    // makes the first client constructed run it exactly once per process.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What the callbacks of one transfer share.
struct TransferState {
    // Points at Perform's local response, so it is valid only while the transfer runs.
    THttpResponse* Response = nullptr;
    QIODevice* Target = nullptr;
    const THttpReceiveEvent* OnReceive = nullptr;
    bool WriteFailed = false;
    bool Aborted = false;
    bool TimedOut = false;
    int SendTimeout = 0;
    int ResponseTimeout = 0;
    // Progress seen at the last call of the progress callback, and when it last moved.
    curl_off_t LastProgress = -1;
    std::chrono::steady_clock::time_point LastMove;
    int64_t Received = 0;
    int64_t Total = 0;

    bool StatusIsSuccess() const { return Response->StatusCode >= 200 && Response->StatusCode < 300; }
};

size_t HeaderCallback(char* data, size_t size, size_t count, void* user)
{
    auto* st = static_cast<TransferState*>(user);
    const size_t len = size * count;
    QByteArray line(data, qsizetype(len));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.startsWith("HTTP/")) {
        // A new status line: an interim answer (100 Continue) or a redirection came first.
        st->Response->Headers.clear();
        const QList<QByteArray> parts = line.split(' ');
        // From "HTTP/1.1 404 Not Found" the second word gives 404 and the text after the second
        // space gives "Not Found". A status line without a code yields 0.
        st->Response->StatusCode = parts.size() > 1 ? parts[1].toInt() : 0;
        const qsizetype second = line.indexOf(' ', line.indexOf(' ') + 1);
        st->Response->StatusText = second > 0 ? QString::fromLatin1(line.mid(second + 1)).trimmed() : QString();
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        // Lines without a colon after the first character, such as the empty line that ends the
        // headers, are skipped. Name and value are trimmed.
        st->Response->Headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    // Returning less than len would make libcurl fail the transfer.
    return len;
}

size_t WriteCallback(char* data, size_t size, size_t count, void* user)
{
    auto* st = static_cast<TransferState*>(user);
    const size_t len = size * count;
    // The status is already known here because the headers of an answer arrive before its body, so
    // an error page never reaches the target.
    if (st->Target && st->StatusIsSuccess()) {
        if (st->Target->write(data, qint64(len)) != qint64(len)) {
            st->WriteFailed = true;
            return 0; // stops the transfer with a write error
        }
    } else {
        // Bodies of Get and Post, and non-2xx bodies of downloads, collect here.
        st->Response->Body.append(data, qsizetype(len));
    }
    return len;
}

int ProgressCallback(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow)
{
    auto* st = static_cast<TransferState*>(user);
    const auto now = std::chrono::steady_clock::now();
    // Upload and download counts are summed, so movement in either direction restarts the idle
    // clock.
    const curl_off_t progress = dlnow + ulnow;
    if (progress != st->LastProgress) {
        st->LastProgress = progress;
        st->LastMove = now;
    } else {
        // Nothing moved: while the request is still being sent the send time-out applies,
        // afterwards the response time-out.
        const bool sending = ultotal > 0 && ulnow < ultotal;
        // Example: with SendTimeout 60000, an upload stuck at the same byte count for 60 s makes a
        // later call return 1. libcurl then aborts the transfer, and Perform reports TimedOut. A
        // limit of 0 or less turns the check off.
        const int limit = sending ? st->SendTimeout : st->ResponseTimeout;
        const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - st->LastMove).count();
        if (limit > 0 && idle >= limit) {
            st->TimedOut = true;
            return 1;
        }
    }
    // Progress is passed on only for a download with a target and a non-empty callback; Get and
    // Post pass no callback.
    if (st->OnReceive && *st->OnReceive && st->Target) {
        st->Received = int64_t(dlnow);
        st->Total = int64_t(dltotal);
        bool abort = false;
        (*st->OnReceive)(st->Received, st->Total, abort);
        if (abort) {
            st->Aborted = true;
            return 1;
        }
    }
    return 0;
}

} // namespace

bool EHTTPClientError::TimedOut() const { return FCurlCode == CURLE_OPERATION_TIMEDOUT; }

QString THttpResponse::HeaderValue(const QByteArray& name) const
{
    for (const auto& h : Headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(h.second);
    return {};
}

QString THttpResponse::ContentAsString() const
{
    QByteArray b = Body;
    if (b.startsWith("\xEF\xBB\xBF"))
        b.remove(0, 3);
    return QString::fromUtf8(b);
}

// Constructing a client is what triggers the process-wide libcurl initialisation.
THttpClient::THttpClient() { GlobalInit(); }

THttpClient::~THttpClient() = default;

void THttpClient::SetCustomHeader(const QByteArray& name, const QString& value)
{
    // Names match without regard to case, so setting "accept-language" replaces an earlier
    // "Accept-Language" while keeping the first spelling.
    for (auto& h : FCustomHeaders)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            h.second = value;
            return;
        }
    FCustomHeaders.append({name, value});
}

QString THttpClient::CustomHeader(const QByteArray& name) const
{
    for (const auto& h : FCustomHeaders)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

THttpResponse THttpClient::Get(const QString& url) { return Perform(url, nullptr, nullptr, nullptr); }

// Body is passed by address, and libcurl reads it during Perform while the caller's array is still
// alive.
THttpResponse THttpClient::Post(const QString& url, const QByteArray& body) { return Perform(url, &body, nullptr, nullptr); }

THttpResponse THttpClient::Download(const QString& url, QIODevice* target, const THttpReceiveEvent& onReceive)
{
    return Perform(url, nullptr, target, &onReceive);
}

THttpResponse THttpClient::Perform(const QString& url, const QByteArray* postBody, QIODevice* target,
                                   const THttpReceiveEvent* onReceive)
{
    THttpResponse response;
    // The state lives on this stack frame. The callbacks get its address and may use it only until
    // curl_easy_perform returns.
    TransferState st;
    st.Response = &response;
    st.Target = target;
    st.OnReceive = onReceive;
    st.SendTimeout = FSendTimeout;
    st.ResponseTimeout = FResponseTimeout;
    st.LastMove = std::chrono::steady_clock::now();

    CURL* curl = curl_easy_init();
    if (!curl)
        throw EHTTPClientError(QStringLiteral("The HTTP client could not be created"), CURLE_FAILED_INIT);

    struct curl_slist* headers = nullptr;
    // curl_slist_append copies each line, so the temporary QByteArray may go away at once.
    auto addHeader = [&headers](const QByteArray& line) { headers = curl_slist_append(headers, line.constData()); };
    if (!FAccept.isEmpty())
        addHeader("Accept: " + FAccept.toUtf8());
    if (postBody && !FContentType.isEmpty())
        addHeader("Content-Type: " + FContentType.toUtf8());
    // The request goes out whole, without waiting for a "100 Continue" first.
    addHeader("Expect:");
    // Empty values are skipped, which is how an empty custom header ends up sending nothing.
    for (const auto& h : FCustomHeaders)
        if (!h.second.isEmpty())
            addHeader(h.first + ": " + h.second.toUtf8());

    const QByteArray urlBytes = url.toUtf8();
    const QByteArray agent = FUserAgent.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
    // NOSIGNAL keeps libcurl from using signals for its time-outs, which matters when transfers
    // run on several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (!agent.isEmpty())
        curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.constData());
    // Up to 10 redirections are followed. HeaderCallback clears the headers at each new status
    // line, so only the last answer's headers remain.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    // An empty string makes libcurl offer every encoding it supports and decode the body itself.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    if (FConnectionTimeout > 0)
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(FConnectionTimeout));
    if (postBody) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // The size is given explicitly, so the bytes are sent as they are instead of being
        // measured up to the first zero byte.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(postBody->size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postBody->constData());
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, HeaderCallback);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &st);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &st);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, ProgressCallback);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &st);
    // With NOPROGRESS left at its default the progress callback, and with it the idle time-outs
    // and the download notifications, would never run.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

    // libcurl fills this with a detailed message on failure. It is zeroed first so that an empty
    // buffer can be told apart, and the generic text is used instead.
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);

    const CURLcode rc = curl_easy_perform(curl);
    long code = 0;
    // Read before cleanup, which frees the handle.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);

    // The callbacks' own flags are tested before libcurl's code because they say why a callback
    // stopped the transfer, which the generic code does not.
    if (rc != CURLE_OK) {
        if (st.TimedOut)
            throw EHTTPClientError(QStringLiteral("The server did not answer in time: %1").arg(url),
                                   CURLE_OPERATION_TIMEDOUT);
        if (st.Aborted)
            throw EHTTPClientError(QStringLiteral("The transfer was cancelled: %1").arg(url),
                                   CURLE_ABORTED_BY_CALLBACK, true);
        if (st.WriteFailed)
            throw EHTTPClientError(QStringLiteral("The received data could not be written: %1").arg(url),
                                   CURLE_WRITE_ERROR);
        const QString reason = errorBuffer[0] ? QString::fromUtf8(errorBuffer) : QString::fromUtf8(curl_easy_strerror(rc));
        throw EHTTPClientError(QStringLiteral("%1: %2").arg(reason, url), int(rc));
    }
    // This code replaces the one parsed in HeaderCallback only when libcurl reports a code above
    // 0.
    if (code > 0)
        response.StatusCode = int(code);
    return response;
}
