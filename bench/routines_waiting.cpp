#include <benchmark/benchmark.h>

#include <string>

#include "engine/core/Component.h"
#include "engine/core/Engine.h"
#include "engine/core/Routine.h"
#include "foundation/routines/CoroutineController.h"

namespace {

constexpr int WaitingCount = 10000;
constexpr float Dt = 1.0f / 60.0f;
// Far beyond any benchmark run, so every routine is still waiting in every measured frame.
constexpr float FarFuture = 1e6f;

class Host : public engine::ComponentBase<Host> {};

engine::Routine WaitLong() {
    co_await engine::WaitForSeconds(FarFuture);
}

// One frame with 10,000 keyed delayed actions waiting in real time, each under its own key.
void KeyedDelayedActions(benchmark::State& state) {
    engine::Engine engine;
    for (int i = 0; i < WaitingCount; ++i)
        KestrelCoroutine::CoroutineController::DoAfterGivenTime(
            FarFuture, [] {}, "wait" + std::to_string(i));
    engine.Frame(Dt);  // past the wrappers' first frame, into the long wait
    for (auto _ : state)
        engine.Frame(Dt);
    state.counters["routines"] = static_cast<double>(engine.Routines().Count());
}
BENCHMARK(KeyedDelayedActions)->Unit(benchmark::kMicrosecond);

// One frame with 10,000 plain routines on one component waiting on game seconds.
void PlainRoutines(benchmark::State& state) {
    engine::Engine engine;
    Host& host = engine.CreateObject("host").AddComponent<Host>();
    for (int i = 0; i < WaitingCount; ++i)
        host.StartRoutine(WaitLong());
    engine.Frame(Dt);
    for (auto _ : state)
        engine.Frame(Dt);
    state.counters["routines"] = static_cast<double>(engine.Routines().Count());
}
BENCHMARK(PlainRoutines)->Unit(benchmark::kMicrosecond);

}  // namespace
