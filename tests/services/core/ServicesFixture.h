#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "foundation/log/KesLog.h"
#include "foundation/routines/CoroutineController.h"
#include "foundation/utils/Clock.h"
#include "foundation/utils/DateTime.h"
#include "foundation/utils/InternetConnectionController.h"
#include "platform/Platform.h"
#include "platform/ScopedServices.h"
#include "services/core/KesGm.h"
#include "services/core/KesGmHelper.h"
#include "tests/services/core/Fakes.h"
#include "tests/support/FakeHttpClient.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MemoryPreferences.h"

namespace tests {

// A quarter second is exact in binary, so waits in seconds end on known frames.
constexpr float Dt = 0.25f;
constexpr const char* SecretKey = "s3cr3t-K3y-value";

// A fresh engine (the manual clock), fake platform, in-memory store and a settable UTC clock
// for every test. The client's process-wide state goes with the engine, so a new engine
// (Relaunch) is a client that never ran.
class ServicesFixture : public ::testing::Test {
protected:
    using KesGm = KestrelGM::KesGm;
    using Status = KestrelGM::KesGm::InitializationStatus;
    using DateTime = KestrelUtils::DateTime;

    // The services the test began with, put back at its end whatever the test did.
    std::optional<platform::ScopedServices> installedServices;

    ServicesFixture() { Relaunch(); }
    ~ServicesFixture() override {
        // The client's state goes with the engine, while the fakes it may still use exist.
        engine.reset();
        installedServices.reset();
    }

    // A new process: a new engine with the fakes, the test's clock and the component log in
    // place; the store and the fakes keep what they hold.
    void Relaunch() {
        engine.reset();
        engine = std::make_unique<engine::Engine>();
        Install();
        KestrelLog::KesLog::IsDebugModeOn = true;
        engine->AddStageHandler(engine::FrameStage::Network, [this] { http.Pump(); });
    }

    // Puts the fakes and the test's clock in place.
    void Install() {
        if (!installedServices)
            installedServices.emplace(platform::Platform::Current());
        auto& services = platform::Platform::Current();
        services.preferences = &prefs;
        services.appFacts = &facts;
        services.reachability = &reachability;
        services.advertisingId = &advertising;
        services.urlOpener = &urlOpener;
        services.http = &http;
        KestrelUtils::Clock::SetForTests([this] { return now; });
    }

    // Advances the engine; the device clock moves with it.
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            engine->Frame(Dt);
            now = *now.AddSeconds(Dt);
        }
    }
    void Seconds(double seconds) { Frames(static_cast<int>(seconds / Dt)); }
    double RealTime() const { return engine->GetTime().RealTime(); }

    // Starts the connection monitor, builds the facade and hands it a configuration, as the
    // lifecycle host does.
    std::shared_ptr<KestrelGM::KesGmConfig> Start(int gameId = 42) {
        KestrelUtils::InternetConnectionController::Initialize();
        KesGm facade(
            std::make_shared<KestrelGM::KesGmGameSettings>("host-store-id", false, false, false));
        auto config = std::make_shared<KestrelGM::KesGmConfig>(gameId, SecretKey);
        KesGm::Initialize(config);
        return config;
    }

    // Frames until the number of posts reaches the count, at most the given seconds.
    bool WaitForPosts(std::size_t count, double maxSeconds = 30.0) {
        for (int i = 0; i < static_cast<int>(maxSeconds / Dt) && http.Calls().size() < count; ++i)
            Frames(1);
        return http.Calls().size() >= count;
    }
    // Answers the newest post and runs the frames that deliver the answer to the routine.
    void AnswerLast(long status, const std::string& body) {
        http.Respond(http.Calls().size() - 1, status, body);
        Frames(2);
    }
    void FailLast(const std::string& error) {
        http.Fail(http.Calls().size() - 1, error);
        Frames(2);
    }

    std::vector<std::string> Errors() const {
        std::vector<std::string> lines;
        for (const auto& entry : log.entries) {
            if (entry.channel == platform::LogChannel::Error)
                lines.push_back(entry.text);
        }
        return lines;
    }

    LogCapture log;
    std::unique_ptr<engine::Engine> engine;
    MemoryPreferences prefs;
    FakeAppFacts facts;
    FakeReachability reachability;
    FakeAdvertisingId advertising;
    FakeUrlOpener urlOpener;
    FakeHttpClient http;
    DateTime now = *DateTime::Create(2026, 3, 10, 9, 30, 0, 0, KestrelUtils::DateTimeKind::Utc);
};

// A successful initialization answer; the extra members go before the closing brace.
inline std::string SuccessBody(const std::string& extra = {},
                               const std::string& gameSettings = R"({\"trackProgress\":true})") {
    return R"({"ServerReturnCode":0,"playerId":9001,"gameSettings":")" + gameSettings + "\"" +
           (extra.empty() ? "" : "," + extra) + "}";
}

}  // namespace tests
