#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/linux/CurlHttpClient.h"
#include "tests/engine/linux_http/TestHttpsServer.h"
#include "tests/engine/linux_http/TestPki.h"

// What the HTTP client adds to a frame. A frame here is the game's share of it, a fixed
// piece of CPU work that takes about 1 ms on an idle core, plus the network step, one
// Pump(). FramesWithoutRequests is the baseline: the client is there but idle.
// FramesWhileFiftyRequestsHang starts 50 requests in its first frame against a local HTTPS
// server that holds every answer past the end of the run, the way a tracker that never
// answers would, so the run covers the set-up of 50 connections (TCP and TLS handshakes)
// and then the plain wait. Frames follow each other without a pause, which leaves the
// client the least room between them.
//
// The counters are frame times in microseconds: the longest, the 99th percentile and the
// median, and the first frame, the one that starts the requests. The goal is a longest
// frame at most 1 ms above the baseline's.
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRequests = 50;
constexpr int kFrames = 2000;
// Longer than the run, so no request is answered while frames are measured.
constexpr auto kServerHold = std::chrono::seconds(30);
constexpr auto kGameWork = std::chrono::milliseconds(1);

std::uint64_t Spin(std::uint64_t rounds) {
    std::uint64_t value = 0x9e3779b97f4a7c15ull;
    for (std::uint64_t i = 0; i < rounds; ++i) {
        value ^= value << 13;
        value ^= value >> 7;
        value ^= value << 17;
        benchmark::DoNotOptimize(value);
    }
    return value;
}

// The game's work is a fixed amount of computation rather than a wait for the clock, so a
// frame that shares its core with the client's work gets longer, as a real one would.
std::uint64_t GameWorkRounds() {
    static const std::uint64_t rounds = [] {
        constexpr std::uint64_t kProbe = 1'000'000;
        std::vector<double> seconds;
        for (int i = 0; i < 15; ++i) {
            const auto start = Clock::now();
            Spin(kProbe);
            seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
        std::sort(seconds.begin(), seconds.end());
        const double perRound = seconds.front() / static_cast<double>(kProbe);
        return static_cast<std::uint64_t>(std::chrono::duration<double>(kGameWork).count() /
                                          perRound);
    }();
    return rounds;
}

void Report(benchmark::State& state, std::vector<double> micros) {
    if (micros.empty())
        return;
    state.counters["first_us"] = micros.front();
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["max_us"] = micros.back();
}

// Runs the frames; startFrame is the game code of the first frame only.
template <typename StartFrame>
void RunFrames(benchmark::State& state, engine::CurlHttpClient& client, StartFrame startFrame) {
    const std::uint64_t rounds = GameWorkRounds();
    std::vector<double> micros;
    micros.reserve(kFrames);
    bool first = true;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (first)
            startFrame();
        first = false;
        Spin(rounds);
        client.Pump();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        micros.push_back(seconds * 1e6);
    }
    Report(state, std::move(micros));
}

void FramesWithoutRequests(benchmark::State& state) {
    engine::CurlHttpClient client;
    RunFrames(state, client, [] {});
}

void FramesWhileFiftyRequestsHang(benchmark::State& state) {
    const tests::TestPki pki;
    if (!pki.Ok()) {
        state.SkipWithError("cannot make the test certificates");
        return;
    }
    tests::TestHttpsServer server(
        pki.ServerCert(), pki.KeyFile(),
        std::chrono::duration_cast<std::chrono::milliseconds>(kServerHold));
    if (!server.Started()) {
        state.SkipWithError("cannot start the HTTPS server");
        return;
    }
    engine::CurlHttpClient client;
    if (!client.SetCaFile(pki.CaFile())) {
        state.SkipWithError("cannot trust the test authority");
        return;
    }
    std::vector<std::shared_ptr<platform::IHttpRequest>> requests;
    RunFrames(state, client, [&] {
        for (int i = 0; i < kRequests; ++i) {
            platform::HttpForm form;
            form.Add("id", std::to_string(i));
            requests.push_back(client.Post(server.Url("/hold"), form, {}));
        }
    });

    // Every connection must have been set up within the run, or the frames measured less
    // than the handshakes' cost.
    const std::size_t arrived = server.Requests().size();
    const bool endedEarly = std::any_of(requests.begin(), requests.end(),
                                        [](const auto& request) { return request->IsDone(); });
    client.AbortAll();
    if (endedEarly) {
        state.SkipWithError("a request ended before the server answered");
        return;
    }
    if (arrived < static_cast<std::size_t>(kRequests)) {
        state.SkipWithError("not every request reached the server within the run");
        return;
    }
}

}  // namespace

BENCHMARK(FramesWithoutRequests)
    ->Iterations(kFrames)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(FramesWhileFiftyRequestsHang)
    ->Iterations(kFrames)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
