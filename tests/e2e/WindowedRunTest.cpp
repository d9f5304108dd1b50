#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/e2e/FarmLayout.h"
#include "tests/e2e/Picture.h"
#include "tests/e2e/Process.h"
#include "tests/e2e/VirtualDisplay.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace {

const std::string Binary = SLIMEFARM_BINARY;
const std::string Tracker = SLIMEFARM_TRACKER_BINARY;
const std::string MakeCert = SLIMEFARM_MAKE_TRACKER_CERT;
constexpr int ScreenWidth = 1280;
constexpr int ScreenHeight = 720;

using Rgb = tests::Picture::Rgb;

bool Cyan(const Rgb& p) {
    return p.r < 140 && p.g > 150 && p.b > 150;
}
// Purple also when the tutorial panel's shade lies over it.
bool Purple(const Rgb& p) {
    return p.b > p.g + 35 && p.r > p.g + 15;
}
// Text is drawn white on the HUD; the farm has no white this bright in those places.
bool TextWhite(const Rgb& p) {
    return p.r > 215 && p.g > 215 && p.b > 215;
}
bool Shaded(const Rgb& p) {
    return p.r < 110 && p.g < 110 && p.b < 110;
}

// A stored text value of a save, as `prefs get` prints it.
std::string StoredText(const std::string& prefs, const std::string& key) {
    std::string text;
    tests::ChildProcess::Run({Binary, "prefs", "get", key, "--prefs", prefs}, prefs + ".err",
                             &text);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// Runs the windowed game on a private X server with Mesa's software renderer.
class WindowedRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(_display.Name().empty()) << _display.Error();
        setenv("DISPLAY", _display.Name().c_str(), 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        unsetenv("WAYLAND_DISPLAY");
    }
    void TearDown() override { unsetenv("DISPLAY"); }

    // A run on a fresh save (offline unless told otherwise); returns its state file.
    nlohmann::json Run(std::vector<std::string> args, const std::string& name,
                       bool offline = true) {
        if (offline)
            args.push_back("--offline");
        args.insert(args.end(),
                    {"--prefs", _dir.File(name + ".db"), "--screenshot", _dir.File(name + ".png"),
                     "--state-out", _dir.File(name + ".json")});
        std::string errors;
        EXPECT_EQ(tests::RunProgram(Binary, args, &errors), 0) << errors;
        EXPECT_TRUE(_pictures[name].Load(_dir.File(name + ".png"))) << errors;
        return nlohmann::json::parse(tests::ReadFile(_dir.File(name + ".json")), nullptr, false);
    }

    tests::VirtualDisplay _display{ScreenWidth, ScreenHeight};
    tests::TempDir _dir;
    std::map<std::string, tests::Picture> _pictures;
    tests::FarmLayout _layout;
};

TEST_F(WindowedRunTest, FirstFrameOfANewInstallShowsTheFarmAndTheHudWhereTheLayoutPutsIt) {
    const nlohmann::json state = Run({"--frames", "3"}, "first");
    const tests::Picture& shot = _pictures["first"];
    ASSERT_EQ(shot.Width(), ScreenWidth);
    ASSERT_EQ(shot.Height(), ScreenHeight);
    EXPECT_GT(shot.DistinctColors(), 200u) << "the picture is (nearly) one flat colour";

    const int w = shot.Width();
    const int h = shot.Height();
    // The tutorial's panel shades the world behind its hint, which is written in white.
    const auto tutorial = _layout.Rect("HUD/Tutorial", w, h);
    EXPECT_GT(shot.Share(tutorial, Shaded), 0.5);
    EXPECT_GT(shot.Share(tutorial, TextWhite), 0.01);
    // The coin label shows "0".
    const auto coins = _layout.Rect("HUD/InGame/Coins", w, h);
    EXPECT_GT(shot.Share(coins, TextWhite), 0.003);
    // The cyan counter's image is shown; the purple counter is not (its land is not bought).
    EXPECT_GT(shot.Share(_layout.Rect("HUD/InGame/CyanImage", w, h), Cyan), 0.25);
    EXPECT_LT(shot.Share(_layout.Rect("HUD/InGame/PurpleImage", w, h), Purple), 0.01);

    // The whole frame, world and HUD, stays within a few dozen draw calls.
    ASSERT_TRUE(state.contains("render")) << state.dump();
    EXPECT_GT(state["render"]["drawCalls"].get<int>(), 5);
    EXPECT_LE(state["render"]["drawCallsMax"].get<int>(), 40);
    EXPECT_EQ(state["render"]["width"], ScreenWidth);
    EXPECT_EQ(state["render"]["height"], ScreenHeight);
}

TEST_F(WindowedRunTest, TwoMinutesOfAutoplayChangeTheCoinsAndWhereTheFarmerIs) {
    Run({"--frames", "3"}, "first");
    // An explicit frame rate steps the game by exactly 1/30 s a frame, as fast as the
    // software renderer draws: two minutes of game time in well under two minutes.
    const nlohmann::json state = Run({"--autoplay", "--frames", "3600", "--fps", "30"}, "later");
    ASSERT_TRUE(state.contains("coins")) << state.dump();
    EXPECT_GT(state["coins"].get<int>(), 0);

    const tests::Picture& first = _pictures["first"];
    const tests::Picture& later = _pictures["later"];
    const int w = first.Width();
    const int h = first.Height();
    EXPECT_GT(later.ShareDifferent(first, _layout.Rect("HUD/InGame/Coins", w, h)), 0.005);
    // The camera follows the farmer, so the farm around the middle of the screen is
    // another part of it once the farmer has gone somewhere else.
    const tests::Picture::Rect middle{w / 2 - 160, h / 2 - 90, 320, 180};
    EXPECT_GT(later.ShareDifferent(first, middle), 0.2);
}

// The quality reaches the picture the way it reaches a player's device: the local tracker's
// game settings switch live tuning on, and the setting stored on the device (or, without
// one, the tracker's) scales the world's render resolution; the HUD keeps the window's.
TEST_F(WindowedRunTest, TheQualityFromTheSaveOrTheTrackerScalesTheWorldsResolution) {
    ASSERT_EQ(tests::RunProgram(MakeCert, {_dir.File("pki")}), 0);
    std::ofstream(_dir.File("answers.json"))
        << R"({"games": [{"gameId": 42, "secretKey": "e2e-render-secret"}],
               "gameSettings": {"minClientVersion": 1.0, "liveTuneEnabled": true},
               "settings": {}, "qualitySetting": 7})";
    std::ofstream(_dir.File("config.json"))
        << R"({"gameId": 42, "secretKey": "e2e-render-secret"})";
    tests::ChildProcess tracker({Tracker, "--port", "0", "--cert", _dir.File("pki/server.pem"),
                                 "--key", _dir.File("pki/server.key"), "--answers",
                                 _dir.File("answers.json"), "--db", _dir.File("tracker.db")},
                                _dir.File("tracker.err"));
    const std::optional<std::string> line = tracker.ReadLine(std::chrono::seconds(10));
    ASSERT_TRUE(line && line->rfind("listening on ", 0) == 0) << "the tracker did not start";
    const std::string url = line->substr(std::string("listening on ").size());

    struct Case {
        const char* name;
        int stored;  // -1: nothing stored
        int quality;
        int width;
        int height;
    };
    // The size is (quality + 8) / 18 of the window's: 1280 x 720 at 10.
    const Case cases[] = {{"stored1", 1, 1, 640, 360}, {"server7", -1, 7, 1067, 600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored >= 0) {
            ASSERT_EQ(tests::RunProgram(
                          Binary, {"prefs", "set", "qualitySetting", std::to_string(c.stored),
                                   "--int", "--prefs", _dir.File(std::string(c.name) + ".db")}),
                      0);
        }
        const std::vector<std::string> args = {"--frames",      "120",
                                               "--fps",         "60",
                                               "--config",      _dir.File("config.json"),
                                               "--tracker-url", url,
                                               "--ca-file",     _dir.File("pki/ca.pem")};
        const nlohmann::json state = Run(args, c.name, false);
        ASSERT_TRUE(state.contains("render")) << state.dump();
        EXPECT_EQ(state["services"]["qualitySetting"], c.quality);
        EXPECT_EQ(state["render"]["width"], c.width);
        EXPECT_EQ(state["render"]["height"], c.height);
        EXPECT_EQ(_pictures[c.name].Width(), ScreenWidth);
        EXPECT_EQ(_pictures[c.name].Height(), ScreenHeight);

        // The window's closing sequence reports the session and handles the answer before
        // the process ends: the entry leaves the queue, its key waits for the confirmation.
        const std::string prefs = _dir.File(std::string(c.name) + ".db");
        EXPECT_EQ(StoredText(prefs, "gmSentImpressionData"), "{}");
        EXPECT_NE(StoredText(prefs, "gmUpdatedSessionDataKeys"), "");
    }
}

// A run that cannot draw or cannot save its picture says why, fails, and leaves no save
// behind: each of these is found before the run starts.
TEST_F(WindowedRunTest, RunsThatCannotShowOrSaveThePictureAreClearErrors) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool display;
        std::string message;
        bool saveWritten;
    };
    const std::vector<Case> cases = {
        {"headless screenshot",
         {"--headless", "--screenshot", _dir.File("h.png")},
         true,
         "--screenshot needs the window",
         false},
        {"no display", {}, false, "run the game with --headless", false},
        // The picture's folder is checked before the run, so nothing is played or saved.
        {"unwritable screenshot",
         {"--screenshot", _dir.File("missing/shot.png")},
         true,
         "cannot be reached",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.display)
            unsetenv("DISPLAY");
        const std::string save = _dir.File(std::string(c.name) + ".db");
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--frames", "1", "--offline", "--prefs", save});
        std::string errors;
        EXPECT_EQ(tests::RunProgram(Binary, args, &errors), 1) << errors;
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        EXPECT_EQ(std::filesystem::exists(save), c.saveWritten);
        setenv("DISPLAY", _display.Name().c_str(), 1);
    }
}

}  // namespace
