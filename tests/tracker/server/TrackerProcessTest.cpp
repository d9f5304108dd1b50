#include <httplib.h>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <fstream>
#include <functional>
#include <iterator>
#include <latch>
#include <thread>

#include "foundation/utils/Json.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/tracker/server/TrackerProcess.h"
#include "tracker/protocol/FormBody.h"

namespace tracker {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr const char* Secret = "process-test-secret";
using process::ReadFile;
using process::RunningTracker;

using process::Form;

std::string Performance() {
    return process::Performance(Secret);
}

class TrackerProcessTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. The script writes straight into this folder,
    // and CertScriptKeepsExistingFilesAndKeysPrivate later runs it there a second time.
    static void SetUpTestSuite() {
        _certs = new tests::TempDir();
        const int status = tests::ChildProcess::Run(
            {SLIMEFARM_MAKE_TRACKER_CERT, _certs->Path().string()}, _certs->File("make.err"));
        ASSERT_EQ(status, 0) << ReadFile(_certs->File("make.err"));
    }
    static void TearDownTestSuite() {
        delete _certs;
        _certs = nullptr;
    }

    // Gives the tracker one game, 42 with Secret, and a forced answer for payment: status 502 with
    // the body gateway. The settings here are what the initialize answer is compared with.
    void SetUp() override {
        _answers = _dir.File("answers.json");
        std::ofstream(_answers) << R"({
            "games": [{"gameId": 42, "secretKey": ")"
                                << Secret << R"("}],
            "gameSettings": {"interval": 30},
            "settings": {"coins": 5},
            "endpoints": {"payment": {"status": 502, "body": "gateway"}}
        })";
    }

    // Extra arguments come last, and tests rely on a repeated option taking its last value.
    // Passing --port 70000 therefore replaces the 0 above it, and the same goes for --cert, --key
    // and --answers.
    std::vector<std::string> Args(std::vector<std::string> extra) const {
        std::vector<std::string> args = {"--port",    "0",
                                         "--cert",    _certs->File("server.pem"),
                                         "--key",     _certs->File("server.key"),
                                         "--answers", _answers};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    std::unique_ptr<RunningTracker> Start(std::vector<std::string> extra = {}) {
        // The tracker's own check names its first line and errors when it did not start.
        return std::make_unique<RunningTracker>(Args(std::move(extra)), StderrPath());
    }

    // Builds a new client, and so a new connection, for each call, which makes it usable from
    // several threads. The result is false when no answer arrived, so callers test it before
    // reading the status.
    static httplib::Result Post(int port, const std::string& path, const std::string& body) {
        httplib::SSLClient client("127.0.0.1", port);
        client.set_ca_cert_path(_certs->File("ca.pem").c_str());
        client.enable_server_certificate_verification(true);
        client.set_connection_timeout(10);
        client.set_read_timeout(30);
        return client.Post(path.c_str(), body, "application/x-www-form-urlencoded");
    }

    // No answer and a body that is not JSON both end as a null value, so a comparison with the
    // expected object fails instead of crashing.
    static Json BodyOf(const httplib::Result& result) {
        if (!result)
            return Json();
        return KestrelUtils::Json::Parse(result->body).value_or(Json());
    }

    std::vector<Json> Dump(const std::string& db) { return process::Dump(db, StderrPath()); }

    std::string StderrPath() const { return _dir.File("stderr.txt"); }

    // Static because the suite hooks have no fixture object; it is set before the first test and
    // deleted after the last.
    static tests::TempDir* _certs;
    tests::TempDir _dir;
    std::string _answers;
};

tests::TempDir* TrackerProcessTest::_certs = nullptr;

TEST_F(TrackerProcessTest, RecordsEveryRequestInOrderWithTheSecretMasked) {
    const std::string db = _dir.File("t.db");
    auto tracker = Start({"--db", db});
    ASSERT_NE(tracker->port, 0);

    const auto init =
        Post(tracker->port, "/tracker/initialize", Form(Secret, {{"deviceId", "d1"}}));
    ASSERT_TRUE(init);
    EXPECT_EQ(init->status, 200);
    const Json answer = BodyOf(init);
    EXPECT_EQ(answer.at("ServerReturnCode"), 0);
    EXPECT_TRUE(answer.at("playerId").is_number_integer());
    EXPECT_EQ(answer.at("gameSettings"), R"({"interval":30})");
    EXPECT_EQ(answer.at("settings"), R"({"coins":5})");

    const std::string session = Form(Secret, {{"z", "last?"}, {"a", "x y&z"}, {"z", "again"}});
    // Not a session report (no player, no duration): refused, and kept in the raw log.
    EXPECT_EQ(BodyOf(Post(tracker->port, "/tracker/updateSession", session)),
              Json::parse(R"({"ServerReturnCode":2})"));
    const auto refused = Post(tracker->port, "/tracker/updateSession", Form("guess"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    EXPECT_EQ(BodyOf(refused).at("ServerReturnCode"), 3);
    const std::string player = std::to_string(answer.at("playerId").get<std::int64_t>());
    const auto forced = Post(tracker->port, "/tracker/payment",
                             Form(Secret, {{"playerId", player},
                                           {"isSubscription", "0"},
                                           {"receipt", "r"},
                                           {"price", "1.99"},
                                           {"userInitiated", "1"}}));
    ASSERT_TRUE(forced);
    EXPECT_EQ(forced->status, 502);
    EXPECT_EQ(forced->body, "gateway");
    const auto unknown = Post(tracker->port, "/tracker/bogus", Form(Secret));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);

    // Read while the tracker still runs: the write-ahead log is part of what people may see.
    const auto lines = Dump(db);
    EXPECT_EQ(tracker->Stop(SIGINT), 0);
    ASSERT_EQ(lines.size(), 5u);
    Json recordedSession = lines[1];
    EXPECT_TRUE(recordedSession.at("time").is_number_integer());
    recordedSession.erase("time");
    // Of a refused request the log keeps the names and the lengths of the values as sent.
    EXPECT_EQ(recordedSession,
              Json::parse(R"({"endpoint": "updateSession", "status": 400, "code": 2,
        "fields": [["clientApiVersion", "", 3], ["secretKey", "***"], ["gameId", "", 2],
                   ["z", "", 5], ["a", "", 5], ["z", "", 5]],
        "secretMatched": true})"));
    // A status the answers file forced keeps everything, for the test that reads it.
    EXPECT_EQ(lines[3].at("fields")[6], Json::parse(R"(["price", "1.99"])"));
    const std::vector<std::pair<std::string, int>> expected = {{"initialize", 200},
                                                               {"updateSession", 400},
                                                               {"updateSession", 403},
                                                               {"payment", 502},
                                                               {"/tracker/bogus", 404}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].at("endpoint"), expected[i].first);
        EXPECT_EQ(lines[i].at("status"), expected[i].second);
        EXPECT_EQ(lines[i].at("fields")[1], Json::parse(R"(["secretKey", "***"])"));
    }
    EXPECT_EQ(lines[2].at("secretMatched"), false);
    EXPECT_LE(lines[0].at("time").get<std::int64_t>(), lines[4].at("time").get<std::int64_t>());

    for (const auto& file : {db, db + "-wal"})
        EXPECT_EQ(ReadFile(file).find(Secret), std::string::npos) << file;
}

TEST_F(TrackerProcessTest, PlayerIdSurvivesARestartOnTheSameDatabase) {
    const std::string db = _dir.File("players.db");
    Json first;
    // Declared outside the block so that the answers outlive the first tracker, which has to be
    // stopped before the second one opens the database.
    Json other;
    {
        auto tracker = Start({"--db", db});
        first =
            BodyOf(Post(tracker->port, "/tracker/initialize", Form(Secret, {{"deviceId", "A"}})));
        other =
            BodyOf(Post(tracker->port, "/tracker/initialize", Form(Secret, {{"deviceId", "B"}})));
        EXPECT_EQ(tracker->Stop(), 0);
    }
    ASSERT_TRUE(first.contains("playerId")) << first;
    // Two devices must differ, or a tracker that gave everyone the same id would pass the check
    // after the restart.
    EXPECT_NE(first.at("playerId"), other.at("playerId"));

    auto tracker = Start({"--db", db});
    const Json again =
        BodyOf(Post(tracker->port, "/tracker/initialize", Form(Secret, {{"deviceId", "A"}})));
    EXPECT_EQ(again.at("playerId"), first.at("playerId"));
    EXPECT_EQ(tracker->Stop(), 0);
}

TEST_F(TrackerProcessTest, FailFirstAnswers500ToTheFirstRequests) {
    // The count covers the tracker as a whole, not each endpoint: one performance and one
    // initialize request use up the two failures, and the third request is served normally.
    auto tracker = Start({"--fail-first", "2"});
    for (const char* endpoint : {"/tracker/performance", "/tracker/initialize"}) {
        const auto result = Post(tracker->port, endpoint, Form(Secret, {{"deviceId", "d"}}));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 500);
        EXPECT_EQ(result->body, "injected failure");
    }
    const auto served =
        Post(tracker->port, "/tracker/initialize", Form(Secret, {{"deviceId", "d"}}));
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
    EXPECT_EQ(BodyOf(served).at("ServerReturnCode"), 0);
    EXPECT_EQ(tracker->Stop(), 0);
}

TEST_F(TrackerProcessTest, DelayedRequestsAreAllInFlightAtOnce) {
    constexpr int Requests = 50;
    constexpr auto Delay = 1000ms;
    auto tracker = Start({"--delay-ms", std::to_string(Delay.count())});
    ASSERT_NE(tracker->port, 0);

    // Counts the fifty senders plus this thread, so nobody posts before everyone is ready.
    std::latch ready(Requests + 1);
    // Each thread writes just its own elements, so no lock is needed, and they are read after the
    // joins.
    std::vector<int> statuses(Requests, 0);
    std::vector<std::chrono::steady_clock::duration> took(Requests);
    std::vector<std::thread> threads;
    for (int i = 0; i < Requests; ++i) {
        threads.emplace_back([&, i] {
            ready.arrive_and_wait();
            const auto start = std::chrono::steady_clock::now();
            const auto result = Post(tracker->port, "/tracker/performance", Performance());
            took[i] = std::chrono::steady_clock::now() - start;
            // No answer is stored as -1, which fails the later comparison with 200. The checks run
            // on the main thread, where the index can be reported.
            statuses[i] = result ? result->status : -1;
        });
    }
    // Taken before this thread joins the latch, so the measured time includes the whole of every
    // request.
    const auto start = std::chrono::steady_clock::now();
    ready.arrive_and_wait();
    for (auto& thread : threads)
        thread.join();
    const auto elapsed = std::chrono::steady_clock::now() - start;

    for (int i = 0; i < Requests; ++i) {
        EXPECT_EQ(statuses[i], 200) << i;
        EXPECT_GE(took[i], Delay) << i;
    }
    // Served one after another they would take 50 s, and even a pool of 25 workers 2 s: only
    // all fifty waiting together finish this soon.
    EXPECT_LT(elapsed, 2 * Delay - 100ms);
    EXPECT_EQ(tracker->Stop(), 0);
}

TEST_F(TrackerProcessTest, StopsPromptlyWhileDelayedRequestsWait) {
    auto tracker = Start({"--delay-ms", "60000"});
    // The result is ignored, since the request is there just to be waiting when the signal
    // arrives. Its 60 s delay is far longer than the 10 s allowed for the exit.
    std::thread waiting([&] { Post(tracker->port, "/tracker/updateSession", Form(Secret)); });
    // Gives the request time to connect and reach its delay before the stop.
    std::this_thread::sleep_for(300ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(tracker->Stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    // Joined after the timing is done. The thread returns when it gets an answer, loses the
    // connection or reaches its 30 s read timeout.
    waiting.join();
}

TEST_F(TrackerProcessTest, ASecondTrackerCannotShareTheFirstOnesPort) {
    auto first = Start();
    ASSERT_NE(first->port, 0);
    // The second --port overrides the 0 from Args, so both trackers ask for the same number.
    std::vector<std::string> argv = Args({"--port", std::to_string(first->port)});
    argv.insert(argv.begin(), SLIMEFARM_TRACKER_BINARY);
    // Status 1 stands for a start that was well formed but could not listen; unusable arguments or
    // files give 2, as the next test shows.
    EXPECT_EQ(tests::ChildProcess::Run(argv, StderrPath()), 1);
    EXPECT_NE(ReadFile(StderrPath()).find("cannot listen"), std::string::npos)
        << ReadFile(StderrPath());
    EXPECT_EQ(first->Stop(), 0);
}

TEST_F(TrackerProcessTest, BadStartsExitWithStatus2AndAReason) {
    // Valid JSON with a game that lacks its secret. The error must name the exact place,
    // games[0].secretKey.
    std::ofstream(_dir.File("broken.json")) << R"({"games": [{"gameId": 42}]})";
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    // Most cases add one bad value behind the working arguments. Giving server.pem as the key
    // supplies a readable PEM file of the wrong kind, and the folder given to --db exists but is
    // no database. The dump case is written out because dump accepts nothing but --db, and it
    // shows that a missing database is an error there.
    const std::vector<Case> cases = {
        {Args({"--port", "70000"}), "invalid value '70000' for --port"},
        {Args({"--frobnicate"}), "unknown argument"},
        {Args({"--cert", _dir.File("nope.pem")}), "cannot read certificate file"},
        {Args({"--key", _certs->File("server.pem")}), "not a usable PEM"},
        {Args({"--answers", _dir.File("nope.json")}), "cannot read answers file"},
        {Args({"--answers", _dir.File("broken.json")}), "games[0].secretKey"},
        {Args({"--db", _dir.Path().string()}), "cannot open database"},
        {{"dump", "--db", _dir.File("missing.db")}, "cannot open database"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        std::vector<std::string> argv = c.args;
        argv.insert(argv.begin(), SLIMEFARM_TRACKER_BINARY);
        std::string output;
        EXPECT_EQ(tests::ChildProcess::Run(argv, StderrPath(), &output), 2);
        // The problem has to be found before the tracker announces itself, because whoever started
        // it takes that line as the sign that it is ready.
        EXPECT_EQ(output.find("listening"), std::string::npos);
        const std::string err = ReadFile(StderrPath());
        EXPECT_NE(err.find("error: "), std::string::npos) << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    }
}

TEST_F(TrackerProcessTest, CertScriptKeepsExistingFilesAndKeysPrivate) {
    // Holds the contents in the order of the names; the second loop uses the same order, so the
    // index i matches.
    std::vector<std::string> before;
    for (const char* name : {"ca.pem", "ca.key", "server.pem", "server.key"})
        before.push_back(ReadFile(_certs->File(name)));
    ASSERT_EQ(tests::ChildProcess::Run({SLIMEFARM_MAKE_TRACKER_CERT, _certs->Path().string()},
                                       StderrPath()),
              0)
        << ReadFile(StderrPath());
    std::size_t i = 0;
    for (const char* name : {"ca.pem", "ca.key", "server.pem", "server.key"}) {
        SCOPED_TRACE(name);
        // ReadFile returns empty text for a missing file, so without this check a file absent both
        // times would count as unchanged.
        EXPECT_FALSE(before[i].empty());
        EXPECT_EQ(ReadFile(_certs->File(name)), before[i++]);
        struct stat info {};
        ASSERT_EQ(stat(_certs->File(name).c_str(), &info), 0);
        // The mask 077 selects the rights of group and others: mode 0600 gives 0, while 0644 would
        // give 044.
        EXPECT_EQ(info.st_mode & 077, 0u);
    }
}

}  // namespace
}  // namespace tracker

namespace tracker {
namespace {

// The certificate script makes its folder private and never adopts what another user could
// have planted: a folder or key of someone else, open to others or linked elsewhere.
TEST(CertScript, RefusesFoldersAndKeysOthersCouldHavePlantedAndTakesAnyPath) {
    tests::TempDir dir;
    // Returns the script's exit status and sends its messages to the file err, where the cases
    // below look for the reason.
    const auto run = [&](const std::string& folder) {
        return tests::ChildProcess::Run({SLIMEFARM_MAKE_TRACKER_CERT, folder}, dir.File("err"));
    };
    // Neither the folder nor its parent exists yet, so the script has to create both. The two
    // blanks in a row would be lost if the path were split into words on the way.
    const std::string spaced = dir.File("with blanks/pki  dir");
    ASSERT_EQ(run(spaced), 0) << ReadFile(dir.File("err"));
    const std::string key = ReadFile(spaced + "/server.key");
    // A second run on a folder the script made itself must succeed and leave the key as it was.
    ASSERT_EQ(run(spaced), 0) << ReadFile(dir.File("err"));
    EXPECT_EQ(ReadFile(spaced + "/server.key"), key);
    struct stat info {};
    ASSERT_EQ(stat(spaced.c_str(), &info), 0);
    // The mask 0777 drops the file type bits from the mode and leaves the permissions, which must
    // be those of the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    struct Case {
        const char* name;
        // Prepares the given path before the script sees it. The lambdas return nothing, so a
        // failed preparation shows up as a script run that was not refused.
        std::function<void(const std::string&)> plant;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"open folder",
         [](const std::string& f) {
             mkdir(f.c_str(), 0755);
             // The mode passed to mkdir is reduced by the umask: with 077 it would come out as
             // 0700 and the case would test nothing. chmod sets 0755 exactly.
             chmod(f.c_str(), 0755);
         },
         "open to other users"},
        {"linked folder", [&](const std::string& f) { symlink(spaced.c_str(), f.c_str()); },
         "symbolic link"},
        {"open key",
         [&](const std::string& f) {
             // The folder itself is private, so the mode 0644 of the key is what must cause the
             // refusal.
             mkdir(f.c_str(), 0700);
             std::ofstream(f + "/server.pem") << "x";
             std::ofstream(f + "/server.key") << "x";
             chmod((f + "/server.key").c_str(), 0644);
         },
         "open to other users"},
        {"another user's folder",
         [](const std::string& f) {
             mkdir(f.c_str(), 0700);
             if (geteuid() == 0)
                 chown(f.c_str(), 65534, 65534);
         },
         "belongs to another user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Giving a folder to another user takes root. For anyone else the planted folder would
        // still be their own and the script would have no reason to refuse it.
        if (std::string_view(c.name) == "another user's folder" && geteuid() != 0)
            continue;
        // The distance from the start of the vector is the index of the case, so the folders are
        // planted-0 to planted-3 and no case sees what another one left. This needs the loop to
        // iterate by reference.
        const std::string folder =
            dir.File(std::string("planted-") + std::to_string(&c - cases.data()));
        c.plant(folder);
        EXPECT_EQ(run(folder), 1);
        EXPECT_NE(ReadFile(dir.File("err")).find(c.reason), std::string::npos)
            << ReadFile(dir.File("err"));
    }
}

}  // namespace
}  // namespace tracker
