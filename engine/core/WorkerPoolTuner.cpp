#include "engine/core/WorkerPoolTuner.h"

#include <algorithm>

#include "engine/core/WorkerPool.h"

namespace engine {

namespace {

// More threads must be this much faster to be chosen, so noise does not swing the choice;
// fewer threads are chosen unless they are slower by more than noise, since at the same
// speed they leave cores to the rest of the machine.
constexpr double ClearlyFaster = 0.9;
constexpr double NotSlower = 1.03;
constexpr int MaxWaitInTrials = 32;

}  // namespace

void WorkerPoolTuner::Prepare(WorkerPool& pool) {
    const int most = pool.ThreadCount();
    if (_chosen == 0 || _chosen > most)
        _chosen = most;
    pool.SetActiveThreads(_tryingCandidate ? _candidate : _chosen);
}

void WorkerPoolTuner::Record(WorkerPool& pool, double seconds, double work) {
    if (pool.ThreadCount() <= 1 || !(work > 0.0) || !(seconds >= 0.0))
        return;
    const double cost = seconds / work;
    if (!_tryingCandidate) {
        // The last jobs on the chosen number are what a candidate is compared with.
        if (static_cast<int>(_chosenCosts.size()) >= _jobsPerTrial)
            _chosenCosts.erase(_chosenCosts.begin());
        _chosenCosts.push_back(cost);
        if (++_jobsOnChosen < _wait)
            return;
        // Half as many and twice as many threads in turn, within what the pool has.
        const int most = pool.ThreadCount();
        int candidate = _downward ? std::max(1, _chosen / 2) : std::min(most, _chosen * 2);
        if (candidate == _chosen)
            candidate = _downward ? std::min(most, _chosen * 2) : std::max(1, _chosen / 2);
        _downward = !_downward;
        _candidate = candidate;
        _tryingCandidate = true;
        _candidateCosts.clear();
        return;
    }
    _candidateCosts.push_back(cost);
    if (static_cast<int>(_candidateCosts.size()) < _jobsPerTrial)
        return;
    const double limit = _candidate < _chosen ? NotSlower : ClearlyFaster;
    // Trials cost time when they lose; after each lost one the next waits twice as long.
    if (Median(_candidateCosts) < limit * Median(_chosenCosts)) {
        _chosen = _candidate;
        _wait = _jobsPerTrial;
    } else {
        _wait = std::min(_wait * 2, MaxWaitInTrials * _jobsPerTrial);
    }
    _tryingCandidate = false;
    _jobsOnChosen = 0;
    _chosenCosts.clear();
}

double WorkerPoolTuner::Median(std::vector<double>& costs) {
    auto middle = costs.begin() + static_cast<std::ptrdiff_t>(costs.size() / 2);
    std::nth_element(costs.begin(), middle, costs.end());
    return *middle;
}

}  // namespace engine
