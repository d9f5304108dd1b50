/*
 * Checks a connection monitor that polls the platform's reachability and tells subscribers when
 * having a network turns into not having one, or back. The test sets the value the platform
 * reports, advances the engine in quarter-second frames and compares a journal of events and
 * actions with the expected order. Actions waiting for a network sit among the subscribers of the
 * same status event, so the subscriber count shows whether any are left. Initialize takes a first
 * reading itself and starts the routine that takes the later ones.
 */
#include "foundation/utils/InternetConnectionController.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "foundation/log/KesLog.h"
#include "foundation/routines/CoroutineController.h"
#include "platform/INetworkReachability.h"
#include "platform/Platform.h"
#include "tests/support/LogCapture.h"

namespace tests {
namespace {

using Controller = KestrelUtils::InternetConnectionController;
using Lines = std::vector<std::string>;

constexpr int None = platform::INetworkReachability::NotReachable;
constexpr int Carrier = platform::INetworkReachability::ReachableViaCarrierDataNetwork;
constexpr int Lan = platform::INetworkReachability::ReachableViaLocalAreaNetwork;
// A quarter second is exact in binary, so the one-second checks land on known frames.
constexpr float Dt = 0.25f;

// The platform's report, set by the test; it counts how often it was asked.
class ScriptedReachability final : public platform::INetworkReachability {
public:
    // Counting happens in a const method, which is why the counter is mutable.
    int Reachability() const override {
        ++reads;
        return value;
    }
    int value = None;
    mutable int reads = 0;
};

class InternetConnectionControllerTest : public ::testing::Test {
protected:
    // The journal's handler subscribes before any test can queue an action, so a status change is
    // noted ahead of the actions it releases. The reachability pointer has to be in place before
    // Initialize, which reads it at once.
    InternetConnectionControllerTest() {
        platform::Platform::Reset();
        platform::Platform::Current().reachability = &reachability;
        KestrelLog::KesLog::IsDebugModeOn = true;
        Controller::StatusChanged().Subscribe(
            [this](bool value) { journal.push_back(value ? "changed true" : "changed false"); });
    }
    // The destructor body runs before the members are destroyed, so the reset happens while the
    // reachability object still exists.
    ~InternetConnectionControllerTest() override { platform::Platform::Reset(); }

    void Frames(int count) {
        for (int i = 0; i < count; ++i)
            engine.Frame(Dt);
    }
    // The line is captured by value because the action may run many frames later; the fixture
    // itself is captured by pointer and must outlive the action.
    std::function<void()> Note(std::string line) {
        return [this, line] { journal.push_back(line); };
    }

    LogCapture log;
    engine::Engine engine;
    ScriptedReachability reachability;
    Lines journal;
};

TEST_F(InternetConnectionControllerTest, BeforeInitializeNothingIsCheckedAndActionsOnlyQueue) {
    reachability.value = Lan;
    Controller::DoAfterConnectionAvailable(Note("action"));
    // Two seconds would be time enough for checks if any were running, yet the platform is never
    // asked and the reported network goes unseen.
    Frames(8);

    EXPECT_FALSE(Controller::HasConnection());
    EXPECT_EQ(reachability.reads, 0);
    EXPECT_TRUE(journal.empty());
    // The journal's own handler and the queued action.
    EXPECT_EQ(Controller::StatusChanged().Count(), 2u);
}

TEST_F(InternetConnectionControllerTest, ChecksOneFrameAfterInitializeThenEverySecondOfRealTime) {
    Controller::Initialize();
    // This reading is made inside Initialize, before any frame has passed.
    EXPECT_EQ(reachability.reads, 1);

    Frames(1);  // real time 0.25: the routine's first step
    EXPECT_EQ(reachability.reads, 2);
    Frames(3);  // 1.0: the second not over yet
    EXPECT_EQ(reachability.reads, 2);
    Frames(1);  // 1.25
    EXPECT_EQ(reachability.reads, 3);

    // A stopped game clock does not stop the checks.
    engine.GetTime().SetTimeScale(0.0f);
    // Real time still advances by 0.25 a frame with the scale at zero, so the check due at 2.25
    // takes place.
    Frames(4);  // 2.25
    EXPECT_EQ(reachability.reads, 4);
}

TEST_F(InternetConnectionControllerTest,
       NetworkArrivingLaterRaisesOnceAndRunsQueuedActionsInOrder) {
    Controller::Initialize();
    Frames(1);
    EXPECT_TRUE(journal.empty());  // no network at start: nothing to announce

    Controller::DoAfterConnectionAvailable(Note("first"));
    Controller::DoAfterConnectionAvailable(Note("second"));
    reachability.value = Lan;
    Frames(4);  // the check at 1.25 s sees the network

    EXPECT_TRUE(Controller::HasConnection());
    EXPECT_EQ(Controller::InternetReachability(), Lan);
    // Handlers subscribed before the actions run first; each action once.
    EXPECT_EQ(journal, (Lines{"changed true", "first", "second"}));
    EXPECT_EQ(Controller::StatusChanged().Count(), 1u);

    // Two more checks, at 2.25 and 3.25, find the same network and add nothing to the journal.
    Frames(8);
    EXPECT_EQ(journal.size(), 3u);
}

// The event follows whether there is a network, not which kind. Carrier to LAN is true to true, so
// the stored kind is updated without an announcement.
TEST_F(InternetConnectionControllerTest, SwitchingFromCarrierToLanRaisesNothing) {
    reachability.value = Carrier;
    Controller::Initialize();
    EXPECT_EQ(journal, Lines{"changed true"});

    reachability.value = Lan;
    Frames(1);
    EXPECT_EQ(Controller::InternetReachability(), Lan);
    EXPECT_TRUE(Controller::HasConnection());
    EXPECT_EQ(journal, Lines{"changed true"});
}

TEST_F(InternetConnectionControllerTest, LosingTheNetworkRaisesFalseAndQueuedActionsKeepWaiting) {
    reachability.value = Lan;
    Controller::Initialize();
    reachability.value = None;
    // The routine's first step, at 0.25, is the reading that notices the loss.
    Frames(1);
    EXPECT_FALSE(Controller::HasConnection());
    EXPECT_EQ(journal, (Lines{"changed true", "changed false"}));

    Controller::DoAfterConnectionAvailable(Note("action"));
    // The checks at 1.25 and 2.25 still find no network, so the action stays queued and the loss
    // is not announced again.
    Frames(8);
    EXPECT_EQ(journal.size(), 2u);

    reachability.value = Carrier;
    // Frame 13, at 3.25, sees the carrier network; the status handler runs first and then the
    // waiting action.
    Frames(4);
    EXPECT_EQ(journal, (Lines{"changed true", "changed false", "changed true", "action"}));
}

// With a network already known, the action runs synchronously: its line comes before "returned".
// The equal subscriber count shows that it was not left queued for a later change.
TEST_F(InternetConnectionControllerTest, WithANetworkTheActionRunsInsideTheCallAndNothingStays) {
    reachability.value = Lan;
    Controller::Initialize();
    const std::size_t before = Controller::StatusChanged().Count();

    Controller::DoAfterConnectionAvailable(Note("action"));
    journal.push_back("returned");

    EXPECT_EQ(journal, (Lines{"changed true", "action", "returned"}));
    EXPECT_EQ(Controller::StatusChanged().Count(), before);
}

TEST_F(InternetConnectionControllerTest, AFailingActionIsLoggedAndTheMonitorGoesOn) {
    Controller::Initialize();
    // The exception is caught around the single action, so it reaches neither the action queued
    // behind it nor the routine that does the checking.
    Controller::DoAfterConnectionAvailable([] { throw std::runtime_error("action broke"); });
    Controller::DoAfterConnectionAvailable(Note("after the failing one"));
    reachability.value = Lan;
    Frames(4);
    EXPECT_EQ(journal, (Lines{"changed true", "after the failing one"}));
    EXPECT_TRUE(log.Contains(platform::LogChannel::Error,
                             "[InternetConnectionController] : An action waiting for the "
                             "connection FAILED! Key: InternetConnectionController<CheckConnection>"
                             "\naction broke"));
    EXPECT_EQ(Controller::StatusChanged().Count(), 1u);

    // The checks go on: a lost network is still noticed, and actions queued then still run.
    reachability.value = None;
    // This covers the check at 1.25, and the next four frames cover the one at 2.25.
    Frames(4);
    EXPECT_FALSE(Controller::HasConnection());
    Controller::DoAfterConnectionAvailable(Note("later"));
    reachability.value = Lan;
    Frames(4);
    EXPECT_EQ(journal.back(), "later");
}

// The second call has no effect while the monitor is running. It takes no reading, and the missing
// "ALREADY" error shows that the coroutine controller was not asked to start the same key twice.
TEST_F(InternetConnectionControllerTest, SecondInitializeStartsNoSecondRoutine) {
    Controller::Initialize();
    Controller::Initialize();
    Frames(1);

    EXPECT_EQ(KestrelCoroutine::CoroutineController::Coroutines().size(), 1u);
    EXPECT_TRUE(KestrelCoroutine::CoroutineController::IsCoroutineRunning(
        std::string("InternetConnectionController<CheckConnection>")));
    // One take-over at each Initialize that ran, one at the first step.
    EXPECT_EQ(reachability.reads, 2);
    EXPECT_FALSE(log.Contains(platform::LogChannel::Error, "ALREADY"));
}

TEST_F(InternetConnectionControllerTest, NoReachabilityInstalledCountsAsNoNetwork) {
    platform::Platform::Current().reachability = nullptr;
    Controller::Initialize();
    // Reaches 1.5 seconds, so a null reachability is met by Initialize, by the first step and by
    // one regular check.
    Frames(6);
    EXPECT_FALSE(Controller::HasConnection());
    EXPECT_TRUE(journal.empty());
}

}  // namespace
}  // namespace tests
