#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app/ServicesConfig.h"
#include "app/ServicesWiring.h"
#include "bench/BenchPlatform.h"
#include "engine/core/Engine.h"
#include "engine/scene/SceneLoader.h"
#include "platform/IHttpClient.h"
#include "services/core/KesGm.h"
#include "services/host/KesGmControllerBase.h"
#include "services/reporting/KesGmPlayerProgress.h"
#include "services/reporting/KesGmReporting.h"
#include "services/reporting/KesGmSessionReporting.h"

// What a report call costs the game thread that makes it, its save in the real store on
// disk included: queueing a session entry (the pause that ends a piece of foreground time)
// and finishing a progress step. The farm runs with the real services objects; only the
// server is played by a client that answers every request on the next frame, so the queue
// and the stored progress stay at the size a connected game keeps them.
namespace {

constexpr float Dt = 0.25f;

// A tracker that takes everything: the handshake gets a player and progress tracking,
// every other request an empty success, one frame after it was posted.
class AnsweringHttp final : public platform::IHttpClient {
public:
    class Request final : public platform::IHttpRequest {
    public:
        bool IsDone() const override { return _done; }
        long Status() const override { return _status; }
        std::string Error() const override { return _error; }
        std::string Body() const override { return _body; }
        void Abort() override { Finish(0, {}, "aborted"); }

        void Finish(long status, std::string body, std::string error) {
            if (_done)
                return;
            _done = true;
            _status = status;
            _body = std::move(body);
            _error = std::move(error);
        }

    private:
        bool _done = false;
        long _status = 0;
        std::string _body;
        std::string _error;
    };

    std::shared_ptr<platform::IHttpRequest> Post(const std::string& url,
                                                 const platform::HttpForm& /*form*/,
                                                 const platform::HttpRequestOptions&) override {
        auto request = std::make_shared<Request>();
        _waiting.push_back({request, url.ends_with("/initialize")});
        return request;
    }
    void Pump() override {
        std::deque<Waiting> due;
        due.swap(_waiting);
        for (auto& w : due) {
            if (w.handshake) {
                w.request->Finish(
                    200,
                    R"({"ServerReturnCode":0,"playerId":9001,"gameSettings":"{\"trackProgress\":true}"})",
                    {});
            } else {
                w.request->Finish(200, "{}", {});
            }
        }
    }
    std::size_t InFlight() const override { return _waiting.size(); }
    void AbortAll() override {
        for (auto& w : _waiting)
            w.request->Abort();
        _waiting.clear();
    }
    void SetCertificateCheck(platform::CertificateCheck /*check*/) override {}

private:
    struct Waiting {
        std::shared_ptr<Request> request;
        bool handshake;
    };
    std::deque<Waiting> _waiting;
};

class ConnectedFarm {
public:
    ConnectedFarm() : _platform(false, _http) {
        if (!_platform.Ok()) {
            _error = _platform.Error();
            return;
        }
        engine::SceneData scene;
        if (!bench::BenchPlatform::LoadFarm(scene, _error))
            return;
        _engine = std::make_unique<engine::Engine>();
        _engine->AddStageHandler(engine::FrameStage::Network, [this] {
            _platform.AdvertisingId().Pump();
            _platform.SocialSdk().Pump();
            _http.Pump();
        });
        _engine->AdoptTemplates(std::move(scene.templates));
        app::ServicesConfig config;
        config.gameId = 42;
        config.secretKey = "bench-key";
        config.trackerUrl = "https://127.0.0.1:9";
        app::ServicesWiring::Configure(config);
        if (!_engine->LoadScene(std::move(scene.objects))) {
            _error = "the farm scene could not be loaded";
            return;
        }
        for (int i = 0; i < 400 && !Ready(); ++i)
            Frames(1);
        if (!Ready()) {
            _error = std::string("the services client did not finish its handshake (") +
                     (KestrelGM::KesGm::IsInitialized() ? "client up" : "client down") + ", " +
                     (KestrelGM::KesGmControllerBase::IsInitialized() ? "host up" : "host down") +
                     ")";
            _engine.reset();
            return;
        }
        // The answers to what the start-up sent.
        Frames(8);
    }
    ~ConnectedFarm() { _engine.reset(); }
    ConnectedFarm(const ConnectedFarm&) = delete;
    ConnectedFarm& operator=(const ConnectedFarm&) = delete;

    bool Ok() const { return _engine != nullptr; }
    const std::string& Error() const { return _error; }
    void Frames(int count) {
        for (int i = 0; i < count; ++i)
            _engine->Frame(Dt);
    }

private:
    static bool Ready() {
        return KestrelGM::KesGm::IsInitialized() &&
               KestrelGM::KesGmControllerBase::IsInitialized() &&
               KestrelGM::KesGm::Reporting() != nullptr &&
               KestrelGM::KesGm::PlayerProgress() != nullptr;
    }

    std::string _error;
    AnsweringHttp _http;
    bench::BenchPlatform _platform;
    std::unique_ptr<engine::Engine> _engine;
};

double Seconds(std::chrono::steady_clock::time_point begin) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// The pause that ends a piece of foreground time: the entry is added to the stored queue
// and the queue is posted. Only that call is timed; the seconds of play before it and the
// answer after it are not.
void QueueSessionEntry(benchmark::State& state) {
    ConnectedFarm farm;
    if (!farm.Ok()) {
        state.SkipWithError(farm.Error().empty() ? "cannot set up the farm" : farm.Error().c_str());
        return;
    }
    using Host = KestrelGM::KesGmControllerBase;
    const auto& session = KestrelGM::KesGm::Reporting()->SessionReporting();
    for (auto _ : state) {
        Host::PauseStateChanged().Raise(false);
        farm.Frames(8);
        if (session.IsSessionDataUpdateInProgress()) {
            state.SkipWithError("the previous report is still in flight");
            break;
        }
        const auto begin = std::chrono::steady_clock::now();
        Host::PauseStateChanged().Raise(true);
        state.SetIterationTime(Seconds(begin));
        if (!session.IsSessionDataUpdateInProgress() ||
            KestrelGM::KesGmSessionReporting::SentSessionData() == "{}") {
            state.SkipWithError("the pause queued no session entry");
            break;
        }
        farm.Frames(4);
    }
}
BENCHMARK(QueueSessionEntry)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Finishing the current level's step: it is stored as finished and posted.
void FinishProgressStep(benchmark::State& state) {
    ConnectedFarm farm;
    if (!farm.Ok()) {
        state.SkipWithError(farm.Error().empty() ? "cannot set up the farm" : farm.Error().c_str());
        return;
    }
    KestrelGM::KesGmPlayerProgress& progress = *KestrelGM::KesGm::PlayerProgress();
    for (auto _ : state) {
        progress.StartProgress();
        farm.Frames(8);
        const auto begin = std::chrono::steady_clock::now();
        progress.StopProgress(1);
        state.SetIterationTime(Seconds(begin));
        farm.Frames(4);
    }
}
BENCHMARK(FinishProgressStep)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
