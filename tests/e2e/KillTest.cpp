#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

// The farm played by the built-in player and killed without warning again and again, each
// time restarted on the same preferences file. A kill may land anywhere: inside a store
// write, between a purchase's writes, while a report is on its way to the tracker. Whatever
// the game had saved must survive it, and whatever the services client had queued must
// reach the tracker in the end.

namespace {

using namespace std::chrono_literals;

const std::string Game = SLIMEFARM_BINARY;
const std::string Tracker = SLIMEFARM_TRACKER_BINARY;
const std::string MakeCert = SLIMEFARM_MAKE_TRACKER_CERT;
const std::string Killer = SLIMEFARM_KILL_AFTER_WRITE;
constexpr const char* Secret = "kill-secret-5d21a7";

// Fixed, so that a failure comes back on the next run with the same kill moments.
constexpr std::uint32_t Seed = 20261223;
constexpr int Kills = 100;

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// One stored value as `prefs dump` lists it: its type word and its text.
struct StoredValue {
    std::string type;
    std::string text;
};

using Store = std::map<std::string, StoredValue>;

// Parses `prefs dump` output: one "KEY TYPE VALUE" line per key, the value running to the end
// of the line (an empty string leaves nothing after the type).
Store ParseDump(const std::string& out) {
    Store store;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t keyEnd = line.find(' ');
        if (keyEnd == std::string::npos)
            continue;
        const std::size_t typeEnd = line.find(' ', keyEnd + 1);
        StoredValue value;
        value.type = line.substr(
            keyEnd + 1, typeEnd == std::string::npos ? std::string::npos : typeEnd - keyEnd - 1);
        if (typeEnd != std::string::npos)
            value.text = line.substr(typeEnd + 1);
        store[line.substr(0, keyEnd)] = value;
    }
    return store;
}

std::optional<double> Number(const Store& store, const std::string& key) {
    const auto it = store.find(key);
    if (it == store.end() || (it->second.type != "int" && it->second.type != "float"))
        return std::nullopt;
    return std::stod(it->second.text);
}

std::string Text(const Store& store, const std::string& key) {
    const auto it = store.find(key);
    return it == store.end() ? std::string() : it->second.text;
}

// Keys of the session entries in a queue text ({"impressionDataList": [{"k": ...}]}).
std::set<std::string> EntryKeys(const std::string& queueText) {
    std::set<std::string> keys;
    const auto queue = nlohmann::json::parse(queueText, nullptr, false);
    if (!queue.is_object() || !queue.contains("impressionDataList") ||
        !queue["impressionDataList"].is_array())
        return keys;
    for (const auto& entry : queue["impressionDataList"]) {
        if (entry.is_object() && entry.contains("k") && entry["k"].is_string())
            keys.insert(entry["k"].get<std::string>());
    }
    return keys;
}

// Keys of the finished progress steps in the stored dictionary ({"m_keys": [...], ...}).
std::set<std::string> StepKeys(const std::string& dictionaryText) {
    std::set<std::string> keys;
    const auto dictionary = nlohmann::json::parse(dictionaryText, nullptr, false);
    if (!dictionary.is_object() || !dictionary.contains("m_keys") ||
        !dictionary["m_keys"].is_array())
        return keys;
    for (const auto& key : dictionary["m_keys"]) {
        if (key.is_string())
            keys.insert(key.get<std::string>());
    }
    return keys;
}

// Keys of the steps in a progress report's list, each its step name followed by its status.
std::set<std::string> ReportedStepKeys(const std::string& listText) {
    std::set<std::string> keys;
    const auto list = nlohmann::json::parse(listText, nullptr, false);
    if (!list.is_array())
        return keys;
    for (const auto& step : list) {
        if (step.is_object() && step.contains("stepName") && step["stepName"].is_string() &&
            step.contains("status") && step["status"].is_number_integer())
            keys.insert(step["stepName"].get<std::string>() +
                        std::to_string(step["status"].get<std::int64_t>()));
    }
    return keys;
}

// The values the game writes through its setters and that only ever grow once written (the
// levels and the upgrade prices); the gun's flame time only ever shrinks.
const std::vector<std::string> GrowingKeys = {
    "gunLevel",          "playerLevel",         "capacityLevel", "gunUpgradeCost",
    "playerUpgradeCost", "capacityUpgradeCost", "maxCapacity",   "playerSpeed"};

// Checks what must hold from one look at the store to the next and says what broke.
std::vector<std::string> LostWrites(const Store& before, const Store& after) {
    std::vector<std::string> faults;
    static const std::regex plotKey("H[0-9]+V[0-9]+");
    for (const auto& [key, value] : before) {
        const bool gameKey = key.rfind("gm", 0) != 0 && key != "settings" &&
                             key != "RetrySessionData" && key != "RetrySessionSuccess";
        if (gameKey && after.count(key) == 0) {
            faults.push_back(key + " was saved as " + value.text + " and is gone");
            continue;
        }
        if ((std::regex_match(key, plotKey) || key == "firstTime") && value.text == "1" &&
            Text(after, key) != "1")
            faults.push_back(key + " was 1 and is now " + Text(after, key));
    }
    for (const auto& key : GrowingKeys) {
        const auto was = Number(before, key);
        const auto now = Number(after, key);
        if (was && (!now || *now < *was))
            faults.push_back(key + " went from " + before.at(key).text + " to " +
                             (now ? after.at(key).text : std::string("nothing")));
    }
    const auto gunWas = Number(before, "gunPower");
    const auto gunNow = Number(after, "gunPower");
    if (gunWas && (!gunNow || *gunNow > *gunWas))
        faults.push_back("gunPower went from " + Text(before, "gunPower") + " to " +
                         Text(after, "gunPower"));
    for (const auto& [key, value] : after) {
        // The services client moves stored text it cannot read aside; a torn write would
        // show up here.
        const std::string suffix = "Unreadable";
        if (key.size() > suffix.size() &&
            key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0)
            faults.push_back("unreadable stored text was moved to " + key + ": " + value.text);
    }
    return faults;
}

class KillTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(tests::ChildProcess::Run({MakeCert, _dir.File("pki")}, _dir.File("cert.err")), 0);
        WriteFile(_dir.File("answers.json"),
                  std::string(R"({"games": [{"gameId": 42, "secretKey": ")") + Secret +
                      R"("}], "gameSettings": {"minClientVersion": 1.0,
                       "appStoreId": "com.slimefarm.game", "trackProgress": true,
                       "liveTuneEnabled": true}, "settings": {}, "qualitySetting": 3})");
        WriteFile(_dir.File("config.json"),
                  std::string(R"({"gameId": 42, "secretKey": ")") + Secret + "\"}");
        // A short delay keeps a report in flight at many of the kills.
        _tracker.emplace(
            std::vector<std::string>{Tracker, "--port", "0", "--cert", _dir.File("pki/server.pem"),
                                     "--key", _dir.File("pki/server.key"), "--answers",
                                     _dir.File("answers.json"), "--db", _dir.File("tracker.db"),
                                     "--delay-ms", "60"},
            _dir.File("tracker.err"));
        const std::optional<std::string> line = _tracker->ReadLine(10s);
        const std::string prefix = "listening on ";
        ASSERT_TRUE(line && line->rfind(prefix, 0) == 0) << "the tracker did not start";
        _url = line->substr(prefix.size());
    }

    // The farm with the built-in player, reporting to the local tracker.
    std::vector<std::string> GameArgs(const std::string& seconds) const {
        return {Game,
                "--headless",
                "--autoplay",
                "--seconds",
                seconds,
                "--prefs",
                _dir.File("prefs.db"),
                "--config",
                _dir.File("config.json"),
                "--tracker-url",
                _url,
                "--ca-file",
                _dir.File("pki/ca.pem"),
                "--debug-log"};
    }

    // The whole store as `prefs dump` lists it; opening it must succeed. A game killed before
    // it made its save has stored nothing, and the read-only dump creates no store.
    Store Dump() const {
        if (!std::filesystem::exists(_dir.File("prefs.db")))
            return ParseDump("");
        std::string out;
        const int status = tests::ChildProcess::Run(
            {Game, "prefs", "dump", "--prefs", _dir.File("prefs.db")}, _dir.File("dump.err"), &out);
        EXPECT_EQ(status, 0) << "the store did not open: "
                             << tests::ReadBytes(_dir.File("dump.err"));
        return ParseDump(out);
    }

    // The recorded requests of one endpoint, with the named field of each.
    std::vector<std::string> Received(const std::string& endpoint, const std::string& field) {
        std::string out;
        tests::ChildProcess::Run({Tracker, "dump", "--db", _dir.File("tracker.db")},
                                 _dir.File("tracker-dump.err"), &out);
        std::vector<std::string> values;
        std::istringstream lines(out);
        std::string line;
        while (std::getline(lines, line)) {
            const auto request = nlohmann::json::parse(line, nullptr, false);
            if (!request.is_object() || request.value("endpoint", "") != endpoint)
                continue;
            for (const auto& pair : request["fields"]) {
                if (pair.is_array() && pair.size() == 2 && pair[0] == field && pair[1].is_string())
                    values.push_back(pair[1].get<std::string>());
            }
        }
        return values;
    }

    // The session entries and progress steps the tracker has received so far.
    std::set<std::string> ReceivedEntries() {
        std::set<std::string> keys;
        for (const auto& data : Received("updateSessionData", "sessionData"))
            for (const auto& key : EntryKeys(data))
                keys.insert(key);
        return keys;
    }
    std::set<std::string> ReceivedSteps() {
        std::set<std::string> keys;
        for (const auto& list : Received("updatePlayerProgress", "progress"))
            for (const auto& key : ReportedStepKeys(list))
                keys.insert(key);
        return keys;
    }

    tests::TempDir _dir;
    std::optional<tests::ChildProcess> _tracker;
    std::string _url;
};

TEST_F(KillTest, RandomKillsLoseNoSavedValueAndNoQueuedReport) {
    std::mt19937 random(Seed);
    std::uniform_int_distribution<int> waitMs(0, 250);
    Store last;
    std::set<std::string> queuedEntries;
    std::set<std::string> finishedSteps;
    const std::string gameErrors = _dir.File("game.err");

    for (int kill = 1; kill <= Kills; ++kill) {
        // Most kills are timed from the moment the services client begins, after the
        // start-up, whose length depends on the machine's load: timed from the start of the
        // process they would all land in the start-up on a busy machine. Every tenth kill
        // lands in the start-up itself.
        const bool inStartUp = kill % 10 == 0;
        const int wait = inStartUp ? waitMs(random) / 10 : waitMs(random);
        SCOPED_TRACE("kill " + std::to_string(kill) + " after " + std::to_string(wait) + " ms" +
                     (inStartUp ? " of start-up" : " of play") + " (seed " + std::to_string(Seed) +
                     ")");
        Store running;
        {
            tests::ChildProcess game(GameArgs("100000"), gameErrors);
            ASSERT_TRUE(game.Started());
            const auto limit = std::chrono::steady_clock::now() + 30s;
            while (!inStartUp &&
                   tests::ReadBytes(gameErrors).find("services: status ") == std::string::npos &&
                   std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(2ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
            // A look at the store while the game plays: whatever it shows was committed
            // before the kill that follows at once, so it must all be there afterwards.
            running = Dump();
            game.Signal(SIGKILL);
            // Any other ending means the game gave up on its own, on this very store.
            ASSERT_EQ(game.Wait(5s), 128 + SIGKILL) << tests::ReadBytes(gameErrors);
        }
        const std::string errors = tests::ReadBytes(gameErrors);
        EXPECT_EQ(errors.find("error: preferences:"), std::string::npos) << errors;

        const Store now = Dump();
        for (const auto& fault : LostWrites(last, running))
            ADD_FAILURE() << "while running: " << fault;
        for (const auto& fault : LostWrites(running, now))
            ADD_FAILURE() << "after the kill: " << fault;
        for (const Store* store : {static_cast<const Store*>(&running), &now}) {
            for (const auto& key : EntryKeys(Text(*store, "gmSentImpressionData")))
                queuedEntries.insert(key);
            for (const auto& key : StepKeys(Text(*store, "gmPlayerProgress")))
                finishedSteps.insert(key);
        }
        last = now;
        if (HasFailure())
            return;
    }

    // The farmer got somewhere across the kills, so the checks above had writes to watch.
    EXPECT_EQ(Text(last, "firstTime"), "1");
    EXPECT_FALSE(queuedEntries.empty()) << "no session entry was ever queued at a kill";

    // A last run that ends normally sends whatever is still queued. How much game time the
    // requests take depends on the machine's load, so the run plays until it has connected
    // and the tracker has everything (or a minute of wall time has passed), and then ends as
    // a closed application ends.
    const auto includes = [](const std::set<std::string>& all, const std::set<std::string>& part) {
        return std::includes(all.begin(), all.end(), part.begin(), part.end());
    };
    {
        tests::ChildProcess game(GameArgs("100000000"), gameErrors);
        ASSERT_TRUE(game.Started());
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (!(tests::ReadBytes(gameErrors).find("services: status Initialized") !=
                     std::string::npos &&
                 includes(ReceivedEntries(), queuedEntries) &&
                 includes(ReceivedSteps(), finishedSteps)) &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(200ms);
        game.Signal(SIGTERM);
        ASSERT_EQ(game.Wait(30s), 0) << tests::ReadBytes(gameErrors);
    }
    for (const auto& fault : LostWrites(last, Dump()))
        ADD_FAILURE() << "after the last run: " << fault;

    const std::set<std::string> receivedEntries = ReceivedEntries();
    for (const auto& key : queuedEntries)
        EXPECT_TRUE(receivedEntries.count(key)) << "session entry " << key << " was lost";
    const std::set<std::string> receivedSteps = ReceivedSteps();
    for (const auto& key : finishedSteps)
        EXPECT_TRUE(receivedSteps.count(key)) << "progress step " << key << " was lost";
}

// The moments where one change of the farm is several stored values, each hit exactly: the
// preloaded killer ends the game right after the commit that writes the named key. What the
// store holds then must agree with itself: the coins plus the worth of the slimes carried
// and waiting in the barn neither rise (a harvest paid twice) nor fall (delivered slimes
// lost), at the kill nor in the run that follows it, and a farm started over is gone whole
// or not at all.
class ExactKillTest : public ::testing::Test {
protected:
    // What a slime of each colour is worth: a fifth of its colour's harvest.
    static constexpr int SlimeWorth[4] = {5, 8, 14, 20};
    static constexpr const char* Colours[4] = {"Cyan", "Blue", "Purple", "Red"};

    void Prepare(const std::vector<std::pair<std::string, int>>& values) {
        for (const auto& [key, value] : values) {
            ASSERT_EQ(tests::ChildProcess::Run({Game, "prefs", "set", key, std::to_string(value),
                                                "--int", "--prefs", Prefs()},
                                               _dir.File("set.err")),
                      0)
                << tests::ReadBytes(_dir.File("set.err"));
        }
    }

    std::vector<std::string> Args(const std::string& input) const {
        std::vector<std::string> args = {Game, "--headless", "--offline", "--seconds",
                                         "8",  "--prefs",    Prefs()};
        if (!input.empty()) {
            WriteFile(_dir.File("input.txt"), input);
            args.insert(args.end(), {"--input", _dir.File("input.txt")});
        }
        return args;
    }

    // A run that the killer ends after the `skip`+1st commit writing the key.
    void RunKilled(const std::string& key, int skip, const std::string& input) {
        std::vector<std::string> argv = {"/usr/bin/env", "LD_PRELOAD=" + Killer,
                                         "SLIMEFARM_KILL_AFTER_KEY=" + key,
                                         "SLIMEFARM_KILL_AFTER_SKIP=" + std::to_string(skip)};
        const std::vector<std::string> args = Args(input);
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_EQ(tests::ChildProcess::Run(argv, _dir.File("game.err")), 128 + SIGKILL)
            << "the game was not killed at the commit of " << key << ": "
            << tests::ReadBytes(_dir.File("game.err"));
    }

    // A run that ends as a closed game ends: the farmer does as in the killed run, and the
    // barn harvests what waits.
    void RunToTheEnd(const std::string& input) {
        ASSERT_EQ(tests::ChildProcess::Run(Args(input), _dir.File("game.err")), 0)
            << tests::ReadBytes(_dir.File("game.err"));
    }

    Store Dump() const {
        std::string out;
        EXPECT_EQ(tests::ChildProcess::Run({Game, "prefs", "dump", "--prefs", Prefs()},
                                           _dir.File("dump.err"), &out),
                  0);
        return ParseDump(out);
    }

    // The coins and what the kept slimes will pay.
    static int Worth(const Store& store) {
        int worth = static_cast<int>(Number(store, "coinAmount").value_or(0));
        for (int colour = 0; colour < 4; ++colour) {
            const std::string name = Colours[colour];
            const double slimes = Number(store, "desktopBarn" + name).value_or(0) +
                                  Number(store, "desktopCarried" + name).value_or(0);
            worth += static_cast<int>(slimes) * SlimeWorth[colour];
        }
        return worth;
    }

    std::string Prefs() const { return _dir.File("prefs.db"); }

    tests::TempDir _dir;
};

// The farmer starts just east of the barn; a second of walking west takes it in.
constexpr const char* WalkIntoTheBarn = "0.2 down\n0.2 stick -1 0\n1.0 up\n";

TEST_F(ExactKillTest, CoinsAndKeptSlimesAgreeWhereverAHarvestOrADeliveryIsKilled) {
    struct Case {
        const char* moment;
        std::vector<std::pair<std::string, int>> stored;
        const char* key;
        int skip;
        const char* input;
    };
    const std::vector<Case> cases = {
        // Five cyan slimes wait in the barn: the start releases them and the barn pays them.
        {"the harvest of waiting slimes",
         {{"desktopBarnCyan", 5}, {"coinAmount", 100}, {"firstTime", 1}},
         "coinAmount",
         0,
         ""},
        // Five carried cyan slimes: the start stores the counts, the delivery moves them to
        // the barn, the harvest pays them.
        {"the start",
         {{"desktopCarriedCyan", 5}, {"coinAmount", 100}, {"firstTime", 1}},
         "desktopCarriedCyan",
         0,
         WalkIntoTheBarn},
        {"the delivery",
         {{"desktopCarriedCyan", 5}, {"coinAmount", 100}, {"firstTime", 1}},
         "desktopCarriedCyan",
         1,
         WalkIntoTheBarn},
        {"the harvest of delivered slimes",
         {{"desktopCarriedCyan", 5}, {"coinAmount", 100}, {"firstTime", 1}},
         "coinAmount",
         0,
         WalkIntoTheBarn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("killed at ") + c.moment);
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(Prefs() + suffix);
        Prepare(c.stored);
        RunKilled(c.key, c.skip, c.input);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(Worth(Dump()), 125) << "right after the kill";
        RunToTheEnd(c.input);
        const Store after = Dump();
        EXPECT_EQ(Worth(after), 125) << "after the next run";
        EXPECT_EQ(Number(after, "coinAmount"), 125) << "every slime is paid once";
    }
}

TEST_F(ExactKillTest, AFarmStartedOverIsGoneWholeOrNotAtAll) {
    const std::vector<std::pair<std::string, int>> farm = {{"coinAmount", 100},
                                                           {"gunLevel", 2},
                                                           {"gunUpgradeCost", 40},
                                                           {"firstTime", 1},
                                                           {"desktopBarnCyan", 3}};
    Prepare(farm);
    RunKilled("coinAmount", 0,
              "1 press MenuCorner/Open\n1.5 press Menu/Panel/Reset\n2 press Menu/Confirm/Yes\n");
    if (HasFatalFailure())
        return;
    const Store store = Dump();
    const bool gone = store.count("coinAmount") == 0;
    for (const auto& [key, value] : farm) {
        if (gone) {
            EXPECT_EQ(store.count(key), 0u) << key << " outlived the coins";
        } else {
            EXPECT_EQ(Number(store, key), value) << key;
        }
    }
    for (const auto& [key, value] : store)
        EXPECT_FALSE(gone && std::regex_match(key, std::regex("H[0-9]+V[0-9]+"))) << key;
}

}  // namespace
