#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/e2e/DesktopRun.h"

namespace {

class DesktopRunTest : public tests::DesktopRun {};

using Rgb = tests::Picture::Rgb;

bool White(const Rgb& p) {
    return p.r > 230 && p.g > 230 && p.b > 230;
}
bool Dark(const Rgb& p) {
    return p.r < 70 && p.g < 70 && p.b < 80;
}

int Sum(const nlohmann::json& values) {
    int sum = 0;
    for (const auto& v : values)
        sum += v.get<int>();
    return sum;
}

// Catches, harvests and purchases are heard where the mixer started them, once each; with
// the effects turned down to nothing in the menu, the same play is silent.
TEST_F(DesktopRunTest, CatchesHarvestsAndPurchasesAreHeardAndMutingInTheMenuSilencesThem) {
    // The tune would fill every window of the file; it has its own volume.
    SetPref("loud.db", "desktopMusicVolume", 0);
    // Thirty seconds of game time, stepped as fast as the window draws.
    const nlohmann::json loud =
        Run("loud.db", "sound-loud", {"--autoplay", "--frames", "900", "--fps", "30"});
    ASSERT_TRUE(loud.contains("sound")) << loud.dump();
    ASSERT_FALSE(loud["sound"]["silent"].get<bool>());

    std::map<std::string, std::vector<long long>> starts;
    for (const auto& played : loud["sound"]["played"])
        starts[played["sound"].get<std::string>()].push_back(played["frame"].get<long long>());
    const int catches = 5 * Sum(loud["harvests"]) + Sum(loud["carried"]);
    ASSERT_GT(catches, 0) << loud.dump();
    EXPECT_EQ(static_cast<int>(starts["pop"].size()), catches);
    EXPECT_EQ(static_cast<int>(starts["coins"].size()), Sum(loud["harvests"]));
    EXPECT_EQ(static_cast<int>(starts["upgrade"].size()),
              loud["levels"]["gun"].get<int>() + loud["levels"]["speed"].get<int>() +
                  loud["levels"]["capacity"].get<int>());
    ASSERT_FALSE(starts["coins"].empty());
    ASSERT_FALSE(starts["upgrade"].empty());

    // Before anything plays the file is silent; a fifth of a second after each catch,
    // harvest and purchase it is not (a mixer buffer is 1024 frames).
    const long long file = AudioFrames("sound-loud");
    long long first = file;
    for (const auto& [sound, frames] : starts)
        first = std::min(first, frames.front());
    ASSERT_GT(first, 2048);
    EXPECT_LT(Energy("sound-loud", 0, first - 1024), 0.001);
    const long long window = SampleRate / 5;
    for (const char* sound : {"pop", "coins", "upgrade"}) {
        for (long long start : starts[sound]) {
            SCOPED_TRACE(std::string(sound) + " at frame " + std::to_string(start));
            if (start + window > file)
                continue;  // cut off by the end of the run
            EXPECT_GT(Energy("sound-loud", start, window), 0.02);
        }
    }

    // The fifth catch ends the tutorial's first step: its pop, the step's chime and the
    // given land's chord start together, and the mix keeps them under full scale.
    EXPECT_EQ(ClippedSamples("sound-loud"), 0);

    // Muted in the menu (eight steps down), then the same play: nothing is started and
    // the whole file is silent.
    std::string mute = "0.2 key escape\n";
    for (int i = 0; i < 8; ++i)
        mute += "0.3 press Menu/Panel/SoundDown\n";
    mute += "0.4 key escape\n";
    SetPref("quiet.db", "desktopMusicVolume", 0);
    const nlohmann::json quiet =
        Run("quiet.db", "sound-muted", {"--autoplay", "--frames", "900", "--fps", "30"}, mute);
    EXPECT_EQ(quiet["desktop"]["settings"]["soundVolume"], 0);
    EXPECT_GT(5 * Sum(quiet["harvests"]) + Sum(quiet["carried"]), 0) << "the farm was played";
    for (const auto& played : quiet["sound"]["played"])
        ADD_FAILURE() << "played " << played.dump();
    EXPECT_LT(Energy("sound-muted", 0, AudioFrames("sound-muted")), 0.001);
}

// The marks: a shape on every counter, slime and mountain, on by default and switched off
// in the menu; the menu itself over a shaded farm.
TEST_F(DesktopRunTest, TheMenuAndTheColourMarksShowInThePicture) {
    Run("marks.db", "marks", {"--frames", "3"});
    SetPref("plain.db", "desktopColourMarks", 0);
    Run("plain.db", "no-marks", {"--frames", "3"});
    Run("menu.db", "menu", {"--frames", "6"}, "0 key escape\n");

    // The cyan counter's mark sits in its image's lower right corner.
    tests::Picture::Rect image = layout.Rect("HUD/InGame/CyanImage", ScreenWidth, ScreenHeight);
    const tests::Picture::Rect corner{image.x + image.width / 2, image.y + image.height / 2,
                                      image.width / 2 + 4, image.height / 2 + 4};
    EXPECT_GT(pictures["marks"].Share(corner, White), 0.08);
    EXPECT_LT(pictures["no-marks"].Share(corner, White), 0.01);
    // Over the world too: the start's mountain carries its shape, a circle of some 600
    // pixels, and nothing else differs between the two pictures of the same start.
    const tests::Picture::Rect whole{0, 0, ScreenWidth, ScreenHeight};
    EXPECT_GT(pictures["marks"].ShareDifferent(pictures["no-marks"], whole), 0.0004);

    // The menu: a dark panel in the middle, with white writing, over a shaded farm.
    const tests::Picture::Rect panel{ScreenWidth / 2 - 150, ScreenHeight / 2 - 200, 300, 400};
    EXPECT_GT(pictures["menu"].Share(panel, Dark), 0.35);
    EXPECT_GT(pictures["menu"].Share(panel, White), 0.01);
    EXPECT_LT(pictures["marks"].Share(panel, Dark), 0.1);
}

// A fixed quality in the menu holds the world's resolution whatever the tuning says, at
// the next start too; Automatic gives the resolution back to the tuning (the whole window
// for an offline run). From Automatic, "+" and "-" start at the level in use (10 here), so
// "+" keeps the sharp picture rather than dropping to the lowest level.
TEST_F(DesktopRunTest, AFixedQualityOverridesTheTunedOneAndAutomaticGivesItBack) {
    auto presses = [](const std::string& button, int times) {
        std::string script = "0 key escape\n";
        for (int i = 0; i < times; ++i)
            script += "0.05 press Menu/Panel/" + button + "\n";
        return script + "0.1 key escape\n";
    };
    const nlohmann::json up =
        Run("up.db", "quality-up", {"--frames", "12"}, presses("QualityUp", 1));
    EXPECT_EQ(up["desktop"]["settings"]["quality"], 10);
    EXPECT_EQ(up["render"]["width"], ScreenWidth);
    EXPECT_EQ(up["render"]["height"], ScreenHeight);

    // Two steps down from Automatic: level 8, (8 + 8) / 18 of the window on each side.
    const nlohmann::json fixed =
        Run("q.db", "quality-fixed", {"--frames", "12"}, presses("QualityDown", 2));
    EXPECT_EQ(fixed["desktop"]["settings"]["quality"], 8);
    EXPECT_EQ(fixed["render"]["width"], 1138);
    EXPECT_EQ(fixed["render"]["height"], 640);
    const nlohmann::json again = Run("q.db", "quality-again", {"--frames", "3"});
    EXPECT_EQ(again["render"]["width"], 1138);

    // Below level 1 lies Automatic.
    const nlohmann::json automatic =
        Run("q.db", "quality-automatic", {"--frames", "12"}, presses("QualityDown", 8));
    EXPECT_EQ(automatic["desktop"]["settings"]["quality"], 0);
    EXPECT_EQ(automatic["render"]["width"], ScreenWidth);
    EXPECT_EQ(automatic["render"]["height"], ScreenHeight);
    EXPECT_EQ(automatic["services"]["qualitySetting"], 10);
}

// The farmer walks into the upgrade house with no coins and presses Capacity: nothing
// happens and nothing is shown; and walks towards the barn where three cyan slimes wait.
TEST_F(DesktopRunTest, ARefusedUpgradeShowsNothingAndTheBarnsCountsAreOnScreen) {
    // From the farmer's start, the upgrade house lies right and behind, the barn left and
    // behind, some 15 units away.
    const std::string toHouse =
        "0.2 down\n0.25 stick 0.88 -0.47\n1.5 up\n2.0 press HUD/Upgrades/CapacityButton\n";
    const nlohmann::json refused =
        Run("r.db", "refused-upgrade", {"--frames", "72", "--fps", "30"}, toHouse);
    EXPECT_EQ(refused["desktop"]["notice"], "");
    EXPECT_EQ(refused["levels"]["capacity"], 0);
    // No notice line under the top of the screen.
    const tests::Picture::Rect line{ScreenWidth / 2 - 200, 60, 400, 34};
    EXPECT_LT(pictures["refused-upgrade"].Share(line, White), 0.005);

    SetPref("b.db", "desktopBarnCyan", 3);
    const std::string toBarn = "0.2 down\n0.25 stick -0.88 -0.47\n0.7 up\n";
    const nlohmann::json barn =
        Run("b.db", "barn-counts", {"--frames", "45", "--fps", "30"}, toBarn);
    EXPECT_EQ(barn["desktop"]["barnCounts"], "In the barn: Cyan 3/5");
    EXPECT_EQ(barn["slimes"]["released"], 3);
}

// The window opens at the size the player left it at; full screen is remembered too.
TEST_F(DesktopRunTest, TheWindowKeepsItsSizeAndFullScreenAcrossRestarts) {
    SetPref("w.db", "desktopWindowWidth", 960);
    SetPref("w.db", "desktopWindowHeight", 540);
    const nlohmann::json sized = Run("w.db", "window-sized", {"--frames", "3"});
    EXPECT_EQ(pictures["window-sized"].Width(), 960);
    EXPECT_EQ(pictures["window-sized"].Height(), 540);
    EXPECT_EQ(sized["render"]["width"], 960);

    // F11 and the next start: the whole screen of the display.
    Run("w.db", "window-full-key", {"--frames", "6"}, "0 key f11\n");
    const nlohmann::json full = Run("w.db", "window-full", {"--frames", "3"});
    EXPECT_TRUE(full["desktop"]["settings"]["fullScreen"].get<bool>());
    EXPECT_EQ(pictures["window-full"].Width(), ScreenWidth);
    EXPECT_EQ(pictures["window-full"].Height(), ScreenHeight);
}

// Without an audio device the game plays on, silent, and says so once; what the ALSA
// library complains of on the way goes into that line, not onto the terminal.
TEST_F(DesktopRunTest, WithoutAnAudioDeviceTheGameRunsSilentWithOneInfoLine) {
    // An ALSA configuration that defines no device at all, so the library complains on
    // every machine, with a sound card or without.
    std::ofstream(_dir.File("empty-alsa.conf")) << "";
    struct Case {
        const char* driver;
        const char* alsaConfig;
        const char* said;
    };
    const Case cases[] = {{"no-such-driver", nullptr, nullptr},
                          {"alsa", "empty-alsa.conf", "the ALSA library said"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver);
        setenv("SDL_AUDIODRIVER", c.driver, 1);
        if (c.alsaConfig != nullptr)
            setenv("ALSA_CONFIG_PATH", _dir.File(c.alsaConfig).c_str(), 1);
        std::string errors;
        ASSERT_EQ(tests::RunProgram(Binary,
                                    {"--frames", "3", "--offline", "--prefs", _dir.File("s.db"),
                                     "--state-out", _dir.File("s.json")},
                                    &errors),
                  0)
            << errors;
        unsetenv("ALSA_CONFIG_PATH");
        const nlohmann::json state = nlohmann::json::parse(tests::ReadFile(_dir.File("s.json")));
        EXPECT_TRUE(state["sound"]["silent"].get<bool>());
        std::size_t lines = 0;
        for (std::size_t at = errors.find("no audio device"); at != std::string::npos;
             at = errors.find("no audio device", at + 1))
            ++lines;
        EXPECT_EQ(lines, 1u) << errors;
        EXPECT_NE(errors.find("info: There is no audio device"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("ALSA lib "), std::string::npos) << errors;
        if (c.said != nullptr) {
            EXPECT_NE(errors.find(c.said), std::string::npos) << errors;
        }
    }
}

}  // namespace
