// kavoro-service throughput on loopback, from 4 client threads, and its memory:
//   - an open query answering 1,000 address rows (every column of T_ADDRESSES);
//   - an execute batch of 10 commands (inserts and updates in one transaction);
//   - baseline: the smallest authenticated request (GET /v1/tenant), i.e. the HTTP and token cost.
// The service runs as its own process (KAVORO_SERVICE_BIN, or ../service/kavoro-service next to
// this program) on a fresh folder; its resident memory is reported after each benchmark.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <rapidjson/document.h>

#include "Values.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Starts the service as a child process on a fresh temporary folder and reads its port from the
// child's stdout. It then logs in and inserts 1,000 addresses. The destructor stops the process
// and deletes the folder.
struct Service {
    int pid = -1;
    int port = 0;
    std::string dir, token;

    Service()
    {
        std::string bin;
        // The environment variable wins. Otherwise the path is built from this program's own
        // location, read from /proc/self/exe.
        if (const char* env = std::getenv("KAVORO_SERVICE_BIN"))
            bin = env;
        else
            bin = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / ".." / "service" / "kavoro-service").string();
        // mkdtemp replaces the six X characters in place, so the template must be a writable
        // array.
        char tmpl[] = "/tmp/kavoro-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        int fds[2];
        if (pipe(fds) != 0)
            std::abort();
        pid = fork();
        if (pid == 0) {
            // In the child, stdout becomes the pipe's write end, so the line announcing the port
            // reaches the parent.
            dup2(fds[1], 1);
            close(fds[0]);
            std::string data = dir + "/data";
            // Port 0 lets the system pick a free port, which the service then prints.
            execl(bin.c_str(), bin.c_str(), "--data", data.c_str(), "--listen", "127.0.0.1:0", static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit skips the exit handlers and static destructors
            // copied from the parent.
            _exit(127);
        }
        // The parent closes its write end, so read returns 0 once the child closes stdout or
        // exits. That ends the loop.
        close(fds[1]);
        std::string out;
        char buf[512];
        while (port == 0) {
            ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, static_cast<size_t>(n));
            // The port is parsed only once the whole line has arrived. The marker text is 23
            // characters long, so atoi starts at the first port digit.
            size_t at = out.find("listening on 127.0.0.1:");
            if (at != std::string::npos && out.find('\n', at) != std::string::npos)
                port = std::atoi(out.c_str() + at + 23);
        }
        close(fds[0]);
        if (port == 0) {
            std::fprintf(stderr, "kavoro-service did not start (%s): %s\n", bin.c_str(), out.c_str());
            std::exit(1);
        }
        httplib::Client c("127.0.0.1", port);
        // A password grant with a form-encoded body, where %40 encodes '@'. The token read from
        // the reply goes into the Bearer header of every later request.
        auto r = c.Post("/connect/token",
                        "grant_type=password&username=jdupont%40DEMO&password=Dupont-2024&scope=openid",
                        "application/x-www-form-urlencoded");
        rapidjson::Document d;
        d.Parse(r ? r->body.c_str() : "");
        token = d["access_token"].GetString();
        // 1,000 addresses for the open query.
        std::string batch = "[";
        // One batch of 1,000 INSERT commands with IDENT values B-00000 to B-00999. The open query
        // selects these rows with LIKE 'B-%', and the update benchmark targets B-00042.
        for (int i = 0; i < 1000; ++i) {
            char sql[640];
            std::snprintf(sql, sizeof sql,
                          R"({"commandText":"INSERT INTO T_ADDRESSES (NR, IDENT, TITLE, NAME, FIRST_NAME, LAST_NAME, ADDRESS1, NP, CITY, PHONE1, EMAIL, REMARK) VALUES (@NR, 'B-%05d', 'Madame', 'Client %d', 'Anne', 'Client', 'Rue %d', '1000', 'Lausanne', '+41 21 555 00 00', 'client%d@example.org', 'Remarque assez longue pour ressembler a une vraie note.') ","commandType":0,"parameters":[{"name":"@NR","type":25,"value":"%s","direction":1,"size":16,"precision":255}]})",
                          i, i, i, i, kvs::NewGuid().c_str());
            batch += (i ? "," : "") + std::string(sql);
        }
        batch += "]";
        auto ins = Post(c, "/v1/sql/executecommands", batch);
        if (ins != 200) {
            std::fprintf(stderr, "could not fill the addresses (%d)\n", ins);
            std::exit(1);
        }
    }
    ~Service()
    {
        // Waits for the child to exit before deleting its data folder.
        kill(pid, SIGTERM);
        int st = 0;
        waitpid(pid, &st, 0);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Returns the HTTP status, or -1 when there is no response.
    int Post(httplib::Client& c, const char* path, const std::string& body) const
    {
        httplib::Headers h{{"Authorization", "Bearer " + token}};
        auto r = c.Post(path, h, body, "application/json");
        return r ? r->status : -1;
    }
    // Reads the child's VmRSS line in kB. Returns -1 if the line is not found.
    long RssKb() const
    {
        std::ifstream f("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(f, line))
            if (line.rfind("VmRSS:", 0) == 0)
                return std::atol(line.c_str() + 6);
        return -1;
    }
};

// Started on first use by whichever benchmark runs first, and stopped when static objects are
// destroyed at exit.
Service& TheService()
{
    static Service s;
    return s;
}

// One client per benchmark thread, reused across iterations and benchmarks. The once lambda sets
// keep-alive, no-delay and a 60-second read timeout a single time per thread.
httplib::Client& ThreadClient()
{
    thread_local httplib::Client c("127.0.0.1", TheService().port);
    thread_local bool once = [] {
        c.set_keep_alive(true);
        c.set_tcp_nodelay(true);
        c.set_read_timeout(60, 0);
        return true;
    }();
    (void)once;
    return c;
}

void Report(benchmark::State& state)
{
    // A rate counter divides the iteration count by elapsed time. Only thread 0 reads the RSS, so
    // there is one reading per run.
    state.counters["requests/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    if (state.thread_index() == 0)
        state.counters["service_rss_kB"] = static_cast<double>(TheService().RssKb());
}

void BM_OpenQuery1000Rows(benchmark::State& state)
{
    Service& s = TheService();
    httplib::Client& c = ThreadClient();
    const std::string body = R"({"sqlQuery":"SELECT * FROM T_ADDRESSES WHERE IDENT LIKE 'B-%' ORDER BY IDENT","parameters":[]})";
    httplib::Headers h{{"Authorization", "Bearer " + s.token}};
    for (auto _ : state) {
        auto r = c.Post("/v1/sql/openquery", h, body, "application/json");
        // 1,000 full address rows are expected to exceed 100,000 bytes, so a shorter body counts
        // as a failure.
        if (!r || r->status != 200 || r->body.size() < 100000) {
            state.SkipWithError("open query failed");
            break;
        }
        benchmark::DoNotOptimize(r->body.data());
    }
    Report(state);
}

void BM_Execute10Commands(benchmark::State& state)
{
    Service& s = TheService();
    httplib::Client& c = ThreadClient();
    httplib::Headers h{{"Authorization", "Bearer " + s.token}};
    for (auto _ : state) {
        // The body is built while timing is paused. Even commands insert work types with a fresh
        // GUID each, so NR values never repeat. Odd commands update the same address.
        state.PauseTiming();
        std::string body = "[";
        for (int i = 0; i < 10; ++i) {
            std::string nr = kvs::NewGuid();
            body += (i ? "," : "") +
                    std::string(i % 2 == 0
                                    ? R"({"commandText":"INSERT INTO T_WORK_TYPES (NR, DESIGNATION) VALUES (@NR, N'bench') ","commandType":0,"parameters":[{"name":"@NR","type":25,"value":")" + nr + R"(","direction":1,"size":16,"precision":255}]})"
                                    : R"({"commandText":"UPDATE T_ADDRESSES SET REMARK = N'vu' WHERE IDENT = @IDENT","commandType":0,"parameters":[{"name":"@IDENT","type":2,"value":"B-00042","direction":1,"size":40,"precision":0}]})");
        }
        body += "]";
        state.ResumeTiming();
        auto r = c.Post("/v1/sql/executecommands", h, body, "application/json");
        if (!r || r->status != 200) {
            state.SkipWithError("execute failed");
            break;
        }
    }
    Report(state);
}

void BM_BaselineTenantRequest(benchmark::State& state)
{
    Service& s = TheService();
    httplib::Client& c = ThreadClient();
    httplib::Headers h{{"Authorization", "Bearer " + s.token}};
    for (auto _ : state) {
        auto r = c.Get("/v1/tenant", h);
        if (!r || r->status != 200) {
            state.SkipWithError("tenant request failed");
            break;
        }
    }
    Report(state);
}

} // namespace

// Each benchmark runs on four threads against the one service. Real time is measured because the
// threads share the wall clock.
BENCHMARK(BM_BaselineTenantRequest)->Threads(4)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_OpenQuery1000Rows)->Threads(4)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_Execute10Commands)->Threads(4)->UseRealTime()->MinTime(3.0);

BENCHMARK_MAIN();
