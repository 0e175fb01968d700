// Eight clients each sending 200 batches at once: every batch is applied, none is lost.
#include "service_support.h"

#include "Values.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <future>
#include <thread>

using kvtest::Reply;
using kvtest::ServiceProcess;

// Each batch inserts two rows and marks one of them updated, so the final count must find 8 × 200
// × 2 = 3200 rows tagged "conc-" and 8 × 200 = 1600 of them updated; any lost or half-applied
// batch changes one of the two numbers.
TEST(ServiceConcurrency, EightClientsOfTwoHundredBatchesLoseNothing)
{
    ServiceProcess svc;
    std::string token = svc.Login("jdupont", "Dupont-2024");
    constexpr int kClients = 8, kBatches = 200;
    // Any thread may bump the atomic counter, but only the thread whose increment saw zero writes
    // firstFailure, under the mutex, so the message kept is the first failure seen.
    std::atomic<int> failures{0};
    std::string firstFailure;
    std::mutex failureMutex;

    auto client = [&](int id) {
        // Each thread builds its own HTTP client, so no connection is shared between threads.
        auto http = svc.NewClient();
        for (int b = 0; b < kBatches; ++b) {
            // Fresh keys per batch, so inserts from different threads and batches never clash on
            // NR.
            std::string nr1 = kvs::NewGuid(), nr2 = kvs::NewGuid();
            // The tag is unique per client and batch, and its prefix lets the final query select
            // only these rows; client 3, batch 17 gives "conc-3-17-a" and "conc-3-17-b".
            std::string tag = "conc-" + std::to_string(id) + "-" + std::to_string(b);
            // Two inserts and an update of the first row, in one batch.
            std::string body =
                R"([{"commandText":"INSERT INTO T_WORK_TYPES (NR, DESIGNATION) VALUES (@NR, @D) ","commandType":0,"parameters":[)"
                R"({"name":"@NR","type":25,"value":")" + nr1 + R"(","direction":1,"size":16,"precision":255},)"
                R"({"name":"@D","type":2,"value":")" + tag + R"(-a","direction":1,"size":0,"precision":0}]},)"
                R"({"commandText":"INSERT INTO T_WORK_TYPES (NR, DESIGNATION) VALUES (@NR, @D) ","commandType":0,"parameters":[)"
                R"({"name":"@NR","type":25,"value":")" + nr2 + R"(","direction":1,"size":16,"precision":255},)"
                R"({"name":"@D","type":2,"value":")" + tag + R"(-b","direction":1,"size":0,"precision":0}]},)"
                R"({"commandText":"UPDATE T_WORK_TYPES SET REMARK = N'updated' WHERE NR = @NR","commandType":0,"parameters":[)"
                R"({"name":"@NR","type":25,"value":")" + nr1 + R"(","direction":1,"size":16,"precision":255}]}])";
            Reply r = kvtest::Send(*http, "POST", "/v1/sql/executecommands", body, token);
            // The update must report one row, which holds only if it saw the row inserted earlier
            // in the same batch.
            bool ok = r.status == 200 && r.json.IsObject() && r.json["results"].Size() == 3 &&
                      r.json["results"][2]["rowCount"].GetInt() == 1;
            if (!ok && failures++ == 0) {
                std::lock_guard<std::mutex> lock(failureMutex);
                firstFailure = std::to_string(r.status) + " " + r.body;
            }
        }
    };
    // The threads run inside an async task so the main thread can stop waiting after five minutes
    // instead of joining without limit.
    auto all = std::async(std::launch::async, [&] {
        std::vector<std::thread> threads;
        for (int i = 0; i < kClients; ++i)
            threads.emplace_back(client, i);
        for (auto& t : threads)
            t.join();
    });
    // A hang guard, not a measure: the batches must end.
    ASSERT_EQ(all.wait_for(std::chrono::minutes(5)), std::future_status::ready) << "the clients did not finish";
    EXPECT_EQ(failures.load(), 0) << firstFailure;
    Reply count = svc.Post("/v1/sql/openquery",
                           kvtest::OpenQueryBody("SELECT COUNT(*) AS N, SUM(IIF(REMARK = N'updated', 1, 0)) AS U "
                                                 "FROM T_WORK_TYPES WHERE DESIGNATION LIKE 'conc-%'"),
                           token);
    ASSERT_EQ(count.status, 200) << count.body;
    EXPECT_EQ(count.json["rows"][0][0].GetInt(), kClients * kBatches * 2);
    EXPECT_EQ(count.json["rows"][0][1].GetInt(), kClients * kBatches);
}
