#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/linux/CurlHttpClient.h"
#include "tests/engine/linux_http/TestHttpsServer.h"
#include "tests/engine/linux_http/TestPki.h"

// What the frame's network step costs: Pump() while 50 requests hang on a local HTTPS
// server that answers only after 3 s, against Pump() with nothing in flight. Frames are
// about a millisecond apart, so the run covers the connection set-up (TCP and TLS
// handshakes, which curl does inside Pump) and then the plain wait for the answers. The
// counters give the median, the 99th percentile and the longest Pump in microseconds, over
// the whole run and for the two phases apart.
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRequests = 50;
constexpr auto kServerDelay = std::chrono::seconds(3);
constexpr auto kFrameGap = std::chrono::milliseconds(1);
// About 2.3 s of frames, all of them before the server's first answer.
constexpr int kFrames = 2000;

void Report(benchmark::State& state, std::vector<double> micros, const std::string& prefix) {
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    state.counters[prefix + "median_us"] = micros[micros.size() / 2];
    state.counters[prefix + "p99_us"] = micros[micros.size() * 99 / 100];
    state.counters[prefix + "max_us"] = micros.back();
    state.counters[prefix + "frames"] = static_cast<double>(micros.size());
}

double TimedPump(benchmark::State& state, engine::CurlHttpClient& client) {
    const auto start = Clock::now();
    client.Pump();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    return seconds * 1e6;
}

void PumpWithNothingInFlight(benchmark::State& state) {
    engine::CurlHttpClient client;
    std::vector<double> all;
    for (auto _ : state) {
        all.push_back(TimedPump(state, client));
        std::this_thread::sleep_for(kFrameGap);
    }
    Report(state, all, "");
}

void PumpWhileFiftyRequestsHang(benchmark::State& state) {
    const tests::TestPki pki;
    if (!pki.Ok()) {
        state.SkipWithError("cannot make the test certificates");
        return;
    }
    tests::TestHttpsServer server(pki.ServerCert(), pki.KeyFile(), kServerDelay);
    if (!server.Started()) {
        state.SkipWithError("cannot start the HTTPS server");
        return;
    }
    engine::CurlHttpClient client;
    client.SetCaFile(pki.CaFile());
    std::vector<std::shared_ptr<platform::IHttpRequest>> requests;
    for (int i = 0; i < kRequests; ++i) {
        platform::HttpForm form;
        form.Add("id", std::to_string(i));
        requests.push_back(client.Post(server.Url("/hold"), form, {}));
    }

    std::vector<double> all;
    std::vector<double> connecting;
    std::vector<double> hanging;
    for (auto _ : state) {
        const double micros = TimedPump(state, client);
        all.push_back(micros);
        const bool allArrived = server.Requests().size() >= static_cast<std::size_t>(kRequests);
        (allArrived ? hanging : connecting).push_back(micros);
        std::this_thread::sleep_for(kFrameGap);
    }
    const bool endedEarly = std::any_of(requests.begin(), requests.end(),
                                        [](const auto& request) { return request->IsDone(); });
    client.AbortAll();
    if (endedEarly) {
        state.SkipWithError("a request ended before the server answered");
        return;
    }
    Report(state, all, "");
    Report(state, connecting, "connecting_");
    Report(state, hanging, "hanging_");
}

}  // namespace

BENCHMARK(PumpWithNothingInFlight)
    ->Iterations(kFrames)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(PumpWhileFiftyRequestsHang)
    ->Iterations(kFrames)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
