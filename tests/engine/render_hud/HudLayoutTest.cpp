/*
 * Builds the HUD's draw list from a running farm scene and checks what is in it, where it lies and
 * in what order. A list is a snapshot, so the scene tests first start the farm, change the UI or
 * send input, and then build it. An item is found by its source object's name and its kind, and
 * its index stands for drawing order: the lower index lies beneath. Screen items are measured
 * against the rectangles their widgets report. World items go through a fixed straight-down
 * matrix, so their expected pixels can be worked out by hand.
 */
#include "engine/render/HudLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/ColourMark.h"
#include "engine/ui/Label.h"
#include "engine/ui/Widget.h"
#include "game/GroundData.h"
#include "game/UIController.h"
#include "tests/engine/render_hud/FarmScene.h"

namespace {

using engine::HudLayout;
using Item = HudLayout::Item;
using Kind = HudLayout::Item::Kind;

// The font and joystick expectations write 720 out as a number, so they hold only while this
// window is 720 pixels high.
const glm::vec2 Screen = glm::vec2(hudtest::Window);

// Looking straight down on the farm: world x and z from -100 to 100 fill the screen.
glm::mat4 TopDown() {
    // glm indexes by column first, so m[2][1] feeds world z into clip y. World height is dropped
    // and w stays 1, which makes the perspective divide harmless. For example x = 50 gives clip
    // 0.5, and (0.5 + 1) / 2 puts it at 0.75 of the screen's width.
    glm::mat4 m(0.0f);
    m[0][0] = 0.01f;  // x -> clip x
    m[2][1] = 0.01f;  // z -> clip y
    m[3][3] = 1.0f;   // w
    return m;
}

class HudLayoutTest : public hudtest::FarmScene {
protected:
    // Leaves out Build's last argument, so colour marks stay off here; the test that wants them
    // calls Build itself.
    std::vector<Item> Layout() { return HudLayout::Build(engine, TopDown(), Screen); }

    // Returns the first match in list order, or null. The kind belongs to the key because one
    // object can give several items: CapacityButton yields both a sprite and a text. The result
    // points into the vector passed in and dangles once that vector is reassigned or destroyed.
    static const Item* Find(const std::vector<Item>& items, const std::string& name, Kind kind) {
        for (const Item& item : items) {
            if (item.source != nullptr && item.source->Name() == name && item.kind == kind)
                return &item;
        }
        return nullptr;
    }
    // The item must be non-null and come from this very vector, since the index is the distance
    // from its first element.
    static std::size_t IndexOf(const std::vector<Item>& items, const Item* item) {
        return static_cast<std::size_t>(item - items.data());
    }
};

TEST_F(HudLayoutTest, AFirstRunShowsCoinsTheCyanCounterAndTheTutorialWhereTheWidgetsSaySo) {
    Start(5);
    const std::vector<Item> items = Layout();

    const Item* coins = Find(items, "Coins", Kind::Text);
    ASSERT_NE(coins, nullptr);
    EXPECT_EQ(coins->text, "0");
    // The canvas's scale reaches the text: 56 reference pixels on a 720 px high window.
    EXPECT_NEAR(coins->fontSize, 56.0f * 720.0f / 1920.0f, 1e-3f);
    // Screen y counts up from the bottom, so a lower edge above 0.8 of the height puts the coins
    // in the top fifth.
    EXPECT_GT(coins->min.y, Screen.y * 0.8f);
    // A fatal check, because the next line looks the icon up again and dereferences it.
    ASSERT_NE(Find(items, "CoinIcon", Kind::Sprite), nullptr);
    EXPECT_EQ(Find(items, "CoinIcon", Kind::Sprite)->sprite, "coin");

    const Item* cyan = Find(items, "CyanImage", Kind::Sprite);
    ASSERT_NE(cyan, nullptr);
    EXPECT_EQ(cyan->sprite, "slime");
    EXPECT_NE(Find(items, "CyanCount", Kind::Text), nullptr);
    for (const char* hidden : {"BlueImage", "PurpleImage", "RedImage"})
        EXPECT_EQ(Find(items, hidden, Kind::Sprite), nullptr) << hidden;
    for (const char* hidden : {"BlueCount", "PurpleCount", "RedCount"})
        EXPECT_EQ(Find(items, hidden, Kind::Text), nullptr) << hidden;

    // The tutorial's panel lies under its hint; the closed upgrade panel is not there.
    const Item* tutorial = Find(items, "Tutorial", Kind::Box);
    const Item* hint = Find(items, "HintMountain", Kind::Text);
    ASSERT_NE(tutorial, nullptr);
    ASSERT_NE(hint, nullptr);
    EXPECT_LT(IndexOf(items, tutorial), IndexOf(items, hint));
    EXPECT_EQ(Find(items, "Upgrades", Kind::Box), nullptr);
    EXPECT_EQ(Find(items, "ExitButton", Kind::Sprite), nullptr);

    // What is drawn is where the pointer finds it.
    for (const Item& item : items) {
        // World items are placed by projection, not by the screen layout, and an item without a
        // source has no widget to compare with.
        if (item.worldSpace || item.source == nullptr)
            continue;
        const engine::Widget* widget = item.source->GetComponent<engine::Widget>();
        ASSERT_NE(widget, nullptr) << item.source->Name();
        const engine::Widget::Rect rect = widget->ScreenRect(Screen);
        EXPECT_NEAR(item.min.x, rect.min.x, 1e-2f) << item.source->Name();
        EXPECT_NEAR(item.min.y, rect.min.y, 1e-2f) << item.source->Name();
        EXPECT_NEAR(item.size.x, rect.size.x, 1e-2f) << item.source->Name();
        EXPECT_NEAR(item.size.y, rect.size.y, 1e-2f) << item.source->Name();
    }
}

TEST_F(HudLayoutTest, TheUpgradePanelShowsItsButtonsAndGreysOutAnUnusableOne) {
    Start(5);
    UIController& ui = *UIController::instance.Get();
    ui.OpenUpgradePanel();
    // Just this one button is switched off. The exit button stays usable and serves as the
    // contrast below, which shows that dimming is decided per button.
    ui.buttonCapacityDev->SetInteractable(false);
    std::vector<Item> items = Layout();

    const Item* panel = Find(items, "Upgrades", Kind::Box);
    ASSERT_NE(panel, nullptr);
    // The first run withholds speed and gun: their locked images stand in for them.
    EXPECT_EQ(Find(items, "SpeedButton", Kind::Sprite), nullptr);
    EXPECT_NE(Find(items, "SpeedInactive", Kind::Sprite), nullptr);
    EXPECT_NE(Find(items, "GunInactive", Kind::Sprite), nullptr);
    const Item* capacity = Find(items, "CapacityButton", Kind::Sprite);
    ASSERT_NE(capacity, nullptr);
    EXPECT_TRUE(capacity->dimmed);
    // The caption must be greyed together with the picture, and it is a separate item with its own
    // flag.
    EXPECT_TRUE(Find(items, "CapacityButton", Kind::Text)->dimmed);
    const Item* exit = Find(items, "ExitButton", Kind::Sprite);
    ASSERT_NE(exit, nullptr);
    EXPECT_FALSE(exit->dimmed);
    EXPECT_EQ(Find(items, "CapacityPrice", Kind::Text)->text, "10");
    EXPECT_LT(IndexOf(items, panel), IndexOf(items, exit));

    // A switched-off canvas shows nothing at all.
    engine.FindByPath("HUD")->GetComponent<engine::Canvas>()->SetEnabled(false);
    // From here on panel, capacity and exit point into the old list's storage and must not be
    // used.
    items = Layout();
    // World-space items may remain, as they belong to other canvases. An empty list would pass
    // too.
    for (const Item& item : items)
        EXPECT_TRUE(item.worldSpace) << item.source->Name();
}

TEST_F(HudLayoutTest, TheOpenUpgradePanelLiesOverTheTutorialsHint) {
    // A first run: the tutorial's panel and hint are up when the farmer enters the house.
    Start(5);
    UIController::instance.Get()->OpenUpgradePanel();
    const std::vector<Item> items = Layout();
    const engine::GameObject* tutorial = engine.FindByPath("HUD/Tutorial");
    const engine::GameObject* upgrades = engine.FindByPath("HUD/Upgrades");
    // Climbs the parents and counts the root as lying under itself. An item without a source gives
    // false at once, since the loop never starts.
    const auto under = [](const engine::GameObject* object, const engine::GameObject* root) {
        for (; object != nullptr; object = object->Parent()) {
            if (object == root)
                return true;
        }
        return false;
    };
    // These starting values are what an empty group leaves behind. With tutorial items at 4 to 6
    // and upgrade items from 9 on, the loop ends with 6 and 9, and 6 < 9 means that the groups do
    // not interleave.
    std::size_t lastOfTutorial = 0;
    std::size_t firstOfUpgrades = items.size();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (under(items[i].source, tutorial))
            lastOfTutorial = i;
        if (under(items[i].source, upgrades))
            firstOfUpgrades = std::min(firstOfUpgrades, i);
    }
    // Two empty groups would compare as 0 < size and pass, so the hint and the title have to be in
    // the list before the order says anything.
    ASSERT_NE(Find(items, "HintMountain", Kind::Text), nullptr);
    ASSERT_NE(Find(items, "Title", Kind::Text), nullptr);
    EXPECT_LT(lastOfTutorial, firstOfUpgrades) << "the tutorial is drawn over the upgrade panel";

    // The panel's buttons are where the pointer finds them, on top.
    const engine::Widget::Rect exit = engine.FindByPath("HUD/Upgrades/ExitButton")
                                          ->GetComponent<engine::Widget>()
                                          ->ScreenRect(Screen);
    const Item* drawnExit = Find(items, "ExitButton", Kind::Sprite);
    ASSERT_NE(drawnExit, nullptr);
    EXPECT_NEAR(drawnExit->min.x, exit.min.x, 1e-2f);
    EXPECT_NEAR(drawnExit->min.y, exit.min.y, 1e-2f);
}

TEST_F(HudLayoutTest, PriceTagsHangOverTheirPlotsAndNowhereOnTheScreenLayout) {
    Start(5);
    const std::vector<Item> items = Layout();
    int tags = 0;
    for (engine::GameObject* object : engine.AllObjects()) {
        const GroundData* plot = object->GetComponent<GroundData>();
        if (plot == nullptr || !object->ActiveInHierarchy())
            continue;
        const engine::GameObject* price = object->FindChild("Price");
        ASSERT_NE(price, nullptr);
        ASSERT_TRUE(price->GetComponent<engine::Canvas>()->WorldSpace()) << object->Name();
        const engine::GameObject* amount = price->FindChild("Amount");
        // Matched by object and not by name: each plot has its own child called Amount, so Find
        // would return the first plot's tag for all of them.
        const Item* tag = nullptr;
        for (const Item& item : items) {
            if (item.source == amount)
                tag = &item;
        }
        // A plot can be active while its price canvas is hidden. Then no item may come from it,
        // and it does not count as a tag.
        if (!price->GetComponent<engine::Canvas>()->IsShown()) {
            EXPECT_EQ(tag, nullptr) << object->Name();
            continue;
        }
        ASSERT_NE(tag, nullptr) << object->Name();
        ++tags;
        EXPECT_TRUE(tag->worldSpace);
        EXPECT_EQ(tag->text, std::to_string(plot->fieldCost));
        const glm::vec3 p = object->GetTransform().Position();
        // The same mapping as TopDown, done by hand from the plot's own position. For z = -20 it
        // gives (-0.2 + 1) * 0.5 = 0.4 of the height, which is 288 of 720 pixels.
        const glm::vec2 expected = (glm::vec2(p.x, p.z) * 0.01f + 1.0f) * 0.5f * Screen;
        const glm::vec2 centre = tag->min + tag->size * 0.5f;
        EXPECT_NEAR(centre.x, expected.x, 0.5f) << object->Name();
        EXPECT_NEAR(centre.y, expected.y, 0.5f) << object->Name();
    }
    // Without this the test would pass if the loop had skipped every plot.
    EXPECT_GT(tags, 0);
    // Tags lie under every screen widget.
    bool screenSeen = false;
    for (const Item& item : items) {
        // Latches at the first screen item; a world item after that point fails. World, world,
        // screen is fine, but world, screen, world is not.
        screenSeen = screenSeen || !item.worldSpace;
        EXPECT_FALSE(screenSeen && item.worldSpace);
    }
}

TEST(HudLayoutProjectTest, OnlyPointsInFrontOfTheCameraAndInsideTheViewAreShown) {
    // The camera stands at the origin and looks along -z. Ten units ahead the view reaches 10 *
    // tan(30°) = 5.8 up and 5.8 * 16 / 9 = 10.3 sideways, so x = 100 is far outside.
    const glm::mat4 vp =
        glm::perspective(glm::radians(60.0f), 16.0f / 9.0f, 0.5f, 400.0f) *
        glm::lookAt(glm::vec3(0.0f), glm::vec3(0.0f, 0.0f, -1.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    struct Case {
        const char* name;
        glm::vec3 world;
        bool shown;
    };
    // The point behind the camera has a negative w, yet dividing by it still gives the middle of
    // the screen. Its x and y alone therefore cannot rule it out.
    const std::vector<Case> cases = {
        {"straight ahead", {0.0f, 0.0f, -10.0f}, true},
        {"behind the camera", {0.0f, 0.0f, 10.0f}, false},
        {"far off to the side", {100.0f, 0.0f, -10.0f}, false},
        {"beyond the far plane", {0.0f, 0.0f, -1000.0f}, false},
        {"closer than the near plane", {0.0f, 0.0f, -0.1f}, false},
    };
    for (const Case& c : cases) {
        glm::vec2 at(-1.0f);
        EXPECT_EQ(HudLayout::Project(vp, c.world, Screen, at), c.shown) << c.name;
        // The position is checked just for shown points; nothing is expected of it when Project
        // returns false.
        if (c.shown) {
            EXPECT_NEAR(at.x, Screen.x * 0.5f, 1e-2f) << c.name;
            EXPECT_NEAR(at.y, Screen.y * 0.5f, 1e-2f) << c.name;
        }
    }
}

TEST_F(HudLayoutTest, TheJoystickShowsWhereThePlayerPressedOnlyWhileDragging) {
    Start(5);
    EXPECT_EQ(Find(Layout(), "Joystick", Kind::StickBase), nullptr);
    // 150 reference pixels at the canvas's scale of 720 / 1920 = 0.375 make 56.25 window pixels.
    const float range = 150.0f * 720.0f / 1920.0f;
    Send(hudtest::MouseButton(SDL_MOUSEBUTTONDOWN, 900, 400));
    // Half the range is 28.125, cut to 28 because mouse positions are whole pixels. That is why
    // the knob's x is compared with a tolerance of a whole pixel further down.
    Send(hudtest::MouseMotion(900 + static_cast<int>(range * 0.5f), 400));
    Frames(1);
    std::vector<Item> items = Layout();
    const Item* base = nullptr;
    const Item* knob = nullptr;
    for (const Item& item : items) {
        if (item.kind == Kind::StickBase)
            base = &item;
        if (item.kind == Kind::StickKnob)
            knob = &item;
    }
    ASSERT_NE(base, nullptr);
    ASSERT_NE(knob, nullptr);
    // SDL counts y from the top and the layout from the bottom, so 400 becomes 320.
    const glm::vec2 pressed(900.0f, 720.0f - 400.0f);
    const glm::vec2 baseCentre = base->min + base->size * 0.5f;
    const glm::vec2 knobCentre = knob->min + knob->size * 0.5f;
    EXPECT_NEAR(baseCentre.x, pressed.x, 1e-2f);
    EXPECT_NEAR(baseCentre.y, pressed.y, 1e-2f);
    // The base is drawn as wide as the knob can travel to both sides: 2 * 56.25 = 112.5 pixels.
    EXPECT_NEAR(base->size.x, 2.0f * range, 1e-2f);
    // Half a handle range to the right: the knob sits halfway out.
    EXPECT_NEAR(knobCentre.x, pressed.x + range * 0.5f, 1.0f);
    EXPECT_NEAR(knobCentre.y, pressed.y, 1e-2f);

    Send(hudtest::MouseButton(SDL_MOUSEBUTTONUP, 900, 400));
    Frames(1);
    for (const Item& item : Layout())
        EXPECT_NE(item.kind, Kind::StickBase);
}

}  // namespace

namespace {

TEST_F(HudLayoutTest, ColourMarksShowOnTheirImagesAndOverTheWorldOnlyWhenSwitchedOn) {
    Start(5);
    engine::GameObject* cyan = engine.FindByPath("HUD/InGame/CyanImage");
    ASSERT_NE(cyan, nullptr);
    cyan->AddComponent<engine::ColourMark>().SetShape(0);
    engine::GameObject& blob = engine.CreateObject("Blob");
    blob.GetTransform().SetPosition({50.0f, 0.0f, 0.0f});
    auto& mark = blob.AddComponent<engine::ColourMark>();
    mark.SetShape(3);
    mark.SetHeight(0.0f);

    // Picks the sprites whose name begins with "mark"; rfind with position 0 tests just the
    // prefix. The pointers lead into the list passed in, so that list has to be kept in a variable
    // if they are to be followed.
    auto marks = [](const std::vector<Item>& items) {
        std::vector<const Item*> found;
        for (const Item& item : items) {
            if (item.kind == Kind::Sprite && item.sprite.rfind("mark", 0) == 0)
                found.push_back(&item);
        }
        return found;
    };
    // Both marks already exist in the scene, yet a default build leaves them out.
    EXPECT_TRUE(marks(Layout()).empty());

    const std::vector<Item> items = HudLayout::Build(engine, TopDown(), Screen, true);
    const std::vector<const Item*> shown = marks(items);
    ASSERT_EQ(shown.size(), 2u);
    // The world's mark first, under the widgets, where its object is on the screen.
    EXPECT_EQ(shown[0]->sprite, "mark3");
    // The blob's x = 50 lands at 0.75 of the width under TopDown.
    EXPECT_NEAR(shown[0]->min.x + shown[0]->size.x * 0.5f, Screen.x * 0.75f, 1e-3f);
    // The image's in its lower right corner, right after the image.
    EXPECT_EQ(shown[1]->sprite, "mark0");
    const Item* image = Find(items, "CyanImage", Kind::Sprite);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(IndexOf(items, shown[1]), IndexOf(items, image) + 1);
    // On an image of 100 by 100 pixels the mark has to start more than 40 from the left edge and
    // less than 10 above the bottom edge.
    EXPECT_GT(shown[1]->min.x, image->min.x + image->size.x * 0.4f);
    EXPECT_LT(shown[1]->min.y, image->min.y + image->size.y * 0.1f);
}

}  // namespace
