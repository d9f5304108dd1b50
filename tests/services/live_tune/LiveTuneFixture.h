#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/Engine.h"
#include "foundation/log/KesLog.h"
#include "foundation/routines/CoroutineController.h"
#include "foundation/utils/Clock.h"
#include "foundation/utils/InternetConnectionController.h"
#include "platform/IDisplay.h"
#include "platform/Platform.h"
#include "platform/ScopedServices.h"
#include "services/core/KesGm.h"
#include "services/core/KesGmHelper.h"
#include "services/live_tune/KesGmLiveTune.h"
#include "tests/services/core/Fakes.h"
#include "tests/support/FakeHttpClient.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MemoryPreferences.h"

namespace tests {

// Records what the tuner asks of the screen.
class TuneDisplay final : public platform::IDisplay {
public:
    int Width() const override { return 1920; }
    int Height() const override { return 1080; }
    bool IsFullScreen() const override { return true; }
    void SetResolution(int, int, bool) override {}
    int TargetFrameRate() const override { return targetFrameRate; }
    void SetTargetFrameRate(int fps) override { targetFrameRate = fps; }
    int VSyncCount() const override { return vSyncCount; }
    void SetVSyncCount(int count) override { vSyncCount = count; }

    int targetFrameRate = DefaultFrameRate;
    int vSyncCount = 1;
};

// Lets a test move the tuner to a setting directly, as a derived tuner may.
class SteerableTune : public KestrelGM::KesGmLiveTune {
public:
    using KesGmLiveTune::SetQualitySetting;
};

// A real engine whose frame duration sets the measured frame rate, the fake platform and a
// facade that goes through a scripted handshake.
class LiveTuneFixture : public ::testing::Test {
protected:
    using KesGm = KestrelGM::KesGm;
    using Source = KestrelGM::LiveTuneSource;

    // The services the test began with, put back at its end whatever the test did.
    std::optional<platform::ScopedServices> installedServices;

    LiveTuneFixture() { Relaunch(); }
    ~LiveTuneFixture() override {
        // The client's state goes with the engine, while the fakes it may still use exist.
        engine.reset();
        installedServices.reset();
    }

    // A new process on the same store: the client's state went with the old engine.
    void Relaunch() {
        engine.reset();
        engine = std::make_unique<engine::Engine>();
        display = TuneDisplay();
        http = FakeHttpClient();
        log.entries.clear();
        applied.clear();
        completed.clear();
        if (!installedServices)
            installedServices.emplace(platform::Platform::Current());
        auto& services = platform::Platform::Current();
        services.preferences = &prefs;
        services.appFacts = &facts;
        services.reachability = &reachability;
        services.advertisingId = &advertising;
        services.display = &display;
        services.http = &http;
        KestrelLog::KesLog::IsDebugModeOn = true;
        engine->AddStageHandler(engine::FrameStage::Network, [this] { http.Pump(); });
    }

    // Constructs the facade with the steerable tuner and answers the handshake with the
    // given extra answer members and game settings text.
    void Start(const std::string& extra, bool liveTuneEnabled = true) {
        KesGm::Factories().liveTune = [] { return std::make_shared<SteerableTune>(); };
        KestrelUtils::InternetConnectionController::Initialize();
        KesGm facade(std::make_shared<KestrelGM::KesGmGameSettings>("id", false, false, false));
        tune().QualitySettingsApplied.Subscribe([this](int q) { applied.push_back(q); });
        tune().TuningCompleted.Subscribe(
            [this](int q, int fps, Source source) { completed.emplace_back(q, fps, source); });
        KesGm::Initialize(std::make_shared<KestrelGM::KesGmConfig>(42, "key"));
        for (int i = 0; i < 40 && http.Calls().empty(); ++i)
            Run(0.25f, 1);
        ASSERT_FALSE(http.Calls().empty());
        const std::string settings = liveTuneEnabled ? R"({\"liveTuneEnabled\":true})" : "{}";
        http.Respond(0, 200,
                     R"({"ServerReturnCode":0,"playerId":9001,"gameSettings":")" + settings + "\"" +
                         (extra.empty() ? "" : "," + extra) + "}");
        Run(0.25f, 2);
        ASSERT_TRUE(KesGm::IsInitialized());
    }

    SteerableTune& tune() { return static_cast<SteerableTune&>(*KesGm::LiveTune()); }

    void Run(float dt, int frames) {
        for (int i = 0; i < frames; ++i)
            engine->Frame(dt);
    }
    // Frames of one rate for the given seconds of real time.
    void RunAt(float fps, double seconds) { Run(1.0f / fps, static_cast<int>(seconds * fps) + 2); }

    // A snapshot of one second at the rate, then ApplyResult.
    void SnapshotAndApply(float fps) {
        tune().TakeSnapshot(1);
        RunAt(fps, 1.6);
        tune().ApplyResult();
    }

    std::size_t Reports() const {
        std::size_t count = 0;
        for (const auto& call : http.Calls())
            count += call.url.ends_with("/performance") ? 1 : 0;
        return count;
    }
    const FakeHttpClient::Call* LastReport() const {
        for (auto it = http.Calls().rbegin(); it != http.Calls().rend(); ++it) {
            if (it->url.ends_with("/performance"))
                return &*it;
        }
        return nullptr;
    }
    bool Logged(const std::string& text) const {
        for (const auto& entry : log.entries) {
            if (entry.text.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    LogCapture log;
    std::unique_ptr<engine::Engine> engine;
    MemoryPreferences prefs;
    FakeAppFacts facts;
    FakeReachability reachability;
    FakeAdvertisingId advertising;
    TuneDisplay display;
    FakeHttpClient http;
    std::vector<int> applied;
    std::vector<std::tuple<int, int, Source>> completed;
};

}  // namespace tests
