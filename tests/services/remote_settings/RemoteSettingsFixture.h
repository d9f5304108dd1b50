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
#include "foundation/utils/InternetConnectionController.h"
#include "platform/IAppFacts.h"
#include "platform/INetworkReachability.h"
#include "platform/Platform.h"
#include "services/core/KesGm.h"
#include "services/core/KesGmHelper.h"
#include "services/remote_settings/KesGmRemoteSettings.h"
#include "services/remote_settings/KesRemoteSettingsProvider.h"
#include "tests/support/FakeHttpClient.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MemoryPreferences.h"

namespace tests {

class SettingsAppFacts final : public platform::IAppFacts {
public:
    platform::RuntimePlatform Platform() const override {
        return platform::RuntimePlatform::LinuxPlayer;
    }
    std::string ApplicationIdentifier() const override { return "com.example.slimefarm"; }
    std::string Version() const override { return "1.4"; }
    std::string SystemLanguage() const override { return "English"; }
    std::string DeviceModel() const override { return "Test Model"; }
    std::string OperatingSystem() const override { return "Linux"; }
    std::string DeviceUniqueId() const override { return "device-1"; }
};

class SettingsReachability final : public platform::INetworkReachability {
public:
    int Reachability() const override { return value; }
    int value = ReachableViaLocalAreaNetwork;
};

// A fresh engine, fake platform and store per test; the client's process-wide state goes with
// the engine. The journal records the store's two events in the order they were raised.
class RemoteSettingsFixture : public ::testing::Test {
protected:
    using KesGm = KestrelGM::KesGm;
    using Status = KestrelGM::KesGm::InitializationStatus;
    using Value = KestrelGM::KesRemoteSettingsProvider::Value;

    // A quarter second: every physics step interval wait is over after one frame's time.
    static constexpr float Dt = 0.25f;

    RemoteSettingsFixture() { NewEngine(); }
    ~RemoteSettingsFixture() override {
        // The store goes with the engine, while the fakes it may still use exist.
        engine.reset();
        platform::Platform::Reset();
    }

    void NewEngine() {
        _store = nullptr;
        engine.reset();
        engine = std::make_unique<engine::Engine>();
        auto& services = platform::Platform::Current();
        services.preferences = &prefs;
        services.appFacts = &facts;
        services.reachability = &reachability;
        services.http = &http;
        KestrelLog::KesLog::IsDebugModeOn = true;
        engine->AddStageHandler(engine::FrameStage::Network, [this] { http.Pump(); });
    }

    // Starts over as a new launch, for the cases of a table: a new engine and store, an
    // empty journal and log, and a device that holds the saved text (or nothing).
    void Relaunch(const std::optional<std::string>& savedText) {
        NewEngine();
        journal.clear();
        log.entries.clear();
        prefs = MemoryPreferences();
        if (savedText)
            prefs.SetString("settings", *savedText);
    }

    // The store as the facade creates it, with the journal listening to it.
    KestrelGM::KesRemoteSettingsProvider& Store() {
        if (_store == nullptr) {
            KestrelGM::KesGmRemoteSettings::InstallFactory();
            _store = KesGm::RemoteSettings();
            _store->RemoteSettingsReceived().Subscribe(
                [this](bool success) { journal.push_back(Line("received", success)); });
            _store->Initialized().Subscribe(
                [this](bool success) { journal.push_back(Line("initialized", success)); });
        }
        return *_store;
    }

    // What the facade tells the store.
    void RaiseStatus(Status status) {
        Store();
        KesGm::StatusChanged().Raise(status);
    }
    void RaiseHandshake(const KesGm::Parameters& parameters) {
        Store();
        KestrelGM::KesGmGameSettings gameSettings;
        KesGm::Initialized().Raise(parameters, gameSettings);
    }
    static KesGm::Parameters WithSettings(const std::string& text) {
        KesGm::Parameters parameters = {{"playerId", 9001}};
        parameters["settings"] = text;
        return parameters;
    }

    void Frames(int count) {
        for (int i = 0; i < count; ++i)
            engine->Frame(Dt);
    }
    // Frames until the store is ready; enough for any wait of one physics step interval.
    void UntilInitialized() { Frames(3); }

    std::vector<std::string> Errors() const {
        std::vector<std::string> lines;
        for (const auto& entry : log.entries) {
            if (entry.channel == platform::LogChannel::Error)
                lines.push_back(entry.text);
        }
        return lines;
    }
    std::string SavedText() const { return prefs.GetString("settings", "<none>"); }

    static std::string Line(const char* what, bool success) {
        return std::string(what) + (success ? " true" : " false");
    }

    LogCapture log;
    std::unique_ptr<engine::Engine> engine;
    MemoryPreferences prefs;
    SettingsAppFacts facts;
    SettingsReachability reachability;
    FakeHttpClient http;
    std::vector<std::string> journal;

private:
    KestrelGM::KesRemoteSettingsProvider* _store = nullptr;
};

inline const std::string NotReceivedLine =
    "[KesRemoteSettingsProvider] : KesRemoteSettings did NOT received!";
inline const std::string NotListLine =
    "[KesRemoteSettingsProvider] : Incoming object is NOT list!!!!";

}  // namespace tests
