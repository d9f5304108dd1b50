#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/ChildProcess.h"
#include "tests/support/StoreBackends.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// Goes into both the tracker's and the generator's configuration, which have to agree on it.
constexpr const char* Secret = "loadgen-test-secret";

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The load generator against real trackers on a real database: a short run of simulated
// devices, then its own check of the database. Every entry a tracker answered 200 for must be
// stored exactly once, resent entries included.
class LoadgenTest : public testing::TestWithParam<tests::StoreBackend> {
protected:
    void SetUp() override {
        // An empty location means the backend cannot run on this machine, so the test is skipped
        // rather than failed. TearDown() still runs then and finds no trackers.
        _db = tests::StoreLocation(GetParam(), _dir);
        if (_db.empty())
            GTEST_SKIP() << tests::BackendName(GetParam()) << " cannot run here";
        ASSERT_EQ(tests::ChildProcess::Run({SLIMEFARM_MAKE_TRACKER_CERT, _dir.File("pki")},
                                           _dir.File("cert.err")),
                  0)
            << ReadFile(_dir.File("cert.err"));
        // The extra pair of braces makes "games" an array holding one object. The stream is a
        // temporary, so the file is written and closed at the end of the statement, before a
        // process reads it.
        std::ofstream(_dir.File("tracker.json"))
            << Json{{"games", {{{"gameId", 42}, {"secretKey", Secret}}}}}.dump();
        std::ofstream(_dir.File("game.json")) << Json{{"gameId", 42}, {"secretKey", Secret}}.dump();
    }

    void TearDown() override {
        // Asks for an orderly stop and expects exit code 0, so a tracker that crashed during the
        // run or hangs while stopping fails the test too.
        for (auto& tracker : _trackers) {
            tracker->Signal(SIGTERM);
            EXPECT_EQ(tracker->Wait(30s), 0) << "a tracker did not stop cleanly";
        }
    }

    // Starts one more tracker on the test's database and gives its address.
    std::string StartTracker(const std::vector<std::string>& extra = {}) {
        const std::string name = "tracker" + std::to_string(_trackers.size());
        std::vector<std::string> args = {SLIMEFARM_TRACKER_BINARY,
                                         "--port",
                                         "0",
                                         "--cert",
                                         _dir.File("pki/server.pem"),
                                         "--key",
                                         _dir.File("pki/server.key"),
                                         "--config",
                                         _dir.File("tracker.json"),
                                         "--db",
                                         _db,
                                         "--threads",
                                         "2",
                                         "--peer-connections",
                                         "1000"};
        args.insert(args.end(), extra.begin(), extra.end());
        _trackers.push_back(std::make_unique<tests::ChildProcess>(args, _dir.File(name + ".err")));
        const auto line = _trackers.back()->ReadLine(30s);
        static constexpr std::string_view Prefix = "listening on ";
        if (!line || !line->starts_with(Prefix)) {
            ADD_FAILURE() << "the tracker did not start: " << ReadFile(_dir.File(name + ".err"));
            return "";
        }
        return line->substr(Prefix.size());
    }

    // Runs the load generator to its end; its summary, or null when it wrote none.
    Json RunLoad(const std::string& urls, int* exitCode,
                 const std::vector<std::string>& extra = {}) {
        std::string output;
        std::vector<std::string> args = {SLIMEFARM_LOADGEN_BINARY,
                                         "--url",
                                         urls,
                                         "--ca-file",
                                         _dir.File("pki/ca.pem"),
                                         "--config",
                                         _dir.File("game.json"),
                                         "--devices",
                                         "16",
                                         "--seconds",
                                         "2",
                                         "--rate",
                                         "20",
                                         "--resend-every",
                                         "3",
                                         "--payment-every",
                                         "2",
                                         "--db",
                                         _db,
                                         "--summary",
                                         _dir.File("summary.json")};
        args.insert(args.end(), extra.begin(), extra.end());
        *exitCode = tests::ChildProcess::Run(args, _dir.File("loadgen.err"), &output);
        _output = output + ReadFile(_dir.File("loadgen.err"));
        return Json::parse(ReadFile(_dir.File("summary.json")), nullptr, false);
    }

    static void ExpectNothingLost(const Json& summary) {
        ASSERT_TRUE(summary.is_object());
        EXPECT_EQ(summary["errors"], 0);
        // The run has 16 devices, so more than 16 entries means that at least one device got more
        // than a single entry accepted.
        EXPECT_GT(summary["entriesAccepted"].get<int>(), 16);
        // Gives the two zeros below their meaning: a check that looked at no entries would also
        // report nothing lost and nothing duplicated.
        EXPECT_EQ(summary["entriesChecked"], summary["entriesAccepted"]);
        EXPECT_EQ(summary["lost"], 0);
        EXPECT_EQ(summary["duplicated"], 0);
        // Each kind of request must have been sent at least once, or the result would say nothing
        // about that endpoint.
        for (const char* endpoint : {"initialize", "updateSessionData", "updateSessionDataSuccess",
                                     "updatePlayerProgress"})
            EXPECT_GT(summary["requestsByEndpoint"][endpoint].get<int>(), 0) << endpoint;
    }

    // Declared first and so destroyed last: the folder outlives the process objects whose files it
    // holds.
    tests::TempDir _dir;
    std::string _db;
    std::string _output;
    std::vector<std::unique_ptr<tests::ChildProcess>> _trackers;
};

TEST_P(LoadgenTest, EveryEntryAnsweredIsStoredOnce) {
    const std::string url = StartTracker();
    ASSERT_FALSE(url.empty());
    int exitCode = -1;
    const Json summary = RunLoad(url, &exitCode);
    EXPECT_EQ(exitCode, 0) << _output;
    ExpectNothingLost(summary);
}

// Two trackers on one database: the devices are spread over both, and the database's
// constraints keep resent entries single whichever tracker took them.
TEST_P(LoadgenTest, TwoTrackersOnOneDatabaseLoseAndRepeatNothing) {
    if (GetParam() != tests::StoreBackend::Postgres)
        GTEST_SKIP() << "several trackers share a database server, not a file";
    const std::string first = StartTracker();
    const std::string second = StartTracker();
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    int exitCode = -1;
    // The generator takes several trackers as one comma-separated list.
    const Json summary = RunLoad(first + "," + second, &exitCode);
    EXPECT_EQ(exitCode, 0) << _output;
    ExpectNothingLost(summary);
    // Shows that the generator counted both addresses, not one long one.
    EXPECT_EQ(summary["trackers"], 2);
}

// The tracker SIGKILLed again and again while 64 devices keep it committing in groups: the
// file stays whole (SQLite's own check), and every entry answered 200 is stored exactly once.
// A killed process is the nearest this machine lets a test come to a power loss; what makes
// the answered commits survive that too is the sync of each group, which only a kill of the
// machine itself would show.
TEST(LoadgenFaultTest, TrackerKilledDuringGroupCommitsLosesNothingAndLeavesAWholeFile) {
    tests::TempDir dir;
    ASSERT_EQ(tests::ChildProcess::Run({SLIMEFARM_MAKE_TRACKER_CERT, dir.File("pki")},
                                       dir.File("cert.err")),
              0);
    std::ofstream(dir.File("tracker.json"))
        << Json{{"games", {{{"gameId", 42}, {"secretKey", Secret}}}}}.dump();
    std::ofstream(dir.File("game.json")) << Json{{"gameId", 42}, {"secretKey", Secret}}.dump();
    const std::string db = dir.File("killed.sqlite3");
    int port = 0;
    int started = 0;
    const auto start = [&] {
        const std::string err = dir.File("tracker" + std::to_string(++started) + ".err");
        auto tracker = std::make_unique<tests::ChildProcess>(
            std::vector<std::string>{SLIMEFARM_TRACKER_BINARY, "--port", std::to_string(port),
                                     "--cert", dir.File("pki/server.pem"), "--key",
                                     dir.File("pki/server.key"), "--config",
                                     dir.File("tracker.json"), "--db", db, "--threads", "4",
                                     "--peer-connections", "1000"},
            err);
        const auto line = tracker->ReadLine(30s);
        static constexpr std::string_view Prefix = "listening on https://127.0.0.1:";
        EXPECT_TRUE(line && line->starts_with(Prefix)) << ReadFile(err);
        if (line && line->starts_with(Prefix))
            port = std::atoi(line->c_str() + Prefix.size());
        return tracker;
    };
    auto tracker = start();
    ASSERT_NE(port, 0);
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/tracker";
    tests::ChildProcess load(
        {SLIMEFARM_LOADGEN_BINARY, "--url", url, "--ca-file", dir.File("pki/ca.pem"), "--config",
         dir.File("game.json"), "--devices", "64", "--seconds", "8", "--rate", "0",
         "--resend-every", "3", "--db", db, "--summary", dir.File("summary.json"),
         // Requests in flight when the tracker is killed fail; the run is judged by its check.
         "--allow-failures", "0.5"},
        dir.File("loadgen.err"));
    for (int kill = 0; kill < 3; ++kill) {
        std::this_thread::sleep_for(1500ms);
        tracker->Signal(SIGKILL);
        EXPECT_EQ(tracker->Wait(30s), 128 + SIGKILL);
        tracker = start();
    }
    const std::string output = load.ReadAll(120s);
    EXPECT_EQ(load.Wait(60s), 0) << output << ReadFile(dir.File("loadgen.err"));
    tracker->Signal(SIGTERM);
    EXPECT_EQ(tracker->Wait(30s), 0);

    const Json summary = Json::parse(ReadFile(dir.File("summary.json")), nullptr, false);
    ASSERT_TRUE(summary.is_object()) << output;
    EXPECT_GT(summary["entriesAccepted"].get<int>(), 64);
    EXPECT_EQ(summary["entriesChecked"], summary["entriesAccepted"]);
    EXPECT_EQ(summary["lost"], 0);
    EXPECT_EQ(summary["duplicated"], 0);

    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(handle, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(handle);
}

// Failed requests fail the run, unless the caller allowed that share of them; what was
// answered 200 is still checked.
TEST_P(LoadgenTest, FailedRequestsFailTheRunBeyondTheAllowedShare) {
    if (GetParam() != tests::StoreBackend::Sqlite)
        GTEST_SKIP() << "the exit status does not depend on the database";
    const std::string url = StartTracker({"--fail-first", "5"});
    ASSERT_FALSE(url.empty());
    const struct {
        std::vector<std::string> extra;
        int exit;
    } cases[] = {{{}, 1}, {{"--allow-failures", "0.5"}, 0}};
    for (const auto& c : cases) {
        int exitCode = -1;
        const Json summary = RunLoad(url, &exitCode, c.extra);
        ASSERT_TRUE(summary.is_object()) << _output;
        EXPECT_EQ(exitCode, c.exit) << _output;
        EXPECT_EQ(summary["lost"], 0);
        if (c.exit == 1) {
            EXPECT_EQ(summary["errors"], 5);
            EXPECT_NE(_output.find("5 of "), std::string::npos) << _output;
        }
    }
}

// What cannot run is refused before any device starts.
TEST(LoadgenOptionsTest, BadCommandLinesAreClearErrors) {
    tests::TempDir dir;
    std::ofstream(dir.File("game.json")) << R"({"gameId": 42, "secretKey": "s"})";
    std::ofstream(dir.File("nogame.json")) << R"({"secretKey": "s"})";
    const std::string ok = "https://127.0.0.1:1/tracker";
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--url", "http://127.0.0.1:1/tracker", "--ca-file", "ca", "--config",
          dir.File("game.json")},
         "https addresses only"},
        {{"--url", ok, "--config", dir.File("game.json")}, "are required"},
        {{"--url", ok, "--ca-file", "ca", "--config", dir.File("nogame.json")}, "\"gameId\""},
        {{"--url", ok, "--ca-file", "ca", "--config", dir.File("missing.json")}, "cannot read"},
        {{"--url", ok, "--ca-file", "ca", "--config", dir.File("game.json"), "--devices", "0"},
         "--devices"},
        {{"--url", ok, "--ca-file", "ca", "--config", dir.File("game.json"), "--fast"},
         "needs a value"},
        {{"--url", ok, "--ca-file", "ca", "--config", dir.File("game.json"), "--allow-failures",
          "1.5"},
         "--allow-failures"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {SLIMEFARM_LOADGEN_BINARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(tests::ChildProcess::Run(argv, dir.File("err")), 2) << c.message;
        EXPECT_NE(ReadFile(dir.File("err")).find(c.message), std::string::npos)
            << ReadFile(dir.File("err"));
    }
}

// The backend's name becomes the end of the test's name, as in
// Backends/LoadgenTest.EveryEntryAnsweredIsStoredOnce/Sqlite. GoogleTest accepts only letters,
// digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Backends, LoadgenTest, testing::ValuesIn(tests::StoreBackends()),
                         [](const testing::TestParamInfo<tests::StoreBackend>& info) {
                             return tests::BackendName(info.param);
                         });

}  // namespace
