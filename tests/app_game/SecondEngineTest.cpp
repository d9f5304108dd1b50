#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/EngineContext.h"
#include "engine/core/GameObject.h"
#include "engine/core/Routine.h"
#include "engine/core/StartupHooks.h"
#include "engine/core/Wait.h"
#include "foundation/log/KesLog.h"
#include "foundation/routines/CoroutineController.h"
#include "foundation/social/KesFacebookController.h"
#include "foundation/utils/Clock.h"
#include "foundation/utils/DateTime.h"
#include "foundation/utils/InternetConnectionController.h"
#include "foundation/utils/SingletonBehaviour.h"
#include "game/GameController.h"
#include "platform/Platform.h"
#include "services/core/KesGm.h"
#include "services/core/KesGmConfig.h"
#include "services/core/KesGmHelper.h"
#include "services/host/KesGmControllerBase.h"
#include "services/host/KesGmIDFAController.h"
#include "services/live_tune/KesGmLiveTune.h"
#include "services/remote_settings/KesGmRemoteSettings.h"
#include "services/remote_settings/KesRemoteSettingsProvider.h"
#include "tests/support/FakeSocialSdk.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MemoryPreferences.h"

namespace tests {
namespace {

using KestrelCoroutine::CoroutineController;
using KestrelGM::KesGm;
using Host = KestrelGM::KesGmControllerBase;

// Never finishes, and its wait of 100 seconds is far longer than the single 0.25 second frame the
// first engine runs, so the routine is still pending when that engine is destroyed.
engine::Routine Forever() {
    while (true)
        co_await engine::WaitForSeconds(100.0);
}

// A scene singleton of the foundation's kind.
class Solo final : public KestrelUtils::SingletonBehaviour<Solo> {
public:
    std::unique_ptr<engine::Component> Clone() const override {
        return std::make_unique<Solo>(*this);
    }

protected:
    void OnAwake() override {}
};

// A fixed moment long past, so the real clock cannot return it and an unequal time means the test
// clock is no longer in place. The result of Create is dereferenced unchecked, so the parts have
// to form a valid date.
const KestrelUtils::DateTime Frozen =
    *KestrelUtils::DateTime::Create(2001, 2, 3, 4, 5, 6, 0, KestrelUtils::DateTimeKind::Utc);

// What a game leaves behind in the process-wide state of one static class, and whether that
// state reads as a new engine's.
struct Case {
    // Shown in the failure message, since the loops over the cases do not otherwise say which one
    // failed.
    const char* name;
    // Run once, in the first engine only. Some cases reach through Engine::Current() without a
    // null check, so an engine must exist.
    std::function<void()> leave;
    // Asked twice: it must be false right after leave() and true in the second engine. Where
    // several conditions are joined with &&, one leftover is enough to make it false, while the
    // second engine must pass them all.
    std::function<bool()> fresh;
};

// The lambdas capture nothing and look the state up when they are called, so one table serves both
// engines. A new static class with state of its own gets an entry here.
std::vector<Case> Cases() {
    return {
        {"GameController.instance",
         [] { engine::Engine::Current()->CreateObject("Registry").AddComponent<GameController>(); },
         [] { return !GameController::instance; }},
        {"GameController.OnStartOfPlay", [] { GameController::OnStartOfPlay = [] {}; },
         [] { return !GameController::OnStartOfPlay; }},
        {"a scene singleton",
         [] { engine::Engine::Current()->CreateObject("Solo").AddComponent<Solo>(); },
         [] {
             // Asked for directly: with none in the scene, it is an error and null.
             LogCapture quiet;
             return Solo::Instance() == nullptr;
         }},
        {"KesGm status and player id",
         [] { KesGm::SetStatus(KesGm::InitializationStatus::Initializing); },
         [] {
             return KesGm::Status() == KesGm::InitializationStatus::NotStarted &&
                    !KesGm::IsInitialized();
         }},
        {"KesGm events", [] { KesGm::StatusChanged().Subscribe([](auto) {}); },
         [] { return KesGm::StatusChanged().Empty() && KesGm::Initialized().Empty(); }},
        {"KesGm factories", [] { KestrelGM::KesGmLiveTune::InstallFactory(); },
         [] { return !KesGm::Factories().liveTune; }},
        {"KesGm tracker URL", [] { KesGm::SetKesGmTrackerUrl("https://tracker.invalid/t"); },
         [] { return KesGm::KesGmTrackerUrl() == KesGm::DefaultTrackerUrl; }},
        {"KesGm.SimulatePlatform", [] { KesGm::SimulatePlatform = 2; },
         [] { return KesGm::SimulatePlatform.Value() == 0; }},
        {"KesGmConfig advertising id event",
         [] { KestrelGM::KesGmConfig::AdvertisingIdReceived().Subscribe([](auto&&...) {}); },
         [] { return KestrelGM::KesGmConfig::AdvertisingIdReceived().Empty(); }},
        {"the component log's debug switch", [] { KestrelLog::KesLog::IsDebugModeOn = true; },
         [] { return !KestrelLog::KesLog::IsDebugModeOn; }},
        {"KesGmHelper log level",
         [] { KestrelGM::KesGmHelper::Log().DebugLevel = KestrelLog::DebugLevels::None; },
         [] { return KestrelGM::KesGmHelper::Log().DebugLevel == KestrelLog::DebugLevels::Info; }},
        {"host flags and events",
         [] {
             Host::SetIsInitialized(true);
             Host::PauseStateChanged().Subscribe([](bool) {});
         },
         [] { return !Host::IsInitialized() && Host::PauseStateChanged().Empty(); }},
        {"tracking permission events",
         [] {
             KestrelGM::KesGmIDFAController::AuthorizationStatusChanged().Subscribe(
                 [](auto&&...) {});
         },
         [] { return KestrelGM::KesGmIDFAController::AuthorizationStatusChanged().Empty(); }},
        {"remote settings",
         [] {
             // The order is to install the factory, ask for the store, then raise the event, so
             // that the store can exist before the settings are announced. The settings carry
             // level 1, which the probe can tell from its fallback of -1.
             KestrelGM::KesGmRemoteSettings::InstallFactory();
             KesGm::RemoteSettings();
             KesGm::Parameters parameters = {{"playerId", 9001}, {"settings", R"({"level":1})"}};
             KestrelGM::KesGmGameSettings gameSettings;
             KesGm::Initialized().Raise(parameters, gameSettings);
         },
         [] {
             // While a store is there the answer is already no, so the check below is reached only
             // when the engine has none.
             if (KesGm::RemoteSettings() != nullptr)
                 return false;
             // A store made now holds nothing of the last one's set.
             KestrelGM::KesGmRemoteSettings store;
             LogCapture quiet;
             return store.GetInt("level", -1) == -1;
         }},
        {"routines", [] { CoroutineController::StartCoroutine(Forever(), "mine"); },
         [] {
             // The named routine alone would not show other leftovers, so the whole collection has
             // to be empty too.
             return !CoroutineController::IsCoroutineRunning("mine") &&
                    CoroutineController::Coroutines().empty();
         }},
        {"routine log level",
         [] { CoroutineController::Log().DebugLevel = KestrelLog::DebugLevels::None; },
         [] { return CoroutineController::Log().DebugLevel == KestrelLog::DebugLevels::Warning; }},
        {"connection monitor",
         [] {
             KestrelUtils::InternetConnectionController::StatusChanged().Subscribe([](bool) {});
             KestrelUtils::InternetConnectionController::Initialize();
         },
         [] {
             // Two separate traces are looked for: the subscriber, and a routine running under
             // exactly this name.
             return KestrelUtils::InternetConnectionController::StatusChanged().Empty() &&
                    !CoroutineController::IsCoroutineRunning(
                        "InternetConnectionController<CheckConnection>");
         }},
        {"start-up hooks", [] { KestrelFacebook::KesFacebookController::Register(); },
         [] { return engine::StartupHooks::All(engine::EngineContext::Current()).empty(); }},
        {"the test clock", [] { KestrelUtils::Clock::SetForTests([] { return Frozen; }); },
         [] { return KestrelUtils::Clock::UtcNow() != Frozen; }},
    };
}

class SecondEngineTest : public ::testing::Test {
protected:
    // The platform gets plain pointers to the fixture's own members, which are constructed before
    // this body runs. They are set before the test body makes its engines.
    SecondEngineTest() {
        auto& services = platform::Platform::Current();
        services.preferences = &prefs;
        services.socialSdk = &sdk;
    }
    // Runs before the members are destroyed, so the platform lets go of prefs and sdk while they
    // still exist. The engines are locals of the test bodies and are gone by then.
    ~SecondEngineTest() override { platform::Platform::Reset(); }

    LogCapture log;
    MemoryPreferences prefs;
    FakeSocialSdk sdk;
};

// A game that ends and a new one made in the same process: whatever the first left in the
// static classes' state, the second sees none of it.
TEST_F(SecondEngineTest, SeesNoneOfTheStateTheFirstLeft) {
    const std::vector<Case> cases = Cases();
    {
        engine::Engine first;
        for (const Case& c : cases) {
            c.leave();
            // The case leaves something a later engine could see.
            EXPECT_FALSE(c.fresh()) << c.name << " left nothing behind";
        }
        first.Frame(0.25f);
    }
    EXPECT_EQ(engine::Engine::Current(), nullptr);

    engine::Engine second;
    EXPECT_EQ(engine::Engine::Current(), &second);
    for (const Case& c : cases)
        EXPECT_TRUE(c.fresh()) << c.name << " came from the first engine";

    // The social bootstrap registers again with the new engine, and only once.
    KestrelFacebook::KesFacebookController::Register();
    KestrelFacebook::KesFacebookController::Register();
    EXPECT_EQ(engine::StartupHooks::All(second.Context()).size(), 1u);
    EXPECT_TRUE(second.LoadScene({}));
    EXPECT_EQ(sdk.InitCount(), 1);
}

// An engine made while another lives (a tool's preview beside the game) has state of its own,
// and the first one's is there again once it has gone.
TEST_F(SecondEngineTest, AnEngineMadeBesideAnotherHasItsOwnState) {
    engine::Engine game;
    // Kept as a reference so that the end of the test can compare addresses and tell this very
    // component from the preview's.
    GameController& registry = game.CreateObject("Registry").AddComponent<GameController>();
    KesGm::SetStatus(KesGm::InitializationStatus::Initializing);
    {
        // Made and destroyed entirely within the life of the outer engine, so the two end in the
        // reverse order of their making.
        engine::Engine preview;
        EXPECT_FALSE(GameController::instance);
        EXPECT_EQ(KesGm::Status(), KesGm::InitializationStatus::NotStarted);
        // The preview gets a registry and a status of its own, Failed against the outer engine's
        // Initializing, so anything that leaked out would show in the checks after the block.
        preview.CreateObject("Registry").AddComponent<GameController>();
        KesGm::SetStatus(KesGm::InitializationStatus::Failed);
    }
    EXPECT_EQ(GameController::instance.Get(), &registry);
    EXPECT_EQ(KesGm::Status(), KesGm::InitializationStatus::Initializing);
}

}  // namespace
}  // namespace tests
