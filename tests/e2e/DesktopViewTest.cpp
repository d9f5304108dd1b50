#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/e2e/DesktopRun.h"

namespace {

// What a player sees of the farm in the window: nothing the player needs is hidden under
// something else, and what happens is said.
class DesktopViewTest : public tests::DesktopRun {};

using Rgb = tests::Picture::Rgb;
using Rect = tests::Picture::Rect;

bool TextWhite(const Rgb& p) {
    return p.r > 215 && p.g > 215 && p.b > 215;
}
// The tutorial arrow's yellow where the sun reaches it.
bool ArrowYellow(const Rgb& p) {
    return p.r > 200 && p.g > 160 && p.b < 110;
}

// The farmer's jeans or its red shirt, also under a faded roof or mountain; neither the
// sea, the grass, a roof nor a mountain has this blue or this red.
bool FarmersClothes(const Rgb& p) {
    const bool jeans = p.b > p.r + 50 && p.b > p.g + 35 && p.g < 140;
    const bool shirt = p.r > 110 && p.g < 60 && p.b < 55;
    return jeans || shirt;
}

bool PlaysSound(const nlohmann::json& state, const std::string& sound) {
    for (const auto& played : state["sound"]["played"]) {
        if (played["sound"] == sound)
            return true;
    }
    return false;
}

// The farmer stays in sight where the barn's roof or a mountain stands between it and the
// camera: delivering at the barn's far side as the coins arrive, and melting a mountain
// from inside.
TEST_F(DesktopViewTest, TheFarmerIsSeenUnderTheBarnsRoofAndInsideAMountain) {
    SetPref("barn.db", "desktopCarriedCyan", 5);
    const nlohmann::json barn = Run("barn.db", "farmer-at-barn", {"--frames", "80", "--fps", "30"},
                                    "0.2 down\n0.25 stick -1 0\n1.6 stick 0 -1\n2.2 up\n");
    EXPECT_EQ(barn["coins"], 25) << barn.dump();
    // Inside the barn's walls (west of its yard, -23.9 to -17.9 by -15 to -7).
    const auto& at = barn["desktop"]["farmer"];
    EXPECT_LT(at[0].get<double>(), -18.0);
    EXPECT_GT(at[2].get<double>(), -15.0);
    EXPECT_LT(at[2].get<double>(), -7.0);

    const nlohmann::json mountain =
        Run("m.db", "farmer-in-mountain", {"--frames", "75", "--fps", "30"},
            "0.2 down\n0.25 stick -0.57 0.82\n1.2 up\n");
    const auto& in = mountain["desktop"]["farmer"];
    EXPECT_NEAR(in[0].get<double>(), -9.0, 2.0) << mountain["desktop"].dump();
    EXPECT_NEAR(in[2].get<double>(), 9.0, 2.0);

    // The camera keeps the farmer about the middle of the screen.
    const Rect farmer{ScreenWidth / 2 - 40, ScreenHeight / 2 - 30, 80, 90};
    EXPECT_GT(pictures["farmer-at-barn"].Share(farmer, FarmersClothes), 0.005);
    EXPECT_GT(pictures["farmer-in-mountain"].Share(farmer, FarmersClothes), 0.005);
}

// The first start says how slimes are caught; the next start gives the tutorial's plots
// away before its first frame, and says so, with why, and is heard.
TEST_F(DesktopViewTest, AFirstStartSaysHowToCatchAndALaterStartAnnouncesTheLandItGives) {
    const nlohmann::json first = Run("g.db", "first-start-hint", {"--frames", "3"});
    EXPECT_NE(
        first["desktop"]["hint"].get<std::string>().find("walk into the slimes to catch them"),
        std::string::npos)
        << first["desktop"].dump();
    // The hint lies along the bottom of the screen, written in white.
    const Rect bottom{ScreenWidth / 2 - 250, ScreenHeight - 110, 500, 90};
    EXPECT_GT(pictures["first-start-hint"].Share(bottom, TextWhite), 0.02);

    // The first run ended in the tutorial's first step: all four plots are given now.
    const nlohmann::json later = Run("g.db", "later-start-gift", {"--frames", "3"});
    EXPECT_EQ(later["desktop"]["notice"],
              "4 plots are yours: the tutorial gives them on a later start.");
    EXPECT_EQ(later["plotsBought"].size(), 4u) << later.dump();
    EXPECT_TRUE(PlaysSound(later, "plot")) << later["sound"].dump();
    const Rect notice{ScreenWidth / 2 - 200, 60, 400, 34};
    EXPECT_GT(pictures["later-start-gift"].Share(notice, TextWhite), 0.03);
    EXPECT_EQ(later["desktop"]["hint"], "") << "the controls are shown on the first start only";
}

// The upgrade panel, opened during the tutorial, is opaque and no hint reads through it:
// where the tutorial's hint would lie, it looks as it does on a start without a tutorial.
// The tutorial's arrow stays clear of the tutorial's panel.
TEST_F(DesktopViewTest, NothingReadsThroughTheUpgradePanelAndTheArrowIsClearOfTheHint) {
    const std::string toHouse = "0.2 down\n0.25 stick 0.88 -0.47\n1.5 up\n";
    const nlohmann::json tutorial =
        Run("t.db", "upgrade-panel-tutorial", {"--frames", "72", "--fps", "30"}, toHouse);
    EXPECT_EQ(tutorial["tutorial"]["step"], 1) << tutorial.dump();
    SetPref("l.db", "firstTime", 1);
    Run("l.db", "upgrade-panel-later", {"--frames", "72", "--fps", "30"}, toHouse);

    const Rect panel = layout.Rect("HUD/Upgrades", ScreenWidth, ScreenHeight);
    const Rect hint = layout.Rect("HUD/Tutorial", ScreenWidth, ScreenHeight);
    // The panel's title and headers, down to the first row of buttons (which the first
    // start withholds).
    const Rect overlap{panel.x, hint.y, panel.width, hint.height * 3 / 10 * 2};
    ASSERT_GT(overlap.height, 20);
    EXPECT_LT(
        pictures["upgrade-panel-tutorial"].ShareDifferent(pictures["upgrade-panel-later"], overlap),
        0.01);

    const nlohmann::json start = Run("a.db", "tutorial-arrow", {"--frames", "3"});
    ASSERT_EQ(start["tutorial"]["step"], 1);
    const tests::Picture& shot = pictures["tutorial-arrow"];
    EXPECT_LT(shot.Share(hint, ArrowYellow), 0.0005);
    // Between the hint and the farmer's hat, towards the mountain.
    const Rect ahead{ScreenWidth / 2 - 100, hint.y + hint.height + 2, 200, 44};
    EXPECT_GT(shot.Share(ahead, ArrowYellow), 0.03);
}

// F3's status box leaves the Menu button as it is; the menu is not seen under its
// confirmation.
TEST_F(DesktopViewTest, TheStatusBoxLeavesTheMenuButtonAndTheConfirmationHidesTheMenu) {
    Run("o.db", "no-status", {"--frames", "3"});
    Run("s.db", "status", {"--frames", "3"}, "0 key f3\n");
    // The Menu button: 200 x 100 reference pixels, 30 from the top right corner.
    const float scale = static_cast<float>(ScreenHeight) / 1920.0f;
    const Rect menu{ScreenWidth - static_cast<int>(230 * scale), static_cast<int>(30 * scale),
                    static_cast<int>(200 * scale), static_cast<int>(100 * scale)};
    EXPECT_LT(pictures["status"].ShareDifferent(pictures["no-status"], menu), 0.01);
    const Rect corner{ScreenWidth - 200, ScreenHeight - 60, 180, 50};
    EXPECT_GT(pictures["status"].ShareDifferent(pictures["no-status"], corner), 0.3)
        << "the status box is shown";

    Run("c.db", "menu-confirmation", {"--frames", "6"},
        "0 key escape\n0.05 press Menu/Panel/Reset\n");
    // Where the menu's Resume button lies, the confirmation's panel is one plain colour.
    const Rect resume{ScreenWidth / 2 - 130, ScreenHeight / 2 - 190, 260, 36};
    const tests::Picture& shot = pictures["menu-confirmation"];
    const Rgb plain = shot.At(resume.x, resume.y);
    EXPECT_GT(shot.Share(resume,
                         [&](const Rgb& p) {
                             return std::abs(p.r - plain.r) + std::abs(p.g - plain.g) +
                                        std::abs(p.b - plain.b) <=
                                    3;
                         }),
              0.99);
}

// A plot is bought only from the side of the plot before it: the farmer, on a bought plot
// beside one for sale, pushes at its side and is shown the gate to walk in from.
TEST_F(DesktopViewTest, PushingAtASideThatDoesNotBuyAPlotShowsItsGate) {
    // E1, left of E3 and bought; E3 is bought from the start area below it.
    const std::string walk = "0.2 down\n0.25 stick -0.45 0.89\n";
    SetPref("push.db", "H3V6", 1);
    const nlohmann::json pushing = Run(
        "push.db", "plot-side-push", {"--frames", "120", "--fps", "30"}, walk + "2.5 stick 1 0\n");
    EXPECT_EQ(pushing["desktop"]["walkInHere"], "E3") << pushing["desktop"].dump();
    EXPECT_EQ(pushing["desktop"]["notice"],
              "Walk in from the gate at the bottom: only that side buys this plot.");
    EXPECT_EQ(pushing["plotsBought"].size(), 1u) << "E3 is not bought from its side";

    SetPref("stand.db", "H3V6", 1);
    const nlohmann::json standing =
        Run("stand.db", "plot-side-stand", {"--frames", "120", "--fps", "30"}, walk + "2.5 up\n");
    EXPECT_EQ(standing["desktop"]["walkInHere"], "");
    // The gate's "walk in from here", below and right of the farmer.
    const Rect gate{ScreenWidth / 2, ScreenHeight / 2, ScreenWidth / 2, ScreenHeight / 4};
    EXPECT_GT(pictures["plot-side-push"].Share(gate, TextWhite),
              pictures["plot-side-stand"].Share(gate, TextWhite) + 0.002);
}

// In a wide window a few hundred pixels high the HUD keeps a size at which it reads: the
// coin in the top left corner is drawn at the minimum scale, not at the window's height.
TEST_F(DesktopViewTest, ALowWindowKeepsTheHudReadable) {
    SetPref("low.db", "desktopWindowWidth", 1280);
    SetPref("low.db", "desktopWindowHeight", 320);
    Run("low.db", "low-window", {"--frames", "3"});
    const tests::Picture& shot = pictures["low-window"];
    ASSERT_EQ(shot.Height(), 320);
    // The coin icon: 80 reference pixels, 40 from the corner; at 0.28 its middle lies
    // about 22 pixels in, past the whole of a coin drawn at 320 / 1920.
    const Rect middle{19, 19, 6, 6};
    EXPECT_GT(shot.Share(middle, [](const Rgb& p) { return p.r > 200 && p.g > 160 && p.b < 90; }),
              0.8);
}

}  // namespace
