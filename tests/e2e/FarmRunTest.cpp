/*
 * Plays an hour of the real game in a child process and checks that its final state file and its
 * save agree, then starts again from that save. Both runs and the prefs commands between them
 * share one save file, so their order matters: play, dump, delete four plots, restart, dump again.
 * State comes back as JSON through RunGame, while DumpSave parses the text that RunForOutput
 * captures from stdout.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/e2e/Process.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace {

const std::string Binary = SLIMEFARM_BINARY;

// Runs the program to its end and returns what it wrote to stdout; the exit code goes to
// `exitCode`.
std::string RunForOutput(const std::vector<std::string>& args, int& exitCode) {
    std::vector<std::string> words{Binary};
    words.insert(words.end(), args.begin(), args.end());
    // These pointers aim into the strings of words, so words must not change or go away until the
    // spawn is done. The closing null marks the end of the list for posix_spawn.
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    int fds[2] = {-1, -1};
    // Stays -1 when the pipe or the spawn fails, which no exited or signalled child can yield.
    exitCode = -1;
    if (pipe(fds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, Binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its own write end before reading: while it stays open, read never
    // reports end of file and the loop below would hang.
    close(fds[1]);
    std::string output;
    char buffer[4096];
    ssize_t n = 0;
    // Drains the pipe before waitpid, because a child with more output than the pipe holds would
    // block on its write and never exit. A failed spawn skips the loop.
    while (rc == 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    if (rc != 0)
        return {};
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal is reported the way shells do it: signal 9 gives 137.
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return output;
}

// The save as `prefs dump` shows it: key -> {type, value text}.
using Save = std::map<std::string, std::pair<std::string, std::string>>;

Save DumpSave(const std::string& prefs) {
    int exitCode = 0;
    const std::string text = RunForOutput({"prefs", "dump", "--prefs", prefs}, exitCode);
    EXPECT_EQ(exitCode, 0);
    Save save;
    std::istringstream lines(text);
    // One entry a line: key, type, then the value, which may hold blanks (dates do).
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string key, type, value;
        // Lines without both a key and a type, blank ones included, are skipped.
        if (!(words >> key >> type))
            continue;
        // Takes the rest of the line after the blanks, so "coinAmount int 250" becomes {"int",
        // "250"}. With nothing after the type, the value stays empty and the entry is still kept.
        std::getline(words >> std::ws, value);
        save[key] = {type, value};
    }
    return save;
}

nlohmann::json RunGame(const std::vector<std::string>& args, const std::string& stateFile) {
    std::vector<std::string> all{"--headless", "--state-out", stateFile};
    all.insert(all.end(), args.begin(), args.end());
    std::string errors;
    EXPECT_EQ(tests::RunProgram(Binary, all, &errors), 0) << errors;
    // Parsing with exceptions off turns a missing or broken state file into a discarded value, so
    // callers assert is_object() before they read members.
    return nlohmann::json::parse(tests::ReadFile(stateFile), nullptr, false);
}

void ExpectInt(const Save& save, const std::string& key, const nlohmann::json& expected) {
    auto it = save.find(key);
    // ASSERT leaves only this helper, not the calling test, so one missing key does not hide the
    // results for the others.
    ASSERT_NE(it, save.end()) << key;
    EXPECT_EQ(it->second.first, "int") << key;
    // Compares text, so the dump must print the number exactly as std::to_string does.
    EXPECT_EQ(it->second.second, std::to_string(expected.get<int>())) << key;
}

void ExpectFloat(const Save& save, const std::string& key, const nlohmann::json& expected) {
    auto it = save.find(key);
    ASSERT_NE(it, save.end()) << key;
    EXPECT_EQ(it->second.first, "float") << key;
    // The save shows floats as text and the state file holds JSON numbers, so rounding up to 1e-5
    // is allowed.
    EXPECT_NEAR(std::stod(it->second.second), expected.get<double>(), 1e-5) << key;
}

// The plots the tutorial gives away: after the first step (second group) and at every
// later start (third group).
const std::vector<std::string> GroundGroupPlots = {"H3V6", "H5V6", "H4V6", "H4V7"};
// The mid land's last plot, which opens the hard land.
const std::string MidLandLastPlot = "H0V4";

TEST(FarmRunTest, AnHourOfAutoplayFinishesTheFarmAndTheNextStartGoesOnFromTheSave) {
    tests::TempDir dir;
    const std::string prefs = dir.File("save.db");

    const nlohmann::json first =
        RunGame({"--autoplay", "--seconds", "3600", "--prefs", prefs}, dir.File("first.json"));
    ASSERT_TRUE(first.is_object());
    EXPECT_EQ(first["tutorial"], nlohmann::json({{"step", 0}, {"finished", true}}));
    for (int colour = 0; colour < 4; ++colour)
        EXPECT_GT(first["harvests"][colour].get<int>(), 0) << "colour " << colour << first;
    const auto& bought = first["plotsBought"];
    EXPECT_NE(std::find(bought.begin(), bought.end(), MidLandLastPlot), bought.end()) << first;
    // The upgrade house was used beyond the tutorial's capacity upgrade.
    EXPECT_GT(first["levels"]["gun"].get<int>() + first["levels"]["speed"].get<int>(), 0);

    // Everything the run achieved is in the save.
    const Save save = DumpSave(prefs);
    ExpectInt(save, "coinAmount", first["coins"]);
    ExpectInt(save, "gunLevel", first["levels"]["gun"]);
    ExpectInt(save, "playerLevel", first["levels"]["speed"]);
    ExpectInt(save, "capacityLevel", first["levels"]["capacity"]);
    ExpectInt(save, "gunUpgradeCost", first["prices"]["gun"]);
    ExpectInt(save, "playerUpgradeCost", first["prices"]["speed"]);
    ExpectInt(save, "capacityUpgradeCost", first["prices"]["capacity"]);
    ExpectInt(save, "maxCapacity", first["capacity"]);
    ExpectFloat(save, "gunPower", first["gunPower"]);
    ExpectFloat(save, "playerSpeed", first["speed"]);
    ExpectInt(save, "firstTime", 1);
    // Each plot's name is also its save key, with 1 standing for bought.
    for (const auto& key : bought)
        ExpectInt(save, key.get<std::string>(), 1);

    // Forget the ground groups, so the next start has to give them away again.
    for (const std::string& key : GroundGroupPlots) {
        std::string errors;
        EXPECT_EQ(tests::RunProgram(Binary, {"prefs", "delete", key, "--prefs", prefs}, &errors), 0)
            << errors;
    }

    // Without --autoplay nothing plays for the farmer, so coins, levels and prices are expected to
    // come back exactly as the first run left them.
    const nlohmann::json second =
        RunGame({"--seconds", "1", "--prefs", prefs}, dir.File("second.json"));
    ASSERT_TRUE(second.is_object());
    EXPECT_EQ(second["coins"], first["coins"]);
    EXPECT_EQ(second["levels"], first["levels"]);
    EXPECT_EQ(second["prices"], first["prices"]);
    EXPECT_EQ(second["plotsBought"], first["plotsBought"]);
    EXPECT_EQ(second["tutorial"], nlohmann::json({{"step", 0}, {"finished", true}}));
    EXPECT_FALSE(second["objects"].contains("WayPointer")) << second["objects"];
    // Dumps afresh, since the earlier copy was taken before the keys were deleted and says nothing
    // about what the second start wrote.
    const Save after = DumpSave(prefs);
    for (const std::string& key : GroundGroupPlots)
        ExpectInt(after, key, 1);
}

}  // namespace
