#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/linux/SqlitePreferences.h"

// What a save point costs the frame that reaches it: the commit of one changed key, and
// the barrier that makes it survive a power cut. The store lives under TMPDIR (or /tmp),
// so point TMPDIR at the disk to measure.
namespace {

class BenchStore {
public:
    BenchStore() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "slimefarm-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            return;
        _dir = pattern;
        std::string error;
        _store = engine::SqlitePreferences::Open((_dir / "prefs.sqlite3").string(), error);
        if (_store != nullptr) {
            // A save holds a realistic amount of state, not one lonely row.
            for (int i = 0; i < 200; ++i)
                _store->SetInt("key" + std::to_string(i), i);
            _store->Save();
        }
    }
    ~BenchStore() {
        _store.reset();
        std::error_code ec;
        if (!_dir.empty())
            std::filesystem::remove_all(_dir, ec);
    }
    BenchStore(const BenchStore&) = delete;
    BenchStore& operator=(const BenchStore&) = delete;

    engine::SqlitePreferences* Get() { return _store.get(); }

private:
    std::filesystem::path _dir;
    std::unique_ptr<engine::SqlitePreferences> _store;
};

void SetIntThenSave(benchmark::State& state) {
    BenchStore store;
    if (store.Get() == nullptr) {
        state.SkipWithError("cannot open the store");
        return;
    }
    int coins = 0;
    for (auto _ : state) {
        store.Get()->SetInt("coinAmount", ++coins);
        store.Get()->Save();
    }
}

// The flush to stable storage that pause and quit pay.
void FlushAfterOneChange(benchmark::State& state) {
    BenchStore store;
    if (store.Get() == nullptr) {
        state.SkipWithError("cannot open the store");
        return;
    }
    int coins = 0;
    for (auto _ : state) {
        store.Get()->SetInt("coinAmount", ++coins);
        const auto start = std::chrono::steady_clock::now();
        store.Get()->Flush();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

// The commit alone: what every Set* costs, and all a killed process needs.
void SetIntCommit(benchmark::State& state) {
    BenchStore store;
    if (store.Get() == nullptr) {
        state.SkipWithError("cannot open the store");
        return;
    }
    int coins = 0;
    for (auto _ : state)
        store.Get()->SetInt("coinAmount", ++coins);
}

}  // namespace

BENCHMARK(FlushAfterOneChange)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Repetitions(5)
    ->DisplayAggregatesOnly();
BENCHMARK(SetIntThenSave)->Unit(benchmark::kMicrosecond)->Repetitions(5)->DisplayAggregatesOnly();

BENCHMARK(SetIntCommit)->Unit(benchmark::kMicrosecond)->Repetitions(5)->DisplayAggregatesOnly();
