#include <gtest/gtest.h>

#include <string>

#include "engine/core/Engine.h"
#include "engine/core/Routine.h"
#include "engine/core/Wait.h"
#include "foundation/routines/CoroutineController.h"
#include "foundation/routines/CoroutineWorker.h"
#include "foundation/utils/InternetConnectionController.h"
#include "platform/INetworkReachability.h"
#include "platform/Platform.h"

namespace tests {
namespace {

using KestrelCoroutine::CoroutineController;
using KestrelUtils::InternetConnectionController;

class Reachable final : public platform::INetworkReachability {
public:
    int Reachability() const override { return ReachableViaLocalAreaNetwork; }
};

engine::Routine Forever() {
    while (true)
        co_await engine::WaitForSeconds(100.0);
}

// A game that ends and a new one made in the same process: the second starts as the first
// did, with nothing of the first's routines, connection checks or subscribers.
TEST(TwoEnginesTest, AnEngineMadeAfterAnotherSharesNothingWithIt) {
    Reachable reachable;
    platform::Platform::Current().reachability = &reachable;
    const std::string checkKey = "InternetConnectionController<CheckConnection>";
    int heard = 0;
    for (int game = 0; game < 2; ++game) {
        SCOPED_TRACE(game == 0 ? "first engine" : "second engine");
        engine::Engine engine;
        EXPECT_FALSE(CoroutineController::IsCoroutineRunning("mine"));
        EXPECT_FALSE(CoroutineController::IsCoroutineRunning(checkKey));
        EXPECT_FALSE(InternetConnectionController::HasConnection());
        EXPECT_EQ(CoroutineController::CoroutineStarted().Count(), 0u);
        EXPECT_EQ(InternetConnectionController::StatusChanged().Count(), 0u);

        InternetConnectionController::StatusChanged().Subscribe([&](bool) { ++heard; });
        InternetConnectionController::Initialize();
        CoroutineController::StartCoroutine(Forever(), "mine");
        engine.Frame(1.0f / 60.0f);
        EXPECT_TRUE(InternetConnectionController::HasConnection());
        EXPECT_TRUE(CoroutineController::IsCoroutineRunning(checkKey));
        EXPECT_TRUE(CoroutineController::IsCoroutineRunning("mine"));
        ASSERT_NE(KestrelCoroutine::CoroutineWorker::Instance(), nullptr);
        EXPECT_EQ(&KestrelCoroutine::CoroutineWorker::Instance()->GetEngine(), &engine);
    }
    // Each engine's monitor announced its own first connection to its own subscriber.
    EXPECT_EQ(heard, 2);
    EXPECT_EQ(engine::Engine::Current(), nullptr);
    platform::Platform::Reset();
}

}  // namespace
}  // namespace tests
