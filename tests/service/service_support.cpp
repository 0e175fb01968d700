/*
 * Starts the service binary as a child process in a fresh temporary directory and blocks until the
 * child prints the port it listens on; stopping the child and deleting the directory happen in
 * Stop and the destructor. Every request goes through Send, which attaches a bearer token when
 * given one and parses the reply body as JSON, leaving it null when it does not parse. Token and
 * Login get an access token through a form-encoded password grant, Post and Get open a new client
 * for each call, and OpenQueryBody builds the request body for SQL queries.
 */
#include "service_support.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kvtest {

ServiceProcess::ServiceProcess(std::vector<std::string> extraArgs)
{
    // The binary's path comes from the environment. The constructor throws when the variable is
    // unset or empty.
    const char* bin = std::getenv("KAVORO_SERVICE_BIN");
    if (!bin || !*bin)
        throw std::runtime_error("KAVORO_SERVICE_BIN is not set");
    // mkdtemp fills in the Xs in place, so tmpl then holds the created directory's path.
    char tmpl[] = "/tmp/kavoro-service-test-XXXXXX";
    if (!mkdtemp(tmpl))
        throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    // Port 0 lets the system choose a free port; the real one is read from the child's output
    // below.
    std::vector<std::string> args = {bin, "--data", dir_ + "/data", "--listen", "127.0.0.1:0"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
        // In the child, both stdout and stderr go into the pipe, then both pipe ends are closed
        // because the duplicates remain.
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv;
        // a.data() gives the mutable char* execv wants, pointing into args, which lives until exec
        // replaces the process.
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit leaves the process without running the copied
        // parent's exit handlers.
        _exit(127);
    }
    // The parent closes its write end so a read returns 0 once the child exits, which ends the
    // loop early.
    close(fds[1]);
    // Read until the "listening on" line (30 s at most: the start makes the demo tenant).
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string buf;
    while (port_ == 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        // The 200 ms poll timeout lets the loop recheck the deadline even when the child prints
        // nothing.
        if (poll(&p, 1, 200) <= 0)
            continue;
        char chunk[512];
        ssize_t n = read(fds[0], chunk, sizeof chunk);
        if (n <= 0)
            break;
        buf.append(chunk, static_cast<size_t>(n));
        size_t at = buf.find("listening on 127.0.0.1:");
        if (at != std::string::npos && buf.find('\n', at) != std::string::npos)
            port_ = std::atoi(buf.c_str() + at + 23);
    }
    output_ = buf;
    close(fds[0]); // later output goes nowhere: the service ignores SIGPIPE
    // A throwing constructor skips the destructor, so the child is stopped here before throwing.
    if (port_ == 0) {
        Stop();
        throw std::runtime_error("the service did not start: " + buf);
    }
}

ServiceProcess::~ServiceProcess()
{
    Stop();
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

// Returns 0 if no child is running, the child's exit code if it exits on its own, and -1 if a
// signal ended it or it had to be killed. pid_ is set to -1 on every path, so a second call does
// nothing.
int ServiceProcess::Stop(int signal)
{
    if (pid_ <= 0)
        return 0;
    kill(pid_, signal);
    int status = 0;
    // 200 polls of 50 ms each give the 10 s; after that the child gets SIGKILL and a blocking
    // wait.
    for (int i = 0; i < 200; ++i) { // up to 10 s for a clean stop
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return -1;
}

std::unique_ptr<httplib::Client> ServiceProcess::NewClient() const
{
    // The 60 s read timeout covers slow replies such as large batches under load.
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port_);
    c->set_read_timeout(60, 0);
    c->set_keep_alive(true);
    c->set_tcp_nodelay(true);
    return c;
}

Reply Send(httplib::Client& c, const std::string& method, const std::string& path, const std::string& body,
           const std::string& token, const std::string& contentType)
{
    httplib::Headers h;
    if (!token.empty())
        h.emplace("Authorization", "Bearer " + token);
    // Any method other than "GET" is sent as a POST with the given body and content type.
    httplib::Result r = method == "GET" ? c.Get(path.c_str(), h) : c.Post(path.c_str(), h, body, contentType.c_str());
    Reply reply;
    // Only transport failures throw. HTTP error statuses come back as an ordinary Reply.
    if (!r)
        throw std::runtime_error("no answer to " + path + ": " + httplib::to_string(r.error()));
    reply.status = r->status;
    reply.body = r->body;
    reply.wwwAuthenticate = r->get_header_value("WWW-Authenticate");
    // A body that is not JSON leaves json null, so callers can test IsObject before indexing.
    reply.json.Parse(reply.body.c_str());
    if (reply.json.HasParseError())
        reply.json.SetNull();
    return reply;
}

Reply ServiceProcess::Token(const std::string& username, const std::string& password) const
{
    // Form encoding: letters, digits and "-._*" stay as they are, a space becomes "+", and every
    // other byte becomes %XX, so "a b/c" gives "a+b%2Fc". Reading unsigned chars keeps isalnum
    // defined for bytes above 127.
    auto enc = [](const std::string& s) {
        std::string o;
        for (unsigned char ch : s) {
            if (std::isalnum(ch) || ch == '-' || ch == '.' || ch == '_' || ch == '*')
                o += static_cast<char>(ch);
            else if (ch == ' ')
                o += '+';
            else {
                char b[4];
                std::snprintf(b, sizeof b, "%%%02X", ch);
                o += b;
            }
        }
        return o;
    };
    std::string body = "grant_type=password&client_id=6F1C3A52-9B0D-4E8A-A1C7-2D4B5E6F7A80&username=" + enc(username) +
                       "&password=" + enc(password) +
                       "&scope=openid kavoro_api kavoro_api.sql_query kavoro_auth.pwd&client_secret=Kv0Secret0Local0Demo0Abc12";
    auto c = NewClient();
    return Send(*c, "POST", "/connect/token", body, "", "application/x-www-form-urlencoded");
}

std::string ServiceProcess::Login(const std::string& user, const std::string& password, const std::string& customer) const
{
    // The user name is sent as user@customer.
    Reply r = Token(user + "@" + customer, password);
    if (r.status != 200 || !r.json.IsObject() || !r.json.HasMember("access_token")) {
        // A refused sign-in records a non-fatal failure and returns an empty token. The test goes
        // on, and its later requests are sent without an Authorization header.
        ADD_FAILURE() << "sign-in of " << user << " refused: " << r.status << " " << r.body;
        return {};
    }
    return r.json["access_token"].GetString();
}

Reply ServiceProcess::Post(const std::string& path, const std::string& body, const std::string& token) const
{
    // A new client for each call, so these helpers share no connection state.
    auto c = NewClient();
    return Send(*c, "POST", path, body, token);
}

Reply ServiceProcess::Get(const std::string& path, const std::string& token) const
{
    auto c = NewClient();
    return Send(*c, "GET", path, "", token);
}

std::string OpenQueryBody(const std::string& sql, const std::string& paramsJson)
{
    rapidjson::StringBuffer b;
    rapidjson::Writer<rapidjson::StringBuffer> w(b);
    // The writer escapes the SQL as a JSON string. paramsJson is pasted in as it is, so it must
    // already be a valid JSON array.
    w.String(sql.c_str());
    return std::string("{\"sqlQuery\":") + b.GetString() + ",\"parameters\":" + paramsJson + "}";
}

} // namespace kvtest
