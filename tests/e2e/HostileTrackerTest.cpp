#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/e2e/Process.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;

const std::string Game = SLIMEFARM_BINARY;
const std::string Tracker = SLIMEFARM_TRACKER_BINARY;
const std::string MakeCert = SLIMEFARM_MAKE_TRACKER_CERT;
const std::string Scene = std::string(SLIMEFARM_E2E_DIR) + "/scenes/services.json";
constexpr const char* Secret = "e2e-hostile-7d21aa";
// What the store holds before every run; a run may only replace it with the tracker's own
// well-formed settings.
constexpr const char* SeededSettings = R"({"seed":1})";
constexpr const char* TrackerSettings = R"({"startCoins":100})";

// The certificate authority and server certificate are made once: every tracker of this
// file serves the same pair, so a case costs a tracker start and a game run only.
class Pki {
public:
    static const tests::TempDir& Dir() {
        static const tests::TempDir dir;
        static const bool made = tests::RunProgram(MakeCert, {dir.File("pki")}) == 0;
        EXPECT_TRUE(made) << "the tracker certificate could not be made";
        return dir;
    }
    static std::string File(const std::string& name) { return Dir().File("pki/" + name); }
};

// A local tracker whose normal answers are well formed; `overrides` is merged over its
// answers file to make it hostile.
class HostileTracker {
public:
    HostileTracker(const tests::TempDir& dir, const nlohmann::json& overrides,
                   const std::vector<std::string>& extra = {}) {
        nlohmann::json answers = {
            {"games", {{{"gameId", 42}, {"secretKey", Secret}}}},
            {"gameSettings", {{"liveTuneEnabled", true}, {"trackProgress", true}}},
            {"settings", nlohmann::json::parse(TrackerSettings)},
            {"qualitySetting", 7}};
        // Member by member rather than a merge patch, which would drop the nulls a hostile
        // answer is made of.
        for (const auto& [name, value] : overrides.items())
            answers[name] = value;
        std::ofstream(dir.File("answers.json"), std::ios::binary) << answers.dump();
        std::vector<std::string> argv = {Tracker,
                                         "--port",
                                         "0",
                                         "--cert",
                                         Pki::File("server.pem"),
                                         "--key",
                                         Pki::File("server.key"),
                                         "--answers",
                                         dir.File("answers.json")};
        argv.insert(argv.end(), extra.begin(), extra.end());
        _process.emplace(argv, dir.File("tracker.err"));
        const std::optional<std::string> line = _process->ReadLine(10s);
        const std::string prefix = "listening on ";
        if (line && line->rfind(prefix, 0) == 0)
            _url = line->substr(prefix.size());
        EXPECT_FALSE(_url.empty())
            << "the tracker did not start: " << tests::ReadFile(dir.File("tracker.err"));
    }

    const std::string& Url() const { return _url; }

private:
    std::optional<tests::ChildProcess> _process;
    std::string _url;
};

std::vector<std::string> GameArgs(const tests::TempDir& dir, const std::string& url) {
    std::ofstream(dir.File("config.json"), std::ios::binary)
        << R"({"gameId": 42, "secretKey": ")" << Secret << "\"}";
    return {"--headless",
            "--scene",
            Scene,
            "--prefs",
            dir.File("prefs.db"),
            "--config",
            dir.File("config.json"),
            "--state-out",
            dir.File("state.json"),
            "--tracker-url",
            url,
            "--ca-file",
            Pki::File("ca.pem"),
            "--debug-log"};
}

void SeedSettings(const tests::TempDir& dir) {
    ASSERT_EQ(tests::ChildProcess::Run({Game, "prefs", "set", "settings", SeededSettings,
                                        "--string", "--prefs", dir.File("prefs.db")},
                                       dir.File("seed.err")),
              0);
}

// The store must still open, and its remote settings must be either the seeded copy or the
// tracker's well-formed set, never anything else the tracker sent.
void ExpectStoreIntact(const tests::TempDir& dir, const std::string& expectedSettings) {
    EXPECT_EQ(tests::ChildProcess::Run({Game, "prefs", "dump", "--prefs", dir.File("prefs.db")},
                                       dir.File("dump.err")),
              0)
        << tests::ReadFile(dir.File("dump.err"));
    std::string stored;
    tests::ChildProcess::Run({Game, "prefs", "get", "settings", "--prefs", dir.File("prefs.db")},
                             dir.File("get.err"), &stored);
    while (!stored.empty() && (stored.back() == '\n' || stored.back() == '\r'))
        stored.pop_back();
    EXPECT_EQ(stored, expectedSettings);
}

nlohmann::json ReadState(const tests::TempDir& dir) {
    return nlohmann::json::parse(tests::ReadFile(dir.File("state.json")), nullptr, false);
}

struct HostileCase {
    const char* name;
    // The whole initialize body, sent as it stands in place of the normal answer.
    std::optional<std::string> body;
    // Members written over the normal initialize answer.
    nlohmann::json answer;
    // Whether the client can take the answer.
    bool initialized;
    // Whether the stored remote settings end as the tracker's set (else the seeded copy).
    bool settingsTaken;
    // A piece of the log line that names what was wrong with the answer.
    const char* logHint;
};

using J = nlohmann::json;

std::string DeepArray(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

const char* const Rejected = "Initialization FAILED!";

std::vector<HostileCase> Cases() {
    return {
        // Bodies that are no answer at all.
        {"NotJson", "<html>502 Bad Gateway</html>", J::object(), false, false, "CAN NOT be parsed"},
        {"EmptyBody", "", J::object(), false, false, Rejected},
        // A body that would retitle the terminal and clear it reaches the log escaped.
        {"TerminalControls",
         "\x1b]0;owned\x07\x1b[2J\xc2\x9b"
         "31m",
         J::object(), false, false, "\\x1b]0;owned\\x07\\x1b[2J\\xc2\\x9b31m"},
        {"AnArray", R"([{"ServerReturnCode": 0, "playerId": 5}])", J::object(), false, false,
         Rejected},
        {"AString", R"("ServerReturnCode")", J::object(), false, false, Rejected},
        {"AHugeNumber", "123456789012345678901234567890123456789", J::object(), false, false,
         Rejected},
        {"TruncatedObject", R"({"ServerReturnCode": 0, "playerId": 12)", J::object(), false, false,
         "CAN NOT be parsed"},
        {"DeeplyNested", DeepArray(100000), J::object(), false, false, Rejected},
        {"PlayerIdBeyondDouble",
         R"({"ServerReturnCode": 0, "playerId": 1e400, "gameSettings": "{}"})", J::object(), false,
         false, Rejected},
        {"NoReturnCode", R"({"playerId": 5, "gameSettings": "{}"})", J::object(), false, false,
         "ServerReturnCode"},
        // Objects of the right shape with wrong members.
        {"ReturnCodeNotInteger",
         std::nullopt,
         {{"ServerReturnCode", "zero"}},
         false,
         false,
         "ServerReturnCode"},
        {"PlayerIdText", std::nullopt, {{"playerId", "abc"}}, false, false, "\"playerId\""},
        {"PlayerIdFraction", std::nullopt, {{"playerId", 1.5}}, false, false, "\"playerId\""},
        {"PlayerIdHugeInteger",
         std::nullopt,
         {{"playerId", 18446744073709551615ULL}},
         false,
         false,
         "\"playerId\""},
        {"PlayerIdHugeFloat", std::nullopt, {{"playerId", 1e300}}, false, false, "\"playerId\""},
        {"PlayerIdZero", std::nullopt, {{"playerId", 0}}, false, false, "\"playerId\""},
        {"PlayerIdNull", std::nullopt, {{"playerId", nullptr}}, false, false, "\"playerId\""},
        // A negative id is still a whole, non-zero id the tracker gave out; the client keeps
        // it as it stands.
        {"PlayerIdNegative", std::nullopt, {{"playerId", -5}}, true, true, nullptr},
        {"GameSettingsNotText",
         std::nullopt,
         {{"gameSettings", {{"liveTuneEnabled", true}}}},
         false,
         false,
         "\"gameSettings\""},
        {"GameSettingsNotJson",
         std::nullopt,
         {{"gameSettings", "{liveTuneEnabled"}},
         false,
         false,
         "\"gameSettings\""},
        {"GameSettingsArrayText",
         std::nullopt,
         {{"gameSettings", "[1,2]"}},
         false,
         false,
         "\"gameSettings\""},
        // The server time is optional: one that cannot be used is left out, and the install
        // is still registered.
        {"ServerTimeText", std::nullopt, {{"serverTime", "noon"}}, true, true, "\"serverTime\""},
        {"ServerTimeHuge", std::nullopt, {{"serverTime", 1e300}}, true, true, "\"serverTime\""},
        {"ServerTimeLargestInteger",
         std::nullopt,
         {{"serverTime", 9223372036854775807LL}},
         true,
         true,
         "\"serverTime\""},
        {"ServerTimeNegative", std::nullopt, {{"serverTime", -1000}}, true, true, "\"serverTime\""},
        {"ServerTimeZero", std::nullopt, {{"serverTime", 0}}, true, true, "\"serverTime\""},
        {"AbTestIdText",
         std::nullopt,
         {{"abTestId", "x"}, {"abTestGroup", 1}},
         false,
         false,
         "\"abTestId\""},
        // A bad remote settings entry costs only the remote settings: the saved copy stays.
        {"SettingsNotText",
         std::nullopt,
         {{"settings", {{"startCoins", 5}}}},
         true,
         false,
         "RemoteSettings that are not a JSON object"},
        {"SettingsNotJson",
         std::nullopt,
         {{"settings", "startCoins=5"}},
         true,
         false,
         "RemoteSettings that are not a JSON object"},
        {"SettingsArrayText",
         std::nullopt,
         {{"settings", "[1,2]"}},
         true,
         false,
         "RemoteSettings that are not a JSON object"},
        {"SettingsNull",
         std::nullopt,
         {{"settings", nullptr}},
         true,
         false,
         "RemoteSettings that are not a JSON object"},
        {"SettingsDeeplyNested",
         std::nullopt,
         {{"settings", DeepArray(100000)}},
         true,
         false,
         "RemoteSettings that are not a JSON object"},
        // A bad quality setting costs only the tuner's remote value.
        {"QualitySettingText",
         std::nullopt,
         {{"qualitySetting", "x"}},
         true,
         true,
         "MALFORMED QualitySetting"},
        {"QualitySettingHuge",
         std::nullopt,
         {{"qualitySetting", 1e300}},
         true,
         true,
         "MALFORMED QualitySetting"},
    };
}

// Failures name the case instead of dumping its bytes.
void PrintTo(const HostileCase& hostile, std::ostream* out) {
    *out << hostile.name;
}

class HostileTrackerTest : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileTrackerTest, TheGameRunsOnAndKeepsWhatItHad) {
    const HostileCase& hostile = GetParam();
    tests::TempDir dir;
    J overrides = J::object();
    if (hostile.body)
        overrides["endpoints"]["initialize"]["body"] = *hostile.body;
    if (!hostile.answer.empty())
        overrides["initializeAnswer"] = hostile.answer;
    HostileTracker tracker(dir, overrides);
    ASSERT_FALSE(tracker.Url().empty());
    SeedSettings(dir);

    // The run lasts until the handshake has its outcome, however long the answer takes.
    std::vector<std::string> args = {"--seconds", "100000000"};
    const std::vector<std::string> common = GameArgs(dir, tracker.Url());
    args.insert(args.end(), common.begin(), common.end());
    std::string errors;
    const int exitCode = tests::RunUntilLogged(
        Game, args,
        [](const std::string& log) {
            return log.find("services: status Initialized") != std::string::npos ||
                   log.find("services: status Failed") != std::string::npos;
        },
        &errors);
    ASSERT_EQ(exitCode, 0) << errors;

    const J state = ReadState(dir);
    ASSERT_TRUE(state.is_object()) << "no state file was written";
    const J& services = state["services"];
    if (hostile.initialized) {
        EXPECT_EQ(services["status"], "Initialized") << errors;
        EXPECT_NE(services["playerId"], 0);
    } else {
        EXPECT_NE(services["status"], "Initialized") << errors;
        // Nothing of an answer that cannot be taken whole is kept.
        EXPECT_EQ(services["playerId"], 0);
    }
    // The tuner only ever applies a level it can use.
    ASSERT_TRUE(services["qualitySetting"].is_number_integer());
    EXPECT_GE(services["qualitySetting"].get<int>(), 1);
    EXPECT_LE(services["qualitySetting"].get<int>(), 10);
    if (hostile.logHint != nullptr) {
        EXPECT_NE(errors.find(hostile.logHint), std::string::npos) << errors;
    }
    EXPECT_EQ(errors.find(Secret), std::string::npos) << "the secret key reached the log";
    EXPECT_EQ(errors.find('\x1b'), std::string::npos) << "a raw escape reached the terminal";

    ExpectStoreIntact(dir, hostile.settingsTaken ? TrackerSettings : SeededSettings);
}

INSTANTIATE_TEST_SUITE_P(Answers, HostileTrackerTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<HostileCase>& info) {
                             return std::string(info.param.name);
                         });

// A tracker that holds every answer longer than the client waits: the handshake times out
// and is retried while the game's frames go on, and a quit does not wait for the answer.
TEST(StallingTrackerTest, TheHandshakeTimesOutAndIsRetriedWhileTheGamePlaysOn) {
    tests::TempDir dir;
    HostileTracker tracker(dir, J::object(), {"--delay-ms", "60000"});
    ASSERT_FALSE(tracker.Url().empty());
    SeedSettings(dir);

    std::vector<std::string> argv = {Game, "--seconds", "100000000"};
    const std::vector<std::string> common = GameArgs(dir, tracker.Url());
    argv.insert(argv.end(), common.begin(), common.end());
    tests::ChildProcess game(argv, dir.File("game.err"));
    ASSERT_TRUE(game.Started());

    // The first attempt's time-out is 5 s of wall time; the retry follows 10 s of the
    // game's real time later, which a headless run passes in moments.
    const std::string retrying = "services: status RetryingToSolveConnectionProblems";
    const auto start = std::chrono::steady_clock::now();
    bool retried = false;
    while (!retried && std::chrono::steady_clock::now() - start < 12s) {
        std::this_thread::sleep_for(50ms);
        retried = tests::ReadFile(dir.File("game.err")).find(retrying) != std::string::npos;
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(retried) << tests::ReadFile(dir.File("game.err"));
    EXPECT_GE(waited, 4500ms) << "the first attempt ended before its time-out";

    // The retry is in flight and stalled, yet the game ends as a closed application does.
    const auto stop = std::chrono::steady_clock::now();
    game.Signal(SIGTERM);
    EXPECT_EQ(game.Wait(5s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - stop, 2s);

    const std::string errors = tests::ReadFile(dir.File("game.err"));
    const std::size_t failed = errors.find("Initialization FAILED!\nresponseCode: 0");
    EXPECT_NE(failed, std::string::npos) << errors;
    const J state = ReadState(dir);
    ASSERT_TRUE(state.is_object()) << "no state file was written";
    EXPECT_NE(state["services"]["status"], "Initialized");
    EXPECT_EQ(state["services"]["playerId"], 0);
    // Frames went on during the stall: far more game time passed than the retry interval.
    EXPECT_GT(state["time"].get<double>(), 10.0);
    ExpectStoreIntact(dir, SeededSettings);
}

// With a stalled tracker a run of a given length still takes that long and no longer.
TEST(StallingTrackerTest, ARunEndsOnTimeWhileTheHandshakeIsStalled) {
    tests::TempDir dir;
    HostileTracker tracker(dir, J::object(), {"--delay-ms", "60000"});
    ASSERT_FALSE(tracker.Url().empty());

    std::vector<std::string> argv = {Game, "--seconds", "1.5", "--realtime"};
    const std::vector<std::string> common = GameArgs(dir, tracker.Url());
    argv.insert(argv.end(), common.begin(), common.end());
    // The upper bound is timed from the handshake's start, at the start of play: how long
    // the start-up before it takes depends on the machine's load.
    const auto spawned = std::chrono::steady_clock::now();
    tests::ChildProcess game(argv, dir.File("game.err"));
    ASSERT_TRUE(game.Started());
    const auto limit = std::chrono::steady_clock::now() + 30s;
    while (tests::ReadFile(dir.File("game.err")).find("services: status ") == std::string::npos &&
           std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(2ms);
    const auto start = std::chrono::steady_clock::now();
    const int exitCode = game.Wait(30s);
    const auto ended = std::chrono::steady_clock::now();
    const auto took = ended - start;
    const std::string errors = tests::ReadFile(dir.File("game.err"));
    ASSERT_EQ(exitCode, 0) << errors;
    EXPECT_GE(ended - spawned, 1400ms) << errors;
    // 1.5 s of frames, at most 250 ms for the request in flight, and the closing save.
    EXPECT_LT(took, 3s) << errors;

    const J state = ReadState(dir);
    ASSERT_TRUE(state.is_object()) << "no state file was written";
    EXPECT_EQ(state["frames"], 90);
    EXPECT_EQ(state["services"]["status"], "Initializing");
    EXPECT_EQ(tests::ChildProcess::Run({Game, "prefs", "dump", "--prefs", dir.File("prefs.db")},
                                       dir.File("dump.err")),
              0);
}

}  // namespace
