/*
 * Checks how InputSystem spreads queued pointer events and button presses over the engine's
 * frames. A test queues events, runs some frames and compares what a probe saw in its Update, or
 * which click handlers ran and in what order. Queued events are applied inside Engine::Frame,
 * ahead of Update. When a press and its release are queued together, the release waits for the
 * next frame, and so does what is queued behind it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Diagnostics.h"
#include "engine/core/Engine.h"
#include "engine/ui/Button.h"
#include "engine/ui/InputSystem.h"

namespace {

using engine::Engine;
using engine::InputSystem;

constexpr float Dt = 1.0f / 60.0f;

// What Update saw of the pointer, one letter per flag: P pressed, H held, R released.
class PointerProbe : public engine::ComponentBase<PointerProbe> {
public:
    void Update() override {
        const InputSystem& input = InputSystem::Of(GetEngine());
        std::string s;
        s += input.PointerPressedThisFrame() ? "P" : "";
        s += input.PointerHeld() ? "H" : "";
        s += input.PointerReleasedThisFrame() ? "R" : "";
        // A frame without flags is recorded as "-", so the list has one entry per frame and quiet
        // frames can be checked too.
        frames.push_back(s.empty() ? "-" : s);
    }
    std::vector<std::string> frames;
};

struct InputFixture : ::testing::Test {
    Engine engine;
    // The engine has to be declared first: this line and the probe below both use it while the
    // fixture is being built.
    InputSystem& input = InputSystem::Of(engine);
    PointerProbe& probe = engine.CreateObject("probe").AddComponent<PointerProbe>();

    // Clears the record first, so the result covers these frames alone. It is returned as a copy,
    // which a later run does not change.
    std::vector<std::string> Run(int frames) {
        probe.frames.clear();
        for (int i = 0; i < frames; ++i)
            engine.Frame(Dt);
        return probe.frames;
    }
    using Frames = std::vector<std::string>;
};

TEST_F(InputFixture, PressHoldReleaseAcrossFrames) {
    input.QueuePointerDown({100.0f, 200.0f});
    // The frame of the press already counts as held, so it reads "PH" and not "P".
    EXPECT_EQ(Run(3), (Frames{"PH", "H", "H"}));
    EXPECT_EQ(input.PointerPosition(), glm::vec2(100.0f, 200.0f));
    input.QueuePointerMove({110.0f, 220.0f});
    // The move and the release are applied in one frame, and the position is the one from the
    // later event.
    input.QueuePointerUp({120.0f, 240.0f});
    EXPECT_EQ(Run(2), (Frames{"R", "-"}));
    EXPECT_EQ(input.PointerPosition(), glm::vec2(120.0f, 240.0f));
}

TEST_F(InputFixture, ClickWithinOneFrameIsPressedThenReleasedNextFrame) {
    input.QueuePointerDown({5.0f, 5.0f});
    input.QueuePointerUp({6.0f, 6.0f});
    // If both were applied in one frame, Update would never see the pointer held. The release is
    // therefore put off by one frame.
    EXPECT_EQ(Run(3), (Frames{"PH", "R", "-"}));
    EXPECT_EQ(input.PointerPosition(), glm::vec2(6.0f, 6.0f));
}

TEST_F(InputFixture, TwoClicksWithinOneFrameAreTwoPresses) {
    input.QueuePointerDown();
    input.QueuePointerUp();
    input.QueuePointerDown();
    input.QueuePointerUp();
    // A new press does not share a frame with the release before it either, so four events take
    // four frames and the fifth is quiet.
    EXPECT_EQ(Run(5), (Frames{"PH", "R", "PH", "R", "-"}));
    EXPECT_EQ(input.PendingCount(), 0u);
}

TEST_F(InputFixture, StrayReleaseAndRepeatedPressAreHarmless) {
    // With no press before it, the release is dropped and gives no "R".
    input.QueuePointerUp();
    EXPECT_EQ(Run(1), (Frames{"-"}));
    input.QueuePointerDown({1.0f, 1.0f});
    EXPECT_EQ(Run(1), (Frames{"PH"}));
    // The pointer is already down, so there is no second "P", but the new position is still taken.
    input.QueuePointerDown({2.0f, 2.0f});
    EXPECT_EQ(Run(1), (Frames{"H"}));
    EXPECT_EQ(input.PointerPosition(), glm::vec2(2.0f, 2.0f));
}

TEST_F(InputFixture, PositionlessEventsUseTheLastPosition) {
    // Before the first event the pointer rests in the middle of the default screen.
    EXPECT_EQ(input.PointerPosition(), InputSystem::DefaultScreenSize * 0.5f);
    input.QueuePointerMove({30.0f, 40.0f});
    input.QueuePointerDown();
    Run(1);
    EXPECT_EQ(input.PointerPosition(), glm::vec2(30.0f, 40.0f));
}

// --- Buttons ----------------------------------------------------------------------------

struct ButtonPressFixture : InputFixture {
    std::vector<std::string> clicks;
    // The handler keeps its own copy of the name, since the argument may be a temporary string.
    engine::Button& Make(engine::GameObject& parent, const std::string& name) {
        auto& button = parent.CreateChild(name).AddComponent<engine::Button>();
        button.OnClick.Subscribe([this, name] { clicks.push_back(name); });
        return button;
    }
};

TEST_F(ButtonPressFixture, QueuedPressesArriveInOrderBeforeUpdate) {
    auto& hud = engine.CreateObject("Hud");
    auto& buy = Make(hud, "Buy");
    Make(hud, "Sell");
    bool seenInUpdate = false;
    struct Watcher : engine::ComponentBase<Watcher> {
        // A local struct cannot reach the test's variables, so they are handed in as pointers.
        // Both must be set before the first frame, as Update uses them unchecked.
        std::vector<std::string>* clicks = nullptr;
        bool* seen = nullptr;
        void Update() override { *seen = !clicks->empty(); }
    };
    auto& watcher = engine.CreateObject("w").AddComponent<Watcher>();
    watcher.clicks = &clicks;
    watcher.seen = &seenInUpdate;

    // A button can be given by path, by reference or by bare name. All three go through one queue
    // and keep their order.
    input.QueueButtonPress("Hud/Sell");
    input.QueueButtonPress(buy);
    input.QueueButtonPress("Sell");
    EXPECT_TRUE(clicks.empty());
    Run(1);
    EXPECT_EQ(clicks, (std::vector<std::string>{"Sell", "Buy", "Sell"}));
    EXPECT_TRUE(seenInUpdate);
}

TEST_F(ButtonPressFixture, PressByNamePrefersTheShownButton) {
    auto& shopA = engine.CreateObject("ShopA");
    auto& shopB = engine.CreateObject("ShopB");
    auto& hidden = Make(shopA, "Close");
    hidden.OnClick.Subscribe([this] { clicks.push_back("hidden"); });
    Make(shopB, "Close").OnClick.Subscribe([this] { clicks.push_back("shown"); });
    // ShopA was made first, so taking the first button of that name would hit the hidden one. Each
    // button has a second handler, which tells the two apart.
    shopA.SetActive(false);
    input.QueueButtonPress("Close");
    Run(1);
    EXPECT_EQ(clicks, (std::vector<std::string>{"Close", "shown"}));
}

TEST_F(ButtonPressFixture, PressesWaitBehindADeferredRelease) {
    auto& hud = engine.CreateObject("Hud");
    Make(hud, "Buy");
    input.QueuePointerDown();
    input.QueuePointerUp();
    // The pointer goes down in the first frame and its release waits for the second. The button
    // press must not overtake the release, so it waits as well.
    input.QueueButtonPress("Buy");
    Run(1);
    EXPECT_TRUE(clicks.empty());
    Run(1);
    EXPECT_EQ(clicks, (std::vector<std::string>{"Buy"}));
}

TEST_F(ButtonPressFixture, UnknownButtonIsReportedAndTheRestGoOn) {
    std::vector<std::string> reports;
    engine::Diagnostics::SetHandler([&](std::string_view t) { reports.emplace_back(t); });
    auto& hud = engine.CreateObject("Hud");
    Make(hud, "Buy");
    // The unknown name comes first, so the click on Buy shows that the failure did not drop the
    // rest of the queue.
    input.QueueButtonPress("Nope");
    input.QueueButtonPress("Buy");
    Run(1);
    engine::Diagnostics::SetHandler({});
    EXPECT_EQ(clicks, (std::vector<std::string>{"Buy"}));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("'Nope'"), std::string::npos);
}

TEST_F(ButtonPressFixture, HandlerThatQueuesAPressGetsItNextFrame) {
    auto& hud = engine.CreateObject("Hud");
    auto& first = Make(hud, "First");
    Make(hud, "Second");
    // Subscribed after the handler from Make, which records the click. The new press waits a
    // frame; otherwise two buttons that queue each other could keep a frame from ending.
    first.OnClick.Subscribe([this] { input.QueueButtonPress("Second"); });
    input.QueueButtonPress(first);
    Run(1);
    EXPECT_EQ(clicks, (std::vector<std::string>{"First"}));
    Run(1);
    EXPECT_EQ(clicks, (std::vector<std::string>{"First", "Second"}));
}

}  // namespace
