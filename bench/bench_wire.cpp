// Decoding an open answer of 100,000 rows x 12 columns into a REST dataset, against parsing the
// same bytes with RapidJSON alone. Prints the throughput of both, their ratio, and the memory the
// dataset's rows take per row against the answer's bytes per row.
#include "data/RESTWire.h"
#include "data/ZMPRESTConnection.h"
#include "data/ZMPRESTDataSet.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <malloc.h>
#include <map>
#include <rapidjson/document.h>
#include <rapidjson/reader.h>
#include <string>

namespace {

constexpr int Rows = 100000;

QByteArray MakeAnswer()
{
    std::string s;
    // Reserves about 300 bytes per row; for 100,000 rows that is 30,000,000 bytes.
    s.reserve(Rows * 300);
    s += R"({"cols":[{"name":"NR","type":25,"isKey":true},{"name":"MANDATE_NR","type":25,"nullable":true},)"
         R"({"name":"DESIGNATION","type":2,"size":100},{"name":"REMARK","type":2,"size":255,"nullable":true},)"
         R"({"name":"CREATION_DATE","type":19},{"name":"TASK_DATE","type":19},)"
         R"({"name":"AMOUNT","type":17,"numPrecision":19,"numScale":4},{"name":"RATE","type":17,"numPrecision":19,"numScale":4},)"
         R"({"name":"BILLABLE","type":8},{"name":"IS_CLOSED","type":8},)"
         R"({"name":"STATUS","type":11},{"name":"SEQUENCE","type":11}],"rows":[)";
    char buf[512];
    for (int i = 0; i < Rows; ++i) {
        std::snprintf(buf, sizeof buf,
                      R"(%s["{%08X-1A2B-4C3D-8E9F-%012X}","{%08X-0000-4000-8000-00000000%04X}","Mandat %d - travaux","%s",)"
                      R"("2024-%02d-%02dT%02d:%02d:%02d.%03dZ","2024-%02d-%02dT00:00:00.000Z",%d.%02d,%d.5,%s,%s,%d,%d])",
                      i ? "," : "", unsigned(i) * 2654435761u, i, unsigned(i % 977), i % 9999, i,
                      i % 3 ? "Remarque \\\"courte\\\" \\u00e9t\u00e9" : "", 1 + i % 12, 1 + i % 28, i % 24, i % 60,
                      (i * 7) % 60, i % 1000, 1 + (i * 5) % 12, 1 + (i * 3) % 28, (i * 37) % 100000, i % 100,
                      100 + i % 150, i % 2 ? "true" : "false", i % 5 ? "false" : "true", 1 + i % 3, i);
        s += buf;
    }
    s += R"(],"outParams":[]})";
    return QByteArray::fromStdString(s);
}

const QByteArray& Answer()
{
    // Built on first call and shared by all three benchmarks, so they parse the same bytes.
    static const QByteArray answer = MakeAnswer();
    return answer;
}

// Replays the same answer to every request.
class TReplayTransport : public IRESTConnection {
public:
    // Returns the same answer for any URL or body, so the query decodes all rows without a
    // network.
    QByteArray Get(const QString&) override { return Answer(); }
    QByteArray Post(const QString&, const QByteArray&) override { return Answer(); }
};

size_t HeapInUse()
{
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

// Filled from the bytes_per_second counter by the reporter; main reads it.
std::map<std::string, double> Throughput;   // bytes per second by benchmark
double MemoryPerRow = 0;

void BM_DecodeIntoRESTDataSet(benchmark::State& state)
{
    // The connection and query are set up once. Each iteration times Open, and the Close is
    // paused.
    TZMPUniConnection connection;
    connection.SetURL("http://bench");
    connection.SetRESTConnection(std::make_shared<TReplayTransport>());
    TZMPRESTQuery query;
    query.SetConnection(&connection);
    query.SetSQL("select * from T_TASKS");
    for (auto _ : state) {
        query.Open();
        benchmark::DoNotOptimize(query.RecordCount());
        state.PauseTiming();
        query.Close();
        state.ResumeTiming();
    }
    // Bytes processed are the iterations times the answer size, so MB/s compares directly with the
    // RapidJSON runs.
    state.SetBytesProcessed(int64_t(state.iterations()) * Answer().size());

    // Memory of one open (rows, columns, fields) measured apart from the timing.
    malloc_trim(0);
    const size_t before = HeapInUse();
    query.Open();
    const size_t after = HeapInUse();
    if (query.RecordCount() != Rows)
        state.SkipWithError("wrong row count");
    query.Close();
    MemoryPerRow = double(after - before) / Rows;
    state.counters["heap_bytes_per_row"] = MemoryPerRow;
    state.counters["answer_bytes_per_row"] = double(Answer().size()) / Rows;
}

void BM_RapidJsonDocument(benchmark::State& state)
{
    const QByteArray& answer = Answer();
    for (auto _ : state) {
        rapidjson::Document d;
        // Full-precision number parsing is slower than the default, so the DOM parse does
        // comparable work on the decimal columns.
        d.Parse<rapidjson::kParseFullPrecisionFlag>(answer.constData(), size_t(answer.size()));
        if (d.HasParseError())
            state.SkipWithError("parse error");
        // Reading the size of "rows" keeps the parse result in use.
        benchmark::DoNotOptimize(d["rows"].Size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * answer.size());
}

// The reader alone, with a handler that does nothing: the floor of any streaming decoder.
struct TNullHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TNullHandler> {
    // BaseReaderHandler sends every event to Default, so returning true accepts each token without
    // keeping anything.
    bool Default() { return true; }
};

void BM_RapidJsonSaxOnly(benchmark::State& state)
{
    const QByteArray& answer = Answer();
    for (auto _ : state) {
        TNullHandler h;
        rapidjson::Reader reader;
        rapidjson::StringStream ss(answer.constData());
        // StringStream reads up to the terminating null, which constData provides. Only this run
        // also validates UTF-8.
        if (reader.Parse<rapidjson::kParseFullPrecisionFlag | rapidjson::kParseValidateEncodingFlag>(ss, h).IsError())
            state.SkipWithError("parse error");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * answer.size());
}

BENCHMARK(BM_DecodeIntoRESTDataSet)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RapidJsonDocument)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RapidJsonSaxOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Collects the throughput of each benchmark while printing as usual.
class TCollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            // SetBytesProcessed makes the library add this counter; runs without it are not
            // recorded.
            auto it = r.counters.find("bytes_per_second");
            if (it != r.counters.end())
                Throughput[r.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    TCollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double mb = 1024.0 * 1024.0;
    // Matches by prefix because run names carry suffixes such as the min time. Returns 0 when the
    // benchmark did not run.
    auto find = [](const std::string& name) {
        for (const auto& [key, value] : Throughput)
            if (key.rfind(name, 0) == 0)
                return value;
        return 0.0;
    };
    const double decode = find("BM_DecodeIntoRESTDataSet");
    const double dom = find("BM_RapidJsonDocument");
    const double sax = find("BM_RapidJsonSaxOnly");
    std::printf("\nAnswer: %d rows x 12 columns, %.1f MB, %.1f bytes per row\n", Rows, Answer().size() / mb,
                double(Answer().size()) / Rows);
    if (decode > 0 && dom > 0)
        std::printf("Decode into REST dataset: %.1f MB/s; RapidJSON document parse: %.1f MB/s; ratio %.2f\n",
                    decode / mb, dom / mb, dom / decode);
    if (decode > 0 && sax > 0)
        std::printf("RapidJSON reader with a handler that does nothing: %.1f MB/s; ratio %.2f\n", sax / mb,
                    sax / decode);
    // Stays 0 unless the decode benchmark ran.
    if (MemoryPerRow > 0)
        std::printf("Dataset memory per row: %.1f bytes (%.2f x the answer's bytes per row)\n", MemoryPerRow,
                    MemoryPerRow / (double(Answer().size()) / Rows));
    benchmark::Shutdown();
    return 0;
}
