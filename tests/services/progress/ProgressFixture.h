#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/Engine.h"
#include "foundation/log/KesLog.h"
#include "foundation/routines/CoroutineController.h"
#include "foundation/utils/Clock.h"
#include "foundation/utils/InternetConnectionController.h"
#include "platform/Platform.h"
#include "platform/ScopedServices.h"
#include "services/core/KesGm.h"
#include "services/core/KesGmHelper.h"
#include "services/host/KesGmControllerBase.h"
#include "services/reporting/KesGmPlayerProgress.h"
#include "tests/services/core/Fakes.h"
#include "tests/support/FakeHttpClient.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MemoryPreferences.h"

namespace tests {

// A real engine (a quarter second a frame, exact in binary), the fake platform and the
// facade with the player progress, on a store that survives Relaunch() like a file would.
class ProgressFixture : public ::testing::Test {
protected:
    using KesGm = KestrelGM::KesGm;
    static constexpr float Dt = 0.25f;

    // The services the test began with, put back at its end whatever the test did.
    std::optional<platform::ScopedServices> installedServices;

    ProgressFixture() { Relaunch(); }
    ~ProgressFixture() override {
        // The client's state goes with the engine, while the fakes it may still use exist.
        engine.reset();
        installedServices.reset();
    }

    // A new process on the same store: the client's state went with the old engine.
    void Relaunch() {
        engine.reset();
        engine = std::make_unique<engine::Engine>();
        http = FakeHttpClient();
        log.entries.clear();
        if (!installedServices)
            installedServices.emplace(platform::Platform::Current());
        auto& services = platform::Platform::Current();
        services.preferences = &prefs;
        services.appFacts = &facts;
        services.reachability = &reachability;
        services.advertisingId = &advertising;
        services.http = &http;
        KestrelLog::KesLog::IsDebugModeOn = true;
        engine->AddStageHandler(engine::FrameStage::Network, [this] { http.Pump(); });
    }

    // Builds the facade (and with it the progress tracker) and starts the handshake.
    void Create(bool persistent = false) {
        KestrelGM::KesGmPlayerProgress::InstallFactory();
        KestrelUtils::InternetConnectionController::Initialize();
        auto settings =
            std::make_shared<KestrelGM::KesGmGameSettings>("id", false, false, persistent);
        KesGm facade(settings);
        KesGm::Initialize(std::make_shared<KestrelGM::KesGmConfig>(42, "key"));
    }
    // Answers the handshake (the first post) with the progress switch.
    void Handshake(bool trackProgress = true) {
        for (int i = 0; i < 40 && http.Calls().empty(); ++i)
            Frames(1);
        ASSERT_FALSE(http.Calls().empty());
        const std::string settings = trackProgress ? R"({\"trackProgress\":true})" : "{}";
        http.Respond(
            0, 200, R"({"ServerReturnCode":0,"playerId":9001,"gameSettings":")" + settings + "\"}");
        Frames(2);
        ASSERT_TRUE(KesGm::IsInitialized());
    }

    KestrelGM::KesGmPlayerProgress& progress() { return *KesGm::PlayerProgress(); }

    void Frames(int count) {
        for (int i = 0; i < count; ++i)
            engine->Frame(Dt);
    }
    void Seconds(double seconds) { Frames(static_cast<int>(seconds / Dt)); }

    std::vector<const FakeHttpClient::Call*> Reports() const {
        std::vector<const FakeHttpClient::Call*> reports;
        for (const auto& call : http.Calls()) {
            if (call.url.ends_with("/updatePlayerProgress"))
                reports.push_back(&call);
        }
        return reports;
    }
    // The "progress" array of a report, parsed.
    static nlohmann::json Progress(const FakeHttpClient::Call* call) {
        return nlohmann::json::parse(call->Field("progress").value_or("null"));
    }
    void AnswerLastReport(long status, const std::string& body) {
        for (std::size_t i = http.Calls().size(); i-- > 0;) {
            if (http.Calls()[i].url.ends_with("/updatePlayerProgress")) {
                http.Respond(i, status, body);
                break;
            }
        }
        Frames(2);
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
    FakeHttpClient http;
};

}  // namespace tests
