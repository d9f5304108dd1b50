/*
 * Checks when a press on a Button counts, what becomes of a handler that throws, and what a copied
 * button takes along. The first test runs once for each PressCase, comparing the result of Press
 * with the number of handler calls. The other two build their own Engine and press the button
 * directly, without the input queue.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Diagnostics.h"
#include "engine/core/Engine.h"
#include "engine/ui/Button.h"

namespace {

using engine::Button;
using engine::Engine;

// One row of the table. Each row that must not fire has just one flag off, so a failure points at
// one condition.
struct PressCase {
    const char* name;
    bool interactable;
    bool objectActive;
    bool parentActive;
    bool enabled;
    bool fires;
};

class ButtonPress : public ::testing::TestWithParam<PressCase> {};

TEST_P(ButtonPress, FiresOnlyWhenShownAndInteractable) {
    const PressCase& c = GetParam();
    Engine engine;
    auto& parent = engine.CreateObject("Shop");
    auto& object = parent.CreateChild("Buy");
    auto& button = object.AddComponent<Button>();
    int clicks = 0;
    button.OnClick.Subscribe([&] { ++clicks; });
    button.SetInteractable(c.interactable);
    button.SetEnabled(c.enabled);
    object.SetActive(c.objectActive);
    parent.SetActive(c.parentActive);

    EXPECT_EQ(button.Press(), c.fires);
    EXPECT_EQ(clicks, c.fires ? 1 : 0);
}

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ButtonPress,
    ::testing::Values(PressCase{"Shown", true, true, true, true, true},
                      PressCase{"NotInteractable", false, true, true, true, false},
                      PressCase{"Hidden", true, false, true, true, false},
                      PressCase{"ParentHidden", true, true, false, true, false},
                      PressCase{"Disabled", true, true, true, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ButtonTest, FailingHandlerIsReportedNotThrown) {
    std::vector<std::string> reports;
    engine::Diagnostics::SetHandler([&](std::string_view t) { reports.emplace_back(t); });
    Engine engine;
    auto& button = engine.CreateObject("Buy").AddComponent<Button>();
    button.OnClick.Subscribe([] { throw std::runtime_error("no coins"); });
    // The press still counts as done although its handler threw.
    EXPECT_TRUE(button.Press());
    // The handler refers to the local reports, so it is removed before they go away. This comes
    // ahead of the ASSERT, which would leave the test at once on failure.
    engine::Diagnostics::SetHandler({});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("no coins"), std::string::npos);
}

TEST(ButtonTest, CopyKeepsSettingsButNotHandlers) {
    Engine engine;
    auto& original = engine.CreateObject("Buy");
    auto& button = original.AddComponent<Button>();
    button.SetInteractable(false);
    int clicks = 0;
    button.OnClick.Subscribe([&] { ++clicks; });

    auto& copy = engine.Instantiate(original, glm::vec3(0.0f));
    Button* other = copy.GetComponent<Button>();
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(other->Interactable());
    EXPECT_TRUE(other->OnClick.Empty());
    // Made pressable again so that the press really fires; the zero count then proves that the
    // original's handler was not copied.
    other->SetInteractable(true);
    EXPECT_TRUE(other->Press());
    EXPECT_EQ(clicks, 0);
}

}  // namespace
