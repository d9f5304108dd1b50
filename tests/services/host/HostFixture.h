#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "foundation/log/KesLog.h"
#include "foundation/routines/CoroutineController.h"
#include "foundation/utils/Clock.h"
#include "foundation/utils/DateTime.h"
#include "foundation/utils/InternetConnectionController.h"
#include "platform/Platform.h"
#include "platform/ScopedServices.h"
#include "services/core/KesGm.h"
#include "services/core/KesGmHelper.h"
#include "services/host/KesGmController.h"
#include "services/host/KesGmControllerBase.h"
#include "services/host/KesGmIDFAController.h"
#include "services/live_tune/KesGmLiveTune.h"
#include "services/remote_settings/KesGmRemoteSettings.h"
#include "services/reporting/KesGmPlayerProgress.h"
#include "services/reporting/KesGmReporting.h"
#include "tests/services/host/HostFakes.h"
#include "tests/support/FakeHttpClient.h"
#include "tests/support/FakeTrackingPermission.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MemoryPreferences.h"

namespace tests {

constexpr const char* SecretKey = "s3cr3t-K3y-value";

// A fresh engine, fake platform and in-memory store per test; the client's process-wide state
// goes with the engine.
class HostFixture : public ::testing::Test {
protected:
    using KesGm = KestrelGM::KesGm;
    using Host = KestrelGM::KesGmControllerBase;
    using Idfa = KestrelGM::KesGmIDFAController;
    using Status = KestrelGM::KesGm::InitializationStatus;

    // A quarter second is exact in binary, and longer than a physics step interval.
    static constexpr float Dt = 0.25f;

    // The services the test began with, put back at its end whatever the test did.
    std::optional<platform::ScopedServices> installedServices;

    HostFixture() { Relaunch(); }
    ~HostFixture() override {
        // The client's state goes with the engine, while the fakes it may still use exist.
        engine.reset();
        installedServices.reset();
    }

    // Starts over as a new process would: a new engine (the old one took the client's
    // process-wide state with it), an empty store and log, the display at its initial size.
    // Tables of cases call it for each case.
    void Relaunch() {
        engine.reset();
        engine = std::make_unique<engine::Engine>();
        prefs = MemoryPreferences();
        display = FakeDisplay();
        log.entries.clear();
        if (!installedServices)
            installedServices.emplace(platform::Platform::Current());
        auto& services = platform::Platform::Current();
        services.preferences = &prefs;
        services.appFacts = &facts;
        services.reachability = &reachability;
        services.display = &display;
        services.http = &http;
        services.trackingPermission = &permission;
        KestrelUtils::Clock::SetForTests([this] { return now; });
        KestrelLog::KesLog::IsDebugModeOn = true;
        engine->AddStageHandler(engine::FrameStage::Network, [this] {
            http.Pump();
            permission.Pump();
        });
    }

    // Loads a scene that holds the host, configured as the application does.
    template <class T = KestrelGames::KesGmController>
    T& LoadHost(std::string secretKey = SecretKey) {
        Host::Configure({std::nullopt, std::move(secretKey), ""});
        KestrelGM::KesGmLiveTune::InstallFactory();
        KestrelGM::KesGmReporting::InstallFactory();
        KestrelGM::KesGmPlayerProgress::InstallFactory();
        auto object = std::make_unique<engine::GameObject>("KesGm");
        T& host = object->AddComponent<T>();
        host.SetGameId(42);
        std::vector<std::unique_ptr<engine::GameObject>> roots;
        roots.push_back(std::move(object));
        EXPECT_TRUE(engine->LoadScene(std::move(roots)));
        return host;
    }

    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            engine->Frame(Dt);
            now = *now.AddSeconds(Dt);
        }
    }
    bool WaitForPosts(std::size_t count, int maxFrames = 40) {
        for (int i = 0; i < maxFrames && http.Calls().size() < count; ++i)
            Frames(1);
        return http.Calls().size() >= count;
    }
    // Answers the handshake with success and runs the frames that make the remote settings
    // available.
    void SucceedHandshake(const std::string& gameSettings = "{}",
                          const std::optional<std::string>& settings = "{}") {
        ASSERT_TRUE(WaitForPosts(http.Calls().size() + 1));
        KesGm::Parameters body = {{"ServerReturnCode", 0}, {"playerId", 9001}};
        body["gameSettings"] = gameSettings;
        if (settings)
            body["settings"] = *settings;
        http.Respond(http.Calls().size() - 1, 200, body.dump());
        Frames(4);
        ASSERT_TRUE(KesGm::IsInitialized());
    }

    // Gives the store a saved set and starts it offline, as a launch without network does.
    void StartSettingsOffline(const std::string& savedText) {
        prefs.SetString("settings", savedText);
        KestrelGM::KesGmRemoteSettings::InstallFactory();
        KesGm::RemoteSettings();
        KesGm::StatusChanged().Raise(Status::Failed);
    }

    std::vector<std::string> Lines(platform::LogChannel channel) const {
        std::vector<std::string> lines;
        for (const auto& entry : log.entries) {
            if (entry.channel == channel)
                lines.push_back(entry.text);
        }
        return lines;
    }
    std::vector<std::string> Errors() const { return Lines(platform::LogChannel::Error); }
    bool Logged(const std::string& text) const {
        for (const auto& entry : log.entries) {
            if (entry.text == text)
                return true;
        }
        return false;
    }

    LogCapture log;
    std::unique_ptr<engine::Engine> engine;
    MemoryPreferences prefs;
    HostAppFacts facts;
    HostReachability reachability;
    FakeDisplay display;
    FakeHttpClient http;
    FakeTrackingPermission permission;
    KestrelUtils::DateTime now =
        *KestrelUtils::DateTime::Create(2026, 3, 10, 9, 30, 0, 0, KestrelUtils::DateTimeKind::Utc);
};

}  // namespace tests
