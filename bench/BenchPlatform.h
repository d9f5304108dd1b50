#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/Application.h"
#include "app/EngineComponents.h"
#include "app/GameComponents.h"
#include "app/ServicesWiring.h"
#include "bench/QuietLog.h"
#include "engine/linux/HeadlessDisplay.h"
#include "engine/linux/LinuxAdvertisingId.h"
#include "engine/linux/LinuxAppFacts.h"
#include "engine/linux/LinuxReachability.h"
#include "engine/linux/LinuxUrlOpener.h"
#include "engine/linux/LocalSocialSdk.h"
#include "engine/linux/SqlitePreferences.h"
#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/SceneLoader.h"
#include "platform/IHttpClient.h"
#include "platform/Platform.h"
#include "platform/ScopedServices.h"

namespace bench {

// The program's own platform for a benchmark: a real SQLite store in a fresh temporary
// folder and the Linux implementations, installed as the current services for the
// object's lifetime (the previous ones come back, and the folder goes, at its end). The
// HTTP client is the benchmark's choice.
class BenchPlatform {
public:
    BenchPlatform(bool offline, platform::IHttpClient& http) : _reachability(offline) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "slimefarm-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            _error = "cannot make a temporary folder";
            return;
        }
        _dir = pattern;
        _prefs = engine::SqlitePreferences::Open((_dir / "prefs.sqlite3").string(), _error);
        if (!_prefs)
            return;
        platform::Services services;
        services.preferences = _prefs.get();
        services.appFacts = &_facts;
        services.display = &_display;
        services.reachability = &_reachability;
        services.urlOpener = &_urlOpener;
        services.advertisingId = &_advertisingId;
        services.socialSdk = &_socialSdk;
        services.http = &http;
        _installed.emplace(services);
    }
    ~BenchPlatform() {
        _installed.reset();
        _prefs.reset();
        std::error_code ec;
        if (!_dir.empty())
            std::filesystem::remove_all(_dir, ec);
    }
    BenchPlatform(const BenchPlatform&) = delete;
    BenchPlatform& operator=(const BenchPlatform&) = delete;

    bool Ok() const { return _prefs != nullptr; }
    const std::string& Error() const { return _error; }
    engine::LinuxAdvertisingId& AdvertisingId() { return _advertisingId; }
    engine::LocalSocialSdk& SocialSdk() { return _socialSdk; }

    // The farm scene, read through the program's own component registrations.
    static bool LoadFarm(engine::SceneData& scene, std::string& error) {
        engine::ComponentRegistry registry;
        app::RegisterEngineComponents(registry);
        app::RegisterGameComponents(registry);
        app::ServicesWiring::RegisterComponents(registry);
        engine::SceneLoader loader(registry);
        return loader.LoadFile(app::Application::DefaultScenePath(), scene, error);
    }

private:
    QuietLog _quiet;
    std::filesystem::path _dir;
    std::string _error;
    std::unique_ptr<engine::SqlitePreferences> _prefs;
    engine::LinuxAppFacts _facts;
    engine::HeadlessDisplay _display;
    engine::LinuxReachability _reachability;
    engine::LinuxUrlOpener _urlOpener;
    engine::LinuxAdvertisingId _advertisingId;
    engine::LocalSocialSdk _socialSdk;
    std::optional<platform::ScopedServices> _installed;  // last, so it goes first
};

}  // namespace bench
