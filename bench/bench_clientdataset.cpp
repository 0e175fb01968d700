// The client dataset on 100,000 rows of 12 columns: SortBy on two fields against a std::sort of
// the same key pairs, filters, Locate by key, clone; and the bytes the rows take.
#include "data/ZMPRESTConnection.h"
#include "data/ZMPUniQuery.h"
#include "platform/db/ClientDataSet.h"
#include <cstdio>
#include <malloc.h>
#include <map>
#include <string>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <random>

namespace {

// Shared by the dataset, the key-pair baseline, the JSON answer and every per-row figure.
constexpr int kRows = 100000;

// Puts n in the first group as 8 hex digits and n * 7919 in the last group as 12 hex digits, in
// upper case. For example, n = 1 gives "{00000001-0000-4000-8000-000000001EEF}". The first group
// makes each text unique per row, which Locate relies on.
QString GuidText(int n)
{
    return QStringLiteral("{%1-0000-4000-8000-%2}").arg(n, 8, 16, QLatin1Char('0')).arg(n * 7919, 12, 16, QLatin1Char('0')).toUpper();
}

// The column order matches the index c used by the generator in Data(). Only NR is marked as key.
std::vector<TFieldDef> Defs()
{
    std::vector<TFieldDef> d{{"NR", ftGuid, 38},          {"NAME", ftWideString, 50}, {"FIRST_NAME", ftWideString, 50},
                             {"CITY", ftWideString, 40},  {"STATUS", ftInteger},      {"AMOUNT", ftBCD, 4},
                             {"QUANTITY", ftFloat},       {"VALUE_DATE", ftDate},     {"CREATION_DATE", ftDateTime},
                             {"INVOICED", ftBoolean},     {"TASK_NUMBER", ftLargeint}, {"REMARK", ftWideString, 200}};
    d[0].InKey = true;
    return d;
}

// Set once inside Data(): the heap growth while building the dataset, divided by kRows.
// BM_MemoryPerRow and main read it.
double HeapBytesPerRow = 0;

// Bytes the allocator has handed out: the in-use small-block bytes plus the mmap'ed large blocks.
size_t HeapInUse()
{
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

TClientDataSet& Data()
{
    // Built once on first use and never deleted. Every benchmark here shares the same 100,000 rows
    // and any index or filter state the others leave behind.
    static TClientDataSet* ds = [] {
        // Releases free heap before the first reading, so the difference counts mainly the
        // dataset's own allocations.
        malloc_trim(0);
        const size_t before = HeapInUse();
        auto* d = new TClientDataSet();
        // A fixed seed gives the same names, cities and amounts on every run, so sort and filter
        // timings stay comparable between runs.
        std::mt19937 rnd(42);
        static const char* const names[] = {"Müller", "meier", "Schmid", "keller", "Weber", "Huber", "schneider", "Meyer",
                                            "Steiner", "fischer", "Gerber", "Brunner", "baumann", "Frei", "Zimmermann"};
        static const char* const cities[] = {"Lausanne", "Genève", "Bern", "Zürich", "Sion", "Fribourg"};
        d->LoadData(Defs(), kRows, [&rnd](int r, int c) -> Variant {
            switch (c) {
            case 0: return GuidText(r);
            // Initials are mixed in case, so the case-insensitive ordering matters. The 15 names
            // times 500 suffixes give at most 7,500 distinct values, so many rows tie on NAME and
            // fall back to the date.
            case 1: return QString::fromUtf8(names[rnd() % 15]) + QString::number(rnd() % 500);
            case 2: return QStringLiteral("Prénom %1").arg(rnd() % 1000);
            case 3: return QString::fromUtf8(cities[rnd() % 6]);
            // STATUS is 1, 2 or 3, so "STATUS <> 2" keeps about two thirds of the rows.
            case 4: return int(1 + rnd() % 3);
            case 5: return Currency::FromRaw(int64_t(rnd() % 10000000));
            case 6: return double(rnd() % 1000) / 4.0;
            // A serial day of 45000 plus 0 to 1499 days. The next column adds a fractional day in
            // thousandths.
            case 7: return TDateTime(45000 + double(rnd() % 1500));
            case 8: return TDateTime(45000 + double(rnd() % 1500000) / 1000.0);
            case 9: return bool(rnd() % 2);
            case 10: return static_cast<long long>(r) * 10;
            // About one row in four gets a null REMARK.
            default: return rnd() % 4 == 0 ? Variant::Null() : Variant(QStringLiteral("Remarque numéro %1").arg(r));
            }
        });
        HeapBytesPerRow = double(HeapInUse() - before) / kRows;
        return d;
    }();
    return *ds;
}

void BM_SortByNameDateDesc(benchmark::State& state)
{
    TClientDataSet& ds = Data();
    for (auto _ : state) {
        // The index name is reset while timing is paused, so the timed part is the SortBy alone.
        // The reset after the loop leaves the shared dataset without that index for the later
        // benchmarks.
        state.PauseTiming();
        ds.SetIndexName(QString());
        state.ResumeTiming();
        ds.SortBy({TSortField{"NAME", false}, TSortField{"VALUE_DATE", true}});
    }
    ds.SetIndexName(QString());
}
BENCHMARK(BM_SortByNameDateDesc)->Unit(benchmark::kMillisecond);

// The baseline: the same key pairs, extracted beforehand, sorted with the same comparison
// (names without regard to case, then date descending).
void BM_StdSortKeyPairs(benchmark::State& state)
{
    TClientDataSet& ds = Data();
    // The keys are read once, before the loop. The minus 1 turns FieldNo into the column index
    // that ValueAt takes.
    std::vector<std::pair<QString, double>> keys;
    keys.reserve(kRows);
    TField* name = ds.FieldByName("NAME");
    TField* date = ds.FieldByName("VALUE_DATE");
    for (int i = 0; i < kRows; ++i)
        keys.emplace_back(ds.ValueAt(i, name->FieldNo() - 1).AsString(), ds.ValueAt(i, date->FieldNo() - 1).AsDouble());
    (void)name;
    for (auto _ : state) {
        state.PauseTiming();
        // The copy is made while timing is paused, so every sort starts from the extraction order
        // rather than the previous result.
        auto work = keys;
        state.ResumeTiming();
        // Names compare case-insensitively; on equal names, the larger date comes first.
        std::sort(work.begin(), work.end(), [](const auto& a, const auto& b) {
            int c = QString::compare(a.first, b.first, Qt::CaseInsensitive);
            if (c != 0) return c < 0;
            return a.second > b.second;
        });
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_StdSortKeyPairs)->Unit(benchmark::kMillisecond);

void BM_FilterStatusNot2(benchmark::State& state)
{
    TClientDataSet& ds = Data();
    // The filter text is set once. Each iteration times only switching filtering on plus the
    // RecordCount; switching it off is paused.
    ds.SetFilter("STATUS <> 2");
    for (auto _ : state) {
        ds.SetFiltered(true);
        benchmark::DoNotOptimize(ds.RecordCount());
        state.PauseTiming();
        ds.SetFiltered(false);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FilterStatusNot2)->Unit(benchmark::kMillisecond);

void BM_FilterLikeAndStatus(benchmark::State& state)
{
    TClientDataSet& ds = Data();
    ds.SetFilter("NAME LIKE 'M%' AND STATUS <> 2");
    for (auto _ : state) {
        ds.SetFiltered(true);
        benchmark::DoNotOptimize(ds.RecordCount());
        state.PauseTiming();
        ds.SetFiltered(false);
        state.ResumeTiming();
    }
    // Clearing the filter text leaves the shared dataset unfiltered for the benchmarks that
    // follow.
    ds.SetFilter(QString());
}
BENCHMARK(BM_FilterLikeAndStatus)->Unit(benchmark::kMillisecond);

void BM_LocateByKey(benchmark::State& state)
{
    TClientDataSet& ds = Data();
    int i = 0;
    for (auto _ : state) {
        // Steps by 37717 modulo 100,000, so lookups land far apart: 37717, 75434, 13151 and so on.
        // 37717 and 100,000 share no factor, so every key is visited once per 100,000 lookups.
        bool ok = ds.Locate("NR", Variant(GuidText((i = (i + 37717) % kRows))));
        if (!ok) state.SkipWithError("not found");
    }
}
BENCHMARK(BM_LocateByKey)->Unit(benchmark::kMicrosecond);

void BM_Clone(benchmark::State& state)
{
    TClientDataSet& ds = Data();
    for (auto _ : state) {
        TClientDataSet clone;
        // A new clone is built over ds each iteration and destroyed at the end of the loop body.
        clone.CloneCursor(&ds, true);
        benchmark::DoNotOptimize(clone.RecordCount());
    }
}
BENCHMARK(BM_Clone)->Unit(benchmark::kMillisecond);

void BM_MemoryPerRow(benchmark::State& state)
{
    TClientDataSet& ds = Data();
    for (auto _ : state) benchmark::DoNotOptimize(ds.DataSize());
    // bytes_per_row is what the store counts. heap_bytes_per_row is what the allocator handed out
    // while the rows were loaded.
    state.counters["bytes_per_row"] = double(ds.DataSize()) / kRows;
    state.counters["heap_bytes_per_row"] = HeapBytesPerRow;
}
BENCHMARK(BM_MemoryPerRow);

// An open answer of 100,000 rows of 12 columns, replayed to every request.
const QByteArray& OpenAnswer()
{
    // Built on first call. It holds "cols" with a type code per column, "rows" as arrays in column
    // order, and an empty "outParams".
    static const QByteArray answer = [] {
        std::string s = R"({"cols":[{"name":"NR","type":25,"isKey":true},{"name":"NAME","type":2,"size":50},)"
                        R"({"name":"FIRST_NAME","type":2,"size":50},{"name":"CITY","type":2,"size":40},)"
                        R"({"name":"STATUS","type":11},{"name":"AMOUNT","type":17,"numPrecision":19,"numScale":4},)"
                        R"({"name":"QUANTITY","type":13},{"name":"VALUE_DATE","type":21},{"name":"CREATION_DATE","type":19},)"
                        R"({"name":"INVOICED","type":8},{"name":"TASK_NUMBER","type":12},{"name":"REMARK","type":2,"size":200,"nullable":true}],"rows":[)";
        s.reserve(size_t(kRows) * 260);
        char buf[512];
        for (int i = 0; i < kRows; ++i) {
            // Every row but the first starts with a comma. Months cycle 1 to 12 and days 1 to 28,
            // so every date is valid. REMARK is null when i % 4 == 0.
            std::snprintf(buf, sizeof buf,
                          R"(%s["%s","Nom %d","Prénom %d","Lausanne",%d,%d.25,%d.5,"2024-%02d-%02d","2024-%02d-%02dT10:%02d:00.000Z",%s,%d,%s])",
                          i ? "," : "", GuidText(i).toUtf8().constData(), i % 977, i % 313, 1 + i % 3, i % 10000, i % 100,
                          1 + i % 12, 1 + i % 28, 1 + i % 12, 1 + i % 28, i % 60, i % 2 ? "true" : "false", i * 10,
                          i % 4 ? "\"Remarque\"" : "null");
            s += buf;
        }
        s += R"(],"outParams":[]})";
        return QByteArray::fromStdString(s);
    }();
    return answer;
}

class TReplayTransport : public IRESTConnection {
public:
    // Returns the same answer for any URL or body, so each Open decodes all 100,000 rows without a
    // network.
    QByteArray Get(const QString&) override { return OpenAnswer(); }
    QByteArray Post(const QString&, const QByteArray&) override { return OpenAnswer(); }
};

// A query component opened over the service: the REST dataset decodes the answer and the
// provider copies its rows into the client dataset.
void BM_OpenUniQuery(benchmark::State& state)
{
    OpenAnswer();   // built once, outside the timing
    TZMPUniConnection connection;
    connection.SetURL("http://bench");
    connection.SetRESTConnection(std::make_shared<TReplayTransport>());
    TZMPUniQuery qry;
    qry.SetConnection(&connection);
    qry.SetSQL("select * from T_TASKS");
    for (auto _ : state) {
        qry.Open();
        // Close runs while timing is paused, so only opening, decoding and copying are timed.
        if (qry.RecordCount() != kRows) state.SkipWithError("wrong row count");
        state.PauseTiming();
        qry.Close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenUniQuery)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Filled by the reporter with each run's real time in milliseconds, keyed by benchmark name; main
// reads it.
std::map<std::string, double> RealTimeMs;

// Prints as usual and keeps each benchmark's time for the summary.
class TCollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // Converts to milliseconds: microseconds times 0.001, nanoseconds times 1e-6, and any
        // other unit is taken as milliseconds.
        for (const Run& r : runs)
            RealTimeMs[r.benchmark_name()] = r.GetAdjustedRealTime() * (r.time_unit == benchmark::kMicrosecond ? 0.001 : r.time_unit == benchmark::kNanosecond ? 1e-6 : 1.0);
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    TCollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto sortIt = RealTimeMs.find("BM_SortByNameDateDesc");
    auto baseIt = RealTimeMs.find("BM_StdSortKeyPairs");
    // Printed only when both benchmarks ran, since a command-line filter can skip either, and the
    // baseline time is above zero.
    if (sortIt != RealTimeMs.end() && baseIt != RealTimeMs.end() && baseIt->second > 0)
        std::printf("SortBy / std::sort of the key pairs: %.2f (goal: 5 or less)\n", sortIt->second / baseIt->second);
    auto filterIt = RealTimeMs.find("BM_FilterStatusNot2");
    if (filterIt != RealTimeMs.end())
        std::printf("Filter \"STATUS <> 2\" over %d rows: %.2f ms (goal: under 20 ms)\n", kRows, filterIt->second);
    // Calling Data() here builds the dataset if no benchmark has built it yet.
    std::printf("Rows: %.0f bytes per row on the heap (%.0f counted by the store)\n", HeapBytesPerRow,
                double(Data().DataSize()) / kRows);
    benchmark::Shutdown();
    return 0;
}
