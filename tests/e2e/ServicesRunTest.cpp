#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/e2e/Process.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackerDump.h"

namespace {

using namespace std::chrono_literals;

const std::string Game = SLIMEFARM_BINARY;
const std::string Tracker = SLIMEFARM_TRACKER_BINARY;
const std::string MakeCert = SLIMEFARM_MAKE_TRACKER_CERT;
const std::string Scene = std::string(SLIMEFARM_E2E_DIR) + "/scenes/services.json";
// Goes into both the tracker's answers and the game's config, which must agree for the handshake
// to succeed. ReadState also searches the game's output for it, so it has to be a text that would
// not turn up there by chance.
constexpr const char* Secret = "e2e-secret-0f3b9c";
// The debug log's lines for the handshake's outcomes.
const std::string Initialized = "services: status Initialized";
const std::string Failed = "services: status Failed";

// The temporary stream is flushed and closed at the end of the statement, so a process started
// afterwards finds the whole text.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A local tracker over HTTPS with its own certificate authority, answers and database.
class LocalTracker {
public:
    // `extra` is appended to the tracker's command line, for options such as --fail-first or
    // --delay-ms. The body uses EXPECT because gtest's ASSERT macros return from the function,
    // which a constructor does not allow.
    LocalTracker(const tests::TempDir& dir, std::vector<std::string> extra = {}) : _dir(dir) {
        // The certificate files have to exist before the tracker starts, as its arguments name
        // them.
        EXPECT_EQ(tests::RunProgram(MakeCert, {dir.File("pki")}), 0);
        WriteFile(
            dir.File("answers.json"),
            std::string(R"({"games": [{"gameId": 42, "secretKey": ")") + Secret +
                R"("}], "gameSettings": {"minClientVersion": 1.0, "appStoreId": "com.slimefarm.game",
                 "trackProgress": true, "liveTuneEnabled": true},
                 "settings": {"idfaAuthenticationOnInitialize": false, "startCoins": 100, "greeting": "h\u00e9llo"},
                 "qualitySetting": 7})");
        // Port 0 leaves the choice of a free port to the system, so the address is known only from
        // the line the tracker prints.
        std::vector<std::string> argv = {Tracker,
                                         "--port",
                                         "0",
                                         "--cert",
                                         dir.File("pki/server.pem"),
                                         "--key",
                                         dir.File("pki/server.key"),
                                         "--answers",
                                         dir.File("answers.json"),
                                         "--db",
                                         dir.File("tracker.db")};
        argv.insert(argv.end(), extra.begin(), extra.end());
        _process.emplace(argv, dir.File("tracker.err"));
        // Waiting for this line also keeps a game from starting before the tracker listens.
        const std::optional<std::string> line = _process->ReadLine(10s);
        const std::string prefix = "listening on ";
        // rfind with position 0 can match only at the start, which makes this a test for the
        // prefix. Any other line, or none within 10 s, leaves the address empty and fails the
        // check below.
        if (line && line->rfind(prefix, 0) == 0)
            _url = line->substr(prefix.size());
        EXPECT_FALSE(_url.empty()) << "the tracker did not start";
    }

    const std::string& Url() const { return _url; }
    std::string CaFile() const { return _dir.File("pki/ca.pem"); }

    // The recorded requests, in the order received.
    std::vector<nlohmann::json> Requests() const {
        // The database is read again on each call, so the list can be compared with one taken
        // earlier in the same test.
        return tests::ReadTrackerDump(Tracker, _dir.File("tracker.db"), _dir.File("dump.err"));
    }

private:
    // Only a reference: the TempDir must outlive the tracker. Declaring it first in a test ensures
    // that, since locals are destroyed in reverse order.
    const tests::TempDir& _dir;
    std::optional<tests::ChildProcess> _process;
    std::string _url;
};

// What one finished game leaves behind. `state` is a discarded JSON value when the state file is
// missing or malformed, and indexing that throws, so the tests assert the exit code before they
// look into it.
struct GameRun {
    int exitCode = -1;
    std::string errors;
    nlohmann::json state;
};

// Writes the matching config file and builds the arguments without the program's name, which the
// run functions add. `extra` goes last, so an option given again there follows the default one;
// the wrong-secret test relies on this for its own --config.
std::vector<std::string> GameArgs(const tests::TempDir& dir, const std::vector<std::string>& extra,
                                  const std::string& seconds) {
    WriteFile(dir.File("config.json"),
              std::string(R"({"gameId": 42, "secretKey": ")") + Secret + "\"}");
    std::vector<std::string> args = {"--headless",
                                     "--scene",
                                     Scene,
                                     "--seconds",
                                     seconds,
                                     "--prefs",
                                     dir.File("prefs.db"),
                                     "--config",
                                     dir.File("config.json"),
                                     "--state-out",
                                     dir.File("state.json"),
                                     "--debug-log"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// `run.errors` must be filled before this call, because the log is searched for the secret as well
// as the state file. Both run functions end here, so every run through them gets this check.
void ReadState(const tests::TempDir& dir, GameRun& run) {
    const std::string text = tests::ReadFile(dir.File("state.json"));
    // With exceptions off, a bad text gives a discarded value instead of ending the test with a
    // parse error.
    run.state = nlohmann::json::parse(text, nullptr, false);
    EXPECT_EQ(text.find(Secret), std::string::npos) << "the secret key reached the state file";
    EXPECT_EQ(run.errors.find(Secret), std::string::npos) << "the secret key reached the log";
}

// A headless hour passes in about a second of wall time: long enough for the real requests
// to the local tracker (a few milliseconds each) to come back, retries included.
GameRun RunGame(const tests::TempDir& dir, const std::vector<std::string>& extra,
                const std::string& seconds = "900") {
    GameRun run;
    run.exitCode = tests::RunProgram(Game, GameArgs(dir, extra, seconds), &run.errors);
    ReadState(dir, run);
    return run;
}

// Plays until the log satisfies `done` (within a minute of wall time), then ends the run as
// a closed application ends.
GameRun RunGameUntil(const tests::TempDir& dir, const std::vector<std::string>& extra,
                     const std::function<bool(const std::string&)>& done) {
    GameRun run;
    // The game time is far longer than the run is meant to last, so the predicate or the time
    // limit ends it. Both give the same exit code when the game closes properly, which is why the
    // tests also check the status reached.
    run.exitCode =
        tests::RunUntilLogged(Game, GameArgs(dir, extra, "100000000"), done, &run.errors);
    ReadState(dir, run);
    return run;
}

// A recorded field is a [name, value] pair. The order is kept, so comparing with a list also
// checks the order in which the game sent its form.
std::vector<std::string> FieldNames(const nlohmann::json& request) {
    std::vector<std::string> names;
    for (const auto& field : request["fields"])
        names.push_back(field[0].get<std::string>());
    return names;
}

// Steps on by one character, so overlapping matches count: "aa" is found twice in "aaa", where
// tests::Logged would see it once.
std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Two runs on one store: the first connects and saves the remote settings, the second is kept
// offline and must still have them without sending anything.
TEST(ServicesRunTest, AFirstRunRegistersWithTheTrackerAndKeepsItsRemoteSettings) {
    tests::TempDir dir;
    LocalTracker tracker(dir);
    // "Initializing" does not contain the awaited text, so the wait cannot end at the start of the
    // handshake.
    GameRun run = RunGameUntil(dir, {"--tracker-url", tracker.Url(), "--ca-file", tracker.CaFile()},
                               tests::Logged(Initialized));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.state["services"]["status"], "Initialized") << run.errors;
    EXPECT_GE(run.state["services"]["playerId"].get<std::int64_t>(), 1);
    EXPECT_EQ(run.state["services"]["remoteSettingsReceived"], true);
    // The tracker's quality setting, with live tuning on in its game settings.
    EXPECT_EQ(run.state["services"]["qualitySetting"], 7);

    // Kept until the end of the test, where its size shows whether the offline run sent anything.
    const auto requests = tracker.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0]["endpoint"], "initialize");
    EXPECT_EQ(FieldNames(requests[0]),
              (std::vector<std::string>{"clientApiVersion", "secretKey", "gameId", "platform",
                                        "environment", "deviceId", "userAge", "lang", "deviceModel",
                                        "deviceOs", "clientVersion", "refSource", "adjustId"}));
    // The first field is clientApiVersion, as the list above requires; index 1 is its value.
    EXPECT_EQ(requests[0]["fields"][0][1], "1.2");
    EXPECT_EQ(requests[0]["secretMatched"], true);

    // The remote settings are stored exactly as the tracker sent them.
    std::string stored;
    // A separate process reads the store after the game has ended, so only what reached the file
    // can show up.
    tests::ChildProcess::Run({Game, "prefs", "get", "settings", "--prefs", dir.File("prefs.db")},
                             dir.File("get.err"), &stored);
    EXPECT_NE(stored.find(R"("startCoins":100)"), std::string::npos) << stored;
    // C3 A9 is the UTF-8 form of the letter that answers.json spells as an escape. The l after
    // \xA9 is no hex digit, so the C++ escape ends where it should.
    EXPECT_NE(stored.find("h\xC3\xA9llo"), std::string::npos) << stored;

    // Offline, the next run starts from the saved copy.
    GameRun offline =
        RunGame(dir, {"--offline", "--tracker-url", tracker.Url(), "--ca-file", tracker.CaFile()});
    ASSERT_EQ(offline.exitCode, 0) << offline.errors;
    EXPECT_EQ(offline.state["services"]["status"], "WaitingToConnectInternet");
    EXPECT_EQ(offline.state["services"]["remoteSettingsReceived"], true);
    // The tracker was running and its address was given, so an equal count means that --offline
    // itself kept the game silent.
    EXPECT_EQ(tracker.Requests().size(), requests.size());
}

// The endpoints are appended to the base address with a slash of their own, so a base
// given with trailing slashes, from any of the three sources, reaches the same endpoints.
TEST(ServicesRunTest, ATrackerAddressWithTrailingSlashesReachesTheEndpoints) {
    tests::TempDir dir;
    LocalTracker tracker(dir);
    WriteFile(dir.File("slash.json"), std::string(R"({"gameId": 42, "secretKey": ")") + Secret +
                                          R"(", "trackerUrl": ")" + tracker.Url() + "/\"}");
    struct Source {
        const char* name;
        std::vector<std::string> args;
        const char* environment;
    };
    const std::vector<Source> sources = {
        {"--tracker-url", {"--tracker-url", tracker.Url() + "/"}, nullptr},
        {"the config file", {"--config", dir.File("slash.json")}, nullptr},
        {"the environment", {}, "//"},
    };
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        std::filesystem::remove(dir.File("prefs.db"));
        if (source.environment != nullptr)
            ::setenv("SLIMEFARM_TRACKER_URL", (tracker.Url() + source.environment).c_str(), 1);
        std::vector<std::string> args = source.args;
        args.insert(args.end(), {"--ca-file", tracker.CaFile()});
        GameRun run = RunGameUntil(dir, args, tests::Logged(Initialized));
        ::unsetenv("SLIMEFARM_TRACKER_URL");
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(run.state["services"]["status"], "Initialized") << run.errors;
    }
    for (const auto& request : tracker.Requests())
        EXPECT_EQ(request["status"], 200) << request["endpoint"];
}

// The tracker is told to fail the first two attempts. The test checks the number of requests, the
// order of the statuses and the pause before each retry.
TEST(ServicesRunTest, FailedAttemptsAreRetriedUntilTheTrackerAnswers) {
    tests::TempDir dir;
    LocalTracker tracker(dir, {"--fail-first", "2"});
    GameRun run = RunGameUntil(dir, {"--tracker-url", tracker.Url(), "--ca-file", tracker.CaFile()},
                               tests::Logged(Initialized));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.state["services"]["status"], "Initialized") << run.errors;
    std::size_t initializes = 0;
    for (const auto& r : tracker.Requests())
        initializes += r["endpoint"] == "initialize" ? 1 : 0;
    // Two failed attempts and the one that was answered.
    EXPECT_EQ(initializes, 3u);
    // The handshake's course, as the debug log shows it: each status with its real time.
    std::vector<std::string> statuses;
    std::vector<double> times;
    const std::string marker = "services: status ";
    // Takes the name and the time from each status line. From "services: status Failed at 12.5" it
    // gets "Failed" and 12.5: the name ends at " at ", the number starts four characters later,
    // and stod stops at the first character that is not part of it.
    for (std::size_t at = run.errors.find(marker); at != std::string::npos;
         at = run.errors.find(marker, at + 1)) {
        const std::size_t nameStart = at + marker.size();
        const std::size_t nameEnd = run.errors.find(" at ", nameStart);
        statuses.push_back(run.errors.substr(nameStart, nameEnd - nameStart));
        times.push_back(std::stod(run.errors.substr(nameEnd + 4)));
    }
    EXPECT_EQ(statuses,
              (std::vector<std::string>{
                  "Initializing", "Failed", "Initializing", "RetryingToSolveConnectionProblems",
                  "Failed", "Initializing", "RetryingToSolveConnectionProblems", "Initialized"}))
        << run.errors;
    // Each retry starts 10 s of real time after the failure (to within a frame).
    if (times.size() == 8) {
        // Entries 1 and 4 are the two failures, 2 and 5 the attempts that follow them. The size is
        // checked first because the comparison above does not stop the test, and a shorter list
        // would be read past its end.
        EXPECT_NEAR(times[2] - times[1], 10.0, 1.0 / 30);
        EXPECT_NEAR(times[5] - times[4], 10.0, 1.0 / 30);
    }
}

// The game is not given --ca-file, so nothing tells it to accept the tracker's own certificate
// authority. Waiting for a second failure proves that it tried again after the first.
TEST(ServicesRunTest, AnUntrustedCertificateNeverSucceedsAndTheClientKeepsRetrying) {
    tests::TempDir dir;
    LocalTracker tracker(dir);
    GameRun run = RunGameUntil(dir, {"--tracker-url", tracker.Url()}, tests::Logged(Failed, 2));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // The stop may come at any point of the retry cycle, so the test rules out success instead of
    // naming one status.
    EXPECT_NE(run.state["services"]["status"], "Initialized");
    EXPECT_EQ(run.state["services"]["playerId"], 0);
    EXPECT_GE(Count(run.errors, "Initialization FAILED!"), 2u) << run.errors;
    // The connection breaks off in the TLS handshake, before any HTTP request is sent, so the
    // tracker has nothing to record.
    EXPECT_TRUE(tracker.Requests().empty());
}

TEST(ServicesRunTest, AWrongSecretKeyIsRefused) {
    tests::TempDir dir;
    LocalTracker tracker(dir);
    // Only the secret is in this file. It is passed as a second --config, after the one GameArgs
    // supplies.
    WriteFile(dir.File("wrong.json"), R"({"secretKey": "not-the-secret"})");
    GameRun run = RunGameUntil(dir,
                               {"--tracker-url", tracker.Url(), "--ca-file", tracker.CaFile(),
                                "--config", dir.File("wrong.json")},
                               tests::Logged(Failed));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.state["services"]["status"], "Initialized");
    const auto requests = tracker.Requests();
    // A refused request is recorded too, and indexing an empty list below would be invalid.
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0]["secretMatched"], false);
}

// Keys of the session entries held in a queue text ({"impressionDataList": [{"k": ...}]}).
std::set<std::string> EntryKeys(const std::string& queueText) {
    std::set<std::string> keys;
    // Empty or broken text parses to a discarded value, which is no object. A missing queue, an
    // unreadable one and an empty one therefore all give an empty set.
    const auto queue = nlohmann::json::parse(queueText, nullptr, false);
    // The order matters: on a const JSON value, operator[] with an absent key is undefined, so
    // contains has to come first.
    if (!queue.is_object() || !queue.contains("impressionDataList") ||
        !queue["impressionDataList"].is_array())
        return keys;
    for (const auto& entry : queue["impressionDataList"]) {
        if (entry.is_object() && entry.contains("k") && entry["k"].is_string())
            keys.insert(entry["k"].get<std::string>());
    }
    return keys;
}

// The first run is killed once its store shows a queued entry. Whatever the store holds after the
// kill is what the second run, on the same preferences file, has to deliver.
TEST(ServicesRunTest, AKilledGameLosesNoQueuedSessionEntry) {
    tests::TempDir dir;
    // Slow answers keep a session report in flight at any moment.
    LocalTracker tracker(dir, {"--delay-ms", "300"});
    WriteFile(dir.File("config.json"),
              std::string(R"({"gameId": 42, "secretKey": ")") + Secret + "\"}");
    // Both runs take these, which gives them the same store and the same tracker.
    const std::vector<std::string> common = {"--headless",
                                             "--scene",
                                             Scene,
                                             "--prefs",
                                             dir.File("prefs.db"),
                                             "--config",
                                             dir.File("config.json"),
                                             "--tracker-url",
                                             tracker.Url(),
                                             "--ca-file",
                                             tracker.CaFile()};
    // Starts the game binary once more just to print the queue, also while the playing game has
    // the same store open.
    const auto queuedNow = [&] {
        std::string queued;
        tests::ChildProcess::Run(
            {Game, "prefs", "get", "gmSentImpressionData", "--prefs", dir.File("prefs.db")},
            dir.File("get.err"), &queued);
        return EntryKeys(queued);
    };
    // Collects keys over all session reports so far; an entry that was sent twice counts once.
    const auto received = [&] {
        std::set<std::string> keys;
        for (const auto& request : tracker.Requests()) {
            if (request["endpoint"] != "updateSessionData")
                continue;
            for (const auto& field : request["fields"]) {
                if (field[0] == "sessionData") {
                    for (const auto& key : EntryKeys(field[1].get<std::string>()))
                        keys.insert(key);
                }
            }
        }
        return keys;
    };
    // The kill comes once the store shows a queued entry, however long the start-up and the
    // handshake take on a busy machine.
    std::vector<std::string> first = {Game, "--seconds", "100000000"};
    // ChildProcess takes the program as the first word, so `first` begins with it. `second` does
    // not, because RunUntilLogged puts the program in front itself.
    first.insert(first.end(), common.begin(), common.end());
    {
        tests::ChildProcess game(first, dir.File("first.err"));
        ASSERT_TRUE(game.Started());
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (queuedNow().empty() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(50ms);
        // SIGKILL cannot be caught, so no closing code gets to run and the store stays as the last
        // write left it.
        game.Signal(SIGKILL);
        // 128 + 9 = 137. Any other status would mean that the game had ended by itself before the
        // signal.
        EXPECT_EQ(game.Wait(5s), 128 + SIGKILL);
    }
    // Read again after the kill, since the queue may have changed between the last look and the
    // signal.
    const std::set<std::string> waiting = queuedNow();
    ASSERT_FALSE(waiting.empty()) << "nothing was queued when the game was killed";

    // The next run plays until it has connected and the tracker has every waiting entry (or
    // a minute has passed).
    std::vector<std::string> second = {"--seconds", "100000000", "--debug-log"};
    // --debug-log belongs to this run alone: its predicate searches the log for a status line,
    // while the first run is watched through its store.
    second.insert(second.end(), common.begin(), common.end());
    std::string errors;
    const auto allReceived = [&](const std::string& log) {
        // Checked first because it costs little; asking the tracker means reading its whole
        // database at each poll.
        if (log.find(Initialized) == std::string::npos)
            return false;
        const std::set<std::string> keys = received();
        // std::includes needs both ranges sorted, which std::set guarantees.
        return std::includes(keys.begin(), keys.end(), waiting.begin(), waiting.end());
    };
    // An exit code of 0 also follows when the minute runs out, so the entries are compared once
    // more below, where a lost one is named.
    ASSERT_EQ(tests::RunUntilLogged(Game, second, allReceived, &errors), 0) << errors;

    const std::set<std::string> keys = received();
    for (const auto& key : waiting)
        EXPECT_TRUE(keys.count(key)) << "entry " << key << " never reached the tracker";
}

// Keys of the session entries that the recorded updateSessionData requests carried.
std::set<std::string> SentEntryKeys(const std::vector<nlohmann::json>& requests) {
    std::set<std::string> keys;
    for (const auto& request : requests) {
        if (request["endpoint"] != "updateSessionData")
            continue;
        // A request without the field counts as empty text, from which EntryKeys gets no keys.
        for (const auto& key : EntryKeys(tests::FormField(request, "sessionData").value_or("")))
            keys.insert(key);
    }
    return keys;
}

// Strips the line end that follows the printed value, so that the result can be compared with a
// key exactly. A stored text that itself ends in line breaks would lose them here.
std::string StoredText(const tests::TempDir& dir, const std::string& key) {
    std::string text;
    tests::ChildProcess::Run({Game, "prefs", "get", key, "--prefs", dir.File("prefs.db")},
                             dir.File("get.err"), &text);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// A short real-time run ends with one session report in flight, the one made when focus is
// lost at quit (the first interval report would come after 30 s). Its answer comes within
// the closing sequence's grace, so the accepted entry leaves the queue before the process
// ends and the next run never sends it again.
TEST(ServicesRunTest, AReportAnsweredWhileTheGameQuitsLeavesTheQueue) {
    tests::TempDir dir;
    LocalTracker tracker(dir);
    const std::vector<std::string> args = {"--realtime", "--tracker-url", tracker.Url(),
                                           "--ca-file", tracker.CaFile()};
    GameRun first = RunGame(dir, args, "1.5");
    ASSERT_EQ(first.exitCode, 0) << first.errors;
    ASSERT_EQ(first.state["services"]["status"], "Initialized") << first.errors;

    const auto firstRequests = tracker.Requests();
    // Pointers into firstRequests, which is const and lives to the end of the test, so they stay
    // valid.
    std::vector<const nlohmann::json*> reports;
    for (const auto& request : firstRequests) {
        if (request["endpoint"] == "updateSessionData")
            reports.push_back(&request);
    }
    // An ASSERT, because the first report is dereferenced right after it.
    ASSERT_EQ(reports.size(), 1u) << first.errors;
    EXPECT_EQ((*reports[0])["status"], 200);
    const std::set<std::string> quitKeys =
        EntryKeys(tests::FormField(*reports[0], "sessionData").value_or(""));
    // Exactly one key: the checks below take it with begin(), which needs a set that is not empty.
    ASSERT_EQ(quitKeys.size(), 1u);

    // Passes for an emptied queue and for a key that is not stored at all.
    EXPECT_TRUE(EntryKeys(StoredText(dir, "gmSentImpressionData")).empty())
        << StoredText(dir, "gmSentImpressionData");
    // Accepted, and waiting for the confirmation that the grace does not wait for.
    EXPECT_EQ(StoredText(dir, "gmUpdatedSessionDataKeys"), *quitKeys.begin());

    // An entry key is the player id and a second of the tracker's clock, so this run's own
    // report, 1.5 s later, has a key of its own.
    GameRun second = RunGame(dir, args, "1.5");
    ASSERT_EQ(second.exitCode, 0) << second.errors;
    const auto allRequests = tracker.Requests();
    // Requests come in the order received, so those past the first run's count belong to the
    // second run: with 3 before and 6 now, the last 3 are looked at.
    const std::set<std::string> sentAgain = SentEntryKeys(std::vector<nlohmann::json>(
        allRequests.begin() + static_cast<std::ptrdiff_t>(firstRequests.size()),
        allRequests.end()));
    // One key proves that the second run did report, so the old key is not absent merely because
    // nothing was sent.
    EXPECT_EQ(sentAgain.size(), 1u) << second.errors;
    EXPECT_FALSE(sentAgain.count(*quitKeys.begin())) << "the entry was sent again";
}

}  // namespace
