/*
 * Opens a loopback listening socket on port 0 so the system picks a free port, reads that port
 * back, and starts a thread that polls for connections. For each connection it reads up to the
 * blank line that ends the header, parses the request line and headers, and then reads the body up
 * to Content-Length. It stores the request and copies the current handler under one mutex, and the
 * handler fills a FakeResponse that is sent with a computed Content-Length. The destructor raises
 * a stop flag that the 20 ms poll loop checks.
 */
#pragma once
// A scripted HTTP/1.1 server on 127.0.0.1 for the transport tests, on plain sockets: each
// request is recorded and answered by the test's handler (run on the server's thread), one
// connection at a time, "Connection: close" after each answer.
#include <QByteArray>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Compares strings character by character after std::tolower, so "content-type" and "Content-Type"
// are equivalent keys and header lookups ignore case.
struct CaseLess {
    bool operator()(const std::string& a, const std::string& b) const
    {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char x, char y) { return std::tolower(x) < std::tolower(y); });
    }
};

struct RecordedRequest {
    std::string Method, Path, Body;
    // A multimap, so a header sent twice is kept twice; Header returns only one matching entry.
    std::multimap<std::string, std::string, CaseLess> Headers;
    std::string Header(const std::string& name) const
    {
        // Returns an empty string both for an absent header and for one sent with an empty value.
        auto it = Headers.find(name);
        return it == Headers.end() ? std::string() : it->second;
    }
};

struct FakeResponse {
    // Defaults to 200, so a handler that only sets a body answers OK.
    int status = 200;
    // When left empty, Handle takes the phrase from Reason.
    std::string reason;
    // Headers are written in insertion order, duplicates included, so a handler can send the same
    // header twice.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    void set_header(const std::string& n, const std::string& v) { headers.emplace_back(n, v); }
    void set_content(const std::string& b, const std::string& type)
    {
        body = b;
        set_header("Content-Type", type);
    }
};

namespace httplib {
using Response = FakeResponse;
}

class FakeServer {
public:
    using Handler = std::function<void(const RecordedRequest&, FakeResponse&)>;

    // Binding port 0 and reading the port back with getsockname lets several servers run at once;
    // the thread starts last, after FSocket and FPort are set.
    explicit FakeServer(Handler handler) : FHandler(std::move(handler))
    {
        FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(FSocket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        ::bind(FSocket, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(FSocket, 16);
        socklen_t len = sizeof addr;
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&addr), &len);
        FPort = ntohs(addr.sin_port);
        FThread = std::thread([this] { Serve(); });
    }
    // FStop is set before the join so the poll loop leaves within one 20 ms timeout; the socket is
    // closed only after the thread has ended.
    ~FakeServer()
    {
        FStop = true;
        FThread.join();
        ::close(FSocket);
    }
    // The lock is needed because Handle copies FHandler on the server thread; the new handler
    // applies from the next request that reaches that copy.
    void SetHandler(Handler h)
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FHandler = std::move(h);
    }
    QString Url(const char* path = "") const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(QLatin1String(path));
    }
    int Port() const { return FPort; }
    // Returns a copy under the lock, so the test can read it while the server thread keeps
    // appending.
    std::vector<RecordedRequest> Requests()
    {
        std::lock_guard<std::mutex> lock(FMutex);
        return FRequests;
    }

private:
    static const char* Reason(int status)
    {
        switch (status) {
        case 200: return "OK";
        case 201: return "Created";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 404: return "Not Found";
        case 409: return "Conflict";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
        }
    }

    // Polls with a timeout instead of blocking in accept so the loop notices FStop; connections
    // are served one after another, so a slow handler delays every later client.
    void Serve()
    {
        while (!FStop) {
            pollfd p{FSocket, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int c = ::accept(FSocket, nullptr, nullptr);
            if (c < 0)
                continue;
            Handle(c);
            ::close(c);
        }
    }

    void Handle(int c)
    {
        std::string data;
        char buf[65536];
        size_t headerEnd = std::string::npos;
        // The header may span several recv calls; if the peer closes first, nothing is recorded
        // and no answer is sent.
        while (headerEnd == std::string::npos) {
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            data.append(buf, size_t(n));
            headerEnd = data.find("\r\n\r\n");
        }
        RecordedRequest r;
        const std::string head = data.substr(0, headerEnd);
        size_t lineEnd = head.find("\r\n");
        const std::string requestLine = head.substr(0, lineEnd);
        // "POST /p HTTP/1.1" splits at its first two spaces into Method "POST" and Path "/p"; sp2
        // - sp1 - 1 is the path length.
        const size_t sp1 = requestLine.find(' '), sp2 = requestLine.find(' ', sp1 + 1);
        r.Method = requestLine.substr(0, sp1);
        r.Path = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
        size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (pos < head.size()) {
            size_t e = head.find("\r\n", pos);
            if (e == std::string::npos)
                e = head.size();
            const std::string line = head.substr(pos, e - pos);
            const size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string v = line.substr(colon + 1);
                // Only leading spaces after the colon are dropped; trailing spaces stay in the
                // value.
                v.erase(0, v.find_first_not_of(' '));
                r.Headers.emplace(line.substr(0, colon), v);
            }
            pos = e + 2;
        }
        // Without Content-Length the length is 0, so only the bytes that arrived with the headers
        // become the body.
        const size_t length = r.Header("Content-Length").empty() ? 0 : std::stoul(r.Header("Content-Length"));
        std::string body = data.substr(headerEnd + 4);
        while (body.size() < length) {
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            body.append(buf, size_t(n));
        }
        r.Body = body;
        // The request is stored and the handler copied under the lock, then the handler is called
        // outside it, so a long handler does not block SetHandler or Requests.
        Handler h;
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FRequests.push_back(r);
            h = FHandler;
        }
        FakeResponse res;
        h(r, res);
        // If the handler gave no reason, Reason supplies one: status 201 gives "HTTP/1.1 201
        // Created".
        std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " +
                          (res.reason.empty() ? std::string(Reason(res.status)) : res.reason) + "\r\n";
        for (const auto& [n, v] : res.headers)
            out += n + ": " + v + "\r\n";
        // Content-Length always comes from the body, and Connection: close always follows the
        // handler's headers, which matches the one-request-per-connection loop.
        out += "Content-Length: " + std::to_string(res.body.size()) + "\r\nConnection: close\r\n\r\n";
        out += res.body;
        size_t sent = 0;
        while (sent < out.size()) {
            // MSG_NOSIGNAL keeps a client that closed early from raising SIGPIPE in the test
            // process; after a short send, sending resumes from the offset.
            const ssize_t n = ::send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break; // the client hung up (a cancelled download)
            sent += size_t(n);
        }
    }

    Handler FHandler;
    std::mutex FMutex;
    std::vector<RecordedRequest> FRequests;
    std::thread FThread;
    // Atomic because the destructor writes it on the test thread while Serve reads it.
    std::atomic<bool> FStop{false};
    int FSocket = -1;
    int FPort = 0;
};

// An access token whose payload carries "exp" (seconds since 1970).
inline QString MakeTestToken(long long exp, const char* subject = "u")
{
    // Builds three dot-separated parts whose middle part is the JSON payload in URL-safe base64
    // without padding; exp 1000 with subject "old" encodes {"sub":"old","exp":1000}.
    const QByteArray payload =
        QStringLiteral("{\"sub\":\"%1\",\"exp\":%2}").arg(QLatin1String(subject)).arg(exp).toUtf8();
    return QStringLiteral("eyJhbGciOiJub25lIn0.%1.sig")
        .arg(QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));
}
