/*
 * Exercises delayed actions started through the controller and through two sets of extension
 * helpers, with and without a key. Tests start their work, usually step the engine with Frames,
 * and then compare the recorded lines and the logged errors with exact lists. In a line such as
 * "keyed@3" the number is the frame the action ran in, so order and timing are checked together. A
 * keyed action also leaves start, stop or finish lines, while an unkeyed one leaves only its own
 * entry.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/routines/ActionExtensions.h"
#include "foundation/routines/CoroutineController.h"
#include "foundation/routines/EnumeratorExtensions.h"
#include "tests/foundation/routines/ControllerFixture.h"

namespace tests {
namespace {

using KestrelCoroutine::ActionExtensions;
using KestrelCoroutine::EnumeratorExtensions;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using Lines = std::vector<std::string>;

class DelayedActionTest : public ControllerFixture {};

TEST_F(DelayedActionTest, KeyedActionRunsOneFrameLaterThanAnUnkeyedOne) {
    Controller::DoAfterGivenTime(0.5f, Act("unkeyed"));
    Controller::DoAfterGivenTime(0.5f, Act("keyed"), "delay");
    Frames(4);

    EXPECT_EQ(journal.lines, (Lines{"started delay", "unkeyed@2", "keyed@3", "finished delay"}));
}

TEST_F(DelayedActionTest, TimeScaleZeroHoldsGameTimeWaitsButNotRealTimeWaits) {
    struct Case {
        std::string name;
        bool keyed;
        bool ignoreTimeScale;
    };
    const Case cases[] = {
        {"game keyed", true, false},
        {"game unkeyed", false, false},
        {"real keyed", true, true},
        {"real unkeyed", false, true},
    };
    Lines ran;
    engine.GetTime().SetTimeScale(0.0f);
    for (const Case& c : cases) {
        // Each keyed case uses its own name as the key, because a shared key would make the later
        // start be refused.
        Controller::DoAfterGivenTime(
            0.5f, [&ran, name = c.name] { ran.push_back(name); },
            c.keyed ? std::optional<std::string>(c.name) : std::nullopt, false, c.ignoreTimeScale);
    }
    Frames(8);
    EXPECT_THAT(ran, UnorderedElementsAre("real keyed", "real unkeyed"));

    engine.GetTime().SetTimeScale(1.0f);
    Frames(4);
    // The matcher wants exactly these four entries, so a real-time action that ran a second time
    // would fail here too.
    EXPECT_THAT(ran,
                UnorderedElementsAre("real keyed", "real unkeyed", "game keyed", "game unkeyed"));
}

TEST_F(DelayedActionTest, StoppingAKeyedActionCancelsItButAnUnkeyedOneCannotBeReached) {
    Controller::DoAfterGivenTime(0.5f, Act("keyed"), "cancel");
    Controller::DoAfterGivenTime(0.5f, Act("unkeyed"));
    // Two actions are waiting, but only the keyed one is listed, so a stop by key has nothing to
    // find for the other.
    EXPECT_EQ(Controller::Coroutines().size(), 1u);
    EXPECT_EQ(Active(), Lines{"cancel"});

    Frames(1);
    Controller::StopCoroutine(std::string("cancel"));
    // No routine is registered under this key, so the stop only logs an error and the unkeyed
    // action still runs in frame 2.
    Controller::StopCoroutine(std::string());
    Frames(4);

    EXPECT_EQ(journal.lines, (Lines{"started cancel", "stopped cancel", "unkeyed@2"}));
    EXPECT_EQ(Errors(), Lines{DoesNotExist("")});
}

TEST_F(DelayedActionTest, KeyedActionIsRefusedOrReplacedWhenItsKeyIsInUse) {
    Controller::DoAfterGivenTime(0.5f, Act("first"), "retry");
    Controller::DoAfterGivenTime(0.5f, Act("refused"), "retry");
    // The override flag stops the waiting "first" and starts again under the same key, so "first"
    // never runs. Without the flag, the call above only logs an error.
    Controller::DoAfterGivenTime(0.5f, Act("second"), "retry", true);
    Frames(4);

    EXPECT_EQ(journal.lines, (Lines{"started retry", "stopped retry", "started retry", "second@3",
                                    "finished retry"}));
    EXPECT_EQ(Errors(), Lines{AlreadyExists("retry")});
}

TEST_F(DelayedActionTest, AfterFixedUpdateWaitsThePhysicsIntervalReadAtTheCall) {
    engine.GetTime().SetFixedDeltaTime(0.5f);
    Controller::DoAfterFixedUpdate(Act("unkeyed"));
    Controller::DoAfterFixedUpdate(Act("keyed"), "gmRemoteSettingsInitialization", false);
    // Raised after both calls: the actions still run in frames 2 and 3, as with a 0.5 second
    // delay, so the new interval must not reach waits already begun.
    engine.GetTime().SetFixedDeltaTime(2.0f);
    Frames(4);

    EXPECT_EQ(journal.lines, (Lines{"started gmRemoteSettingsInitialization", "unkeyed@2",
                                    "keyed@3", "finished gmRemoteSettingsInitialization"}));
}

TEST_F(DelayedActionTest, AfterFixedUpdateUnderAKeyInUseIsRefusedAndLeavesTheRunningRoutine) {
    Controller::StartCoroutine(Steps(journal, "a", 2), "busy", false, Record("a"));
    Controller::DoAfterFixedUpdate(Act("late"), "busy");
    EXPECT_EQ(Errors(), Lines{AlreadyExists("busy")});

    Frames(4);
    EXPECT_EQ(journal.lines,
              (Lines{"started busy", "a1@1", "a2@2", "callback a ended@3", "finished busy"}));
}

TEST_F(DelayedActionTest, EnumeratorExtensionsForwardAndStopByKeyIgnoresTheRoutine) {
    EnumeratorExtensions::StartCoroutine(Steps(journal, "a", 3), false, Record("a"));
    EnumeratorExtensions::StartCoroutine(Other(journal, "o"));
    EnumeratorExtensions::StartCoroutine(Steps(journal, "keyed", 3), "keyed");
    EXPECT_EQ(Active(), (Lines{"Producer<Steps>", "Producer<Other>", "keyed"}));

    // The routine passed here is of the other kind, yet the Steps routine is the one that stops,
    // since the key alone decides.
    EnumeratorExtensions::StopCoroutine(Other(journal, "unrelated"), "Producer<Steps>");
    // Without a key the name comes from the kind of routine, so a fresh Other object stops the one
    // already running.
    EnumeratorExtensions::StopCoroutine(Other(journal, "same kind"));
    EXPECT_EQ(Active(), Lines{"keyed"});
    EXPECT_TRUE(Errors().empty());
}

TEST_F(DelayedActionTest, ActionExtensionsWaitInRealTimeWithoutOverride) {
    engine.GetTime().SetTimeScale(0.0f);
    ActionExtensions::DoAfterGivenTime(Act("first"), 0.5f, "act");
    // These helpers offer no replacement here: the second start is refused and "first" keeps its
    // original timing.
    ActionExtensions::DoAfterGivenTime(Act("second"), 0.5f, "act");
    ActionExtensions::DoAfterGivenTime(Act("unkeyed"), 0.5f);
    Frames(4);

    EXPECT_THAT(journal.lines, ElementsAre("started act", "unkeyed@2", "first@3", "finished act"));
    EXPECT_EQ(Errors(), Lines{AlreadyExists("act")});
}

}  // namespace
}  // namespace tests
