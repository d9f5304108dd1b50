#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/support/PostgresCluster.h"
#include "tests/tracker/server/TrackerProcess.h"

namespace tracker::process {
namespace {

constexpr const char* Secret = "database-fault-secret";

// The tracker in front of a PostgreSQL server of the test's own, which the test stalls,
// stops and restarts.
class DatabaseFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);
        if (!_cluster.Ok())
            GTEST_SKIP() << _cluster.Error();
        _db = _cluster.NewDatabase();
        ASSERT_FALSE(_db.empty()) << _cluster.Error();
        std::ofstream(_dir.File("config.json"))
            << R"({"games": [{"gameId": 42, "secretKey": ")" << Secret << R"("}]})";
    }

    std::vector<std::string> Args(std::vector<std::string> extra = {}) {
        auto args = TlsArgs();
        args.insert(args.end(), {"--config", _dir.File("config.json"), "--db", _db});
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    std::unique_ptr<RunningTracker> Start(std::vector<std::string> extra = {}) {
        return std::make_unique<RunningTracker>(
            Args(std::move(extra)), _dir.File("tracker" + std::to_string(++_started) + ".err"));
    }

    static long Send(Client& client) {
        return client.Post("/tracker/performance", Performance(Secret)).status;
    }

    tests::TempDir _dir;
    tests::PostgresCluster _cluster;
    std::string _db;
    int _started = 0;
};

using Clock = std::chrono::steady_clock;

// A stopped server holds a request no longer than the statement's bound; once it is back the
// tracker serves again on new connections.
TEST_F(DatabaseFaultTest, AStalledDatabaseCostsA500WithinTheBoundThenServiceResumes) {
    auto tracker = Start({"--db-statement-timeout", "1", "--threads", "2"});
    Client client(tracker->port);
    ASSERT_EQ(Send(client), 200);

    ASSERT_TRUE(_cluster.Pause());
    const auto begin = Clock::now();
    const Reply stalled = client.Post("/tracker/performance", Performance(Secret));
    const auto took = Clock::now() - begin;
    EXPECT_EQ(stalled.status, 500);
    EXPECT_EQ(stalled.json().value("ServerReturnCode", 0), -1) << stalled.body;
    // 1 s of statement time and a second of grace; the rest is slack for a loaded machine.
    EXPECT_LT(took, 10s);
    ASSERT_TRUE(_cluster.Resume());

    long status = 0;
    for (int i = 0; i < 50 && status != 200; ++i) {
        status = Send(client);
        if (status != 200)
            std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(status, 200);
    EXPECT_EQ(tracker->Stop(), 0) << tracker->Errors();
}

// A restarted server drops every pooled connection; a request that finds its connection
// broken before anything was committed runs again on a new one, not on another of the
// pool's stale ones.
TEST_F(DatabaseFaultTest, ARestartedDatabaseFailsNoRequest) {
    auto tracker = Start({"--threads", "4"});
    {
        // Every pooled connection has been used once.
        std::vector<std::thread> warm;
        for (int c = 0; c < 8; ++c) {
            warm.emplace_back([&] {
                Client client(tracker->port);
                for (int i = 0; i < 5; ++i)
                    EXPECT_EQ(Send(client), 200);
            });
        }
        for (auto& thread : warm)
            thread.join();
    }
    Client client(tracker->port);
    ASSERT_TRUE(_cluster.Stop());
    ASSERT_TRUE(_cluster.Start()) << _cluster.Error();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Send(client), 200) << tracker->Errors();
    EXPECT_EQ(tracker->Stop(), 0) << tracker->Errors();
}

// Clients that keep sending while the server refuses the tracker's database (every attempt
// a FATAL line in its log): the tracker tries a new connection a few times a second, not once
// per request, and serves again once the database takes connections.
TEST_F(DatabaseFaultTest, AnOutageCostsTheServerAFewConnectionAttempts) {
    const std::size_t from = _db.find("@/") + 2;
    const std::string name = _db.substr(from, _db.find('?') - from);
    auto tracker = Start({"--threads", "4"});
    std::atomic<bool> stop{false};
    std::atomic<int> failed{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 8; ++c) {
        clients.emplace_back([&] {
            Client client(tracker->port);
            while (!stop) {
                if (Send(client) != 200)
                    ++failed;
            }
        });
    }
    std::this_thread::sleep_for(300ms);
    std::string error;
    ASSERT_TRUE(_cluster.Execute("postgres",
                                 "ALTER DATABASE " + name + " ALLOW_CONNECTIONS false; " +
                                     "SELECT pg_terminate_backend(pid) FROM pg_stat_activity " +
                                     "WHERE datname = '" + name + "'",
                                 &error))
        << error;
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(
        _cluster.Execute("postgres", "ALTER DATABASE " + name + " ALLOW_CONNECTIONS true", &error))
        << error;
    std::this_thread::sleep_for(1500ms);
    stop = true;
    for (auto& client : clients)
        client.join();
    EXPECT_GT(failed.load(), 50);
    Client client(tracker->port);
    EXPECT_EQ(Send(client), 200);
    EXPECT_EQ(tracker->Stop(), 0) << tracker->Errors();

    const std::string log = _cluster.ServerLog();
    int refusals = 0;
    for (std::size_t at = log.find("not currently accepting connections"); at != std::string::npos;
         at = log.find("not currently accepting connections", at + 1)) {
        ++refusals;
    }
    // Pauses of 0.1, 0.2, 0.4, 0.8 and 1 s, each tried by at most every worker at once.
    EXPECT_GT(refusals, 0) << log;
    EXPECT_LT(refusals, 40) << log;
}

// SIGTERM after the database stalled under load: the requests in flight are answered (500
// at worst, within the bound), and both trackers exit 0 rather than abort.
TEST_F(DatabaseFaultTest, SigtermAfterAStallUnderLoadExitsCleanly) {
    std::vector<std::unique_ptr<RunningTracker>> trackers;
    trackers.push_back(Start({"--db-statement-timeout", "2"}));
    trackers.push_back(Start({"--db-statement-timeout", "2"}));
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 16; ++c) {
        clients.emplace_back([&, c] {
            Client client(trackers[c % 2]->port);
            while (!stop) {
                if (Send(client) != 0)
                    ++answered;
                else
                    std::this_thread::sleep_for(20ms);
            }
        });
    }
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(_cluster.Pause());
    std::this_thread::sleep_for(4s);
    ASSERT_TRUE(_cluster.Resume());
    std::this_thread::sleep_for(300ms);
    for (auto& tracker : trackers)
        tracker->Signal(SIGTERM);
    for (auto& tracker : trackers)
        EXPECT_EQ(tracker->Stop(SIGTERM), 0) << tracker->Errors();
    stop = true;
    for (auto& client : clients)
        client.join();
    EXPECT_GT(answered.load(), 0);
}

// Stopped while the database is still stalled: the requests in flight are answered, 500
// within the bound, and the tracker still exits 0.
TEST_F(DatabaseFaultTest, SigtermDuringAStallExitsCleanlyWithinTheBound) {
    auto tracker = Start({"--db-statement-timeout", "1", "--threads", "2"});
    std::vector<std::thread> clients;
    std::vector<long> statuses(4, -1);
    {
        Client client(tracker->port);
        ASSERT_EQ(Send(client), 200);
    }
    ASSERT_TRUE(_cluster.Pause());
    for (int c = 0; c < 4; ++c) {
        clients.emplace_back([&, c] {
            Client client(tracker->port);
            statuses[c] = Send(client);
        });
    }
    std::this_thread::sleep_for(300ms);
    const auto begin = Clock::now();
    EXPECT_EQ(tracker->Stop(SIGTERM), 0) << tracker->Errors();
    EXPECT_LT(Clock::now() - begin, 20s);
    for (auto& client : clients)
        client.join();
    // A request the server began is answered; one whose connection the stop found still
    // unaccepted (its worker was held up) is closed, and its client sends it again.
    int answered = 0;
    for (const long status : statuses) {
        EXPECT_TRUE(status == 500 || status == 0) << status;
        answered += status == 500 ? 1 : 0;
    }
    EXPECT_GT(answered, 0);
    _cluster.Resume();
}

// A database that is not up yet is waited for; one that stays down ends the tracker with a
// status of its own, apart from bad arguments (2).
TEST_F(DatabaseFaultTest, ADatabaseDownAtStartIsWaitedForThenGivenUpWithStatus3) {
    ASSERT_TRUE(_cluster.Stop());
    {
        tests::ChildProcess tracker(
            [&] {
                auto argv = Args({"--db-wait", "1"});
                argv.insert(argv.begin(), SLIMEFARM_TRACKER_BINARY);
                return argv;
            }(),
            _dir.File("gaveup.err"));
        EXPECT_EQ(tracker.Wait(30s), 3) << ReadFile(_dir.File("gaveup.err"));
        EXPECT_NE(ReadFile(_dir.File("gaveup.err")).find("--db-wait"), std::string::npos)
            << ReadFile(_dir.File("gaveup.err"));
    }
    {
        // A supervisor that stops the tracker while it waits gets a clean stop at once.
        auto argv = Args({"--db-wait", "60"});
        argv.insert(argv.begin(), SLIMEFARM_TRACKER_BINARY);
        tests::ChildProcess tracker(argv, _dir.File("stopped.err"));
        std::this_thread::sleep_for(500ms);
        tracker.Signal(SIGTERM);
        EXPECT_EQ(tracker.Wait(20s), 0) << ReadFile(_dir.File("stopped.err"));
    }
    auto argv = Args({"--db-wait", "60"});
    argv.insert(argv.begin(), SLIMEFARM_TRACKER_BINARY);
    tests::ChildProcess tracker(argv, _dir.File("waited.err"));
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(_cluster.Start()) << _cluster.Error();
    const auto line = tracker.ReadLine(60s);
    ASSERT_TRUE(line && line->starts_with("listening on ")) << ReadFile(_dir.File("waited.err"));
    const std::string errors = ReadFile(_dir.File("waited.err"));
    EXPECT_NE(errors.find("waiting up to 60 s"), std::string::npos) << errors;
    tracker.Signal(SIGTERM);
    EXPECT_EQ(tracker.Wait(30s), 0);
}

}  // namespace
}  // namespace tracker::process
