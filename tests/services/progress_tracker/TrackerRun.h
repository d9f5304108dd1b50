#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/Engine.h"
#include "engine/linux/CurlHttpClient.h"
#include "engine/linux/SqlitePreferences.h"
#include "foundation/log/KesLog.h"
#include "foundation/routines/CoroutineController.h"
#include "foundation/utils/Clock.h"
#include "foundation/utils/InternetConnectionController.h"
#include "platform/Platform.h"
#include "services/core/KesGm.h"
#include "services/core/KesGmHelper.h"
#include "tests/services/core/Fakes.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackerDump.h"

namespace tests {

constexpr const char* TrackerSecret = "tracker-test-secret-7d1e";

// The local tracker over HTTPS, with a certificate authority of its own and a database in
// the test's directory; it records every request it is sent.
class LocalTracker {
public:
    // Without a configuration (the tracker's --config file, with TrackerSecret for game 42)
    // the tracker answers from a fixed answers file.
    explicit LocalTracker(const TempDir& dir, const std::string& config = {}) : _dir(dir) {
        EXPECT_EQ(
            ChildProcess::Run({SLIMEFARM_MAKE_TRACKER_CERT, dir.File("pki")}, dir.File("cert.err")),
            0);
        std::vector<std::string> argv = {SLIMEFARM_TRACKER_BINARY,
                                         "--port",
                                         "0",
                                         "--cert",
                                         dir.File("pki/server.pem"),
                                         "--key",
                                         dir.File("pki/server.key"),
                                         "--db",
                                         dir.File("tracker.db")};
        if (config.empty()) {
            std::ofstream(dir.File("answers.json"))
                << R"({"games": [{"gameId": 42, "secretKey": ")" << TrackerSecret
                << R"("}], "gameSettings": {"trackProgress": true, "liveTuneEnabled": true},
                     "settings": {}, "qualitySetting": 7})";
            argv.insert(argv.end(), {"--answers", dir.File("answers.json")});
        } else {
            std::ofstream(dir.File("config.json")) << config;
            argv.insert(argv.end(), {"--config", dir.File("config.json")});
        }
        _process.emplace(argv, dir.File("tracker.err"));
        const std::optional<std::string> line = _process->ReadLine(std::chrono::seconds(10));
        const std::string prefix = "listening on ";
        if (line && line->rfind(prefix, 0) == 0)
            _url = line->substr(prefix.size());
        EXPECT_FALSE(_url.empty()) << "the tracker did not start";
    }

    const std::string& Url() const { return _url; }
    std::string CaFile() const { return _dir.File("pki/ca.pem"); }

    // The recorded requests to the endpoint, in the order received.
    std::vector<nlohmann::json> Requests(const std::string& endpoint) const {
        return ReadTrackerDump(SLIMEFARM_TRACKER_BINARY, _dir.File("tracker.db"),
                               _dir.File("dump.err"), endpoint);
    }

    // The value of a recorded request's field.
    static std::optional<std::string> Field(const nlohmann::json& request,
                                            const std::string& name) {
        return FormField(request, name);
    }

private:
    const TempDir& _dir;
    std::optional<ChildProcess> _process;
    std::string _url;
};

// The client in this process against the local tracker: real HTTPS, a real store file and
// an engine driven frame by frame, with a little wall time per frame for the network.
class TrackerRun : public ::testing::Test {
protected:
    using KesGm = KestrelGM::KesGm;

    TrackerRun() : tracker(dir) { Launch(); }
    explicit TrackerRun(const std::string& config) : tracker(dir, config) { Launch(); }
    ~TrackerRun() override {
        // The client's state goes with the engine, before the store and the transfers it
        // may still use.
        engine.reset();
        platform::Platform::Reset();
    }

    // A new process on the same store file: the client's state went with the old engine.
    void Launch() {
        engine.reset();
        http.reset();
        prefs.reset();
        engine = std::make_unique<engine::Engine>();
        http = std::make_unique<engine::CurlHttpClient>();
        ASSERT_TRUE(http->SetCaFile(tracker.CaFile()));
        std::string error;
        prefs = engine::SqlitePreferences::Open(dir.File("prefs.sqlite3"), error);
        ASSERT_NE(prefs, nullptr) << error;
        auto& services = platform::Platform::Current();
        services.preferences = prefs.get();
        services.appFacts = &facts;
        services.reachability = &reachability;
        services.advertisingId = &advertising;
        services.http = http.get();
        KestrelLog::KesLog::IsDebugModeOn = true;
        engine->AddStageHandler(engine::FrameStage::Network, [this] { http->Pump(); });
        KesGm::SetKesGmTrackerUrl(tracker.Url());
    }

    // Builds the facade and runs the handshake with the tracker to its end.
    void Start(bool persistent = false) {
        KestrelUtils::InternetConnectionController::Initialize();
        KesGm facade(
            std::make_shared<KestrelGM::KesGmGameSettings>("id", false, false, persistent));
        KesGm::Initialize(std::make_shared<KestrelGM::KesGmConfig>(42, TrackerSecret));
        ASSERT_TRUE(RunUntil([] { return KesGm::IsInitialized(); }, 0.25f));
    }

    // Frames of the given duration until the condition holds, for at most 15 s of wall time.
    bool RunUntil(const std::function<bool()>& condition, float dt) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            engine->Frame(dt);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    TempDir dir;
    LocalTracker tracker;
    LogCapture log;
    std::unique_ptr<engine::Engine> engine;
    std::unique_ptr<engine::CurlHttpClient> http;
    std::unique_ptr<engine::SqlitePreferences> prefs;
    FakeAppFacts facts;
    FakeReachability reachability;
    FakeAdvertisingId advertising;
};

}  // namespace tests
