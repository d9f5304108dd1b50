#pragma once

#include <vector>

namespace engine {

class WorkerPool;

// Chooses how many of a pool's threads a recurring job runs on, by how fast it runs. Meant
// for jobs whose outcome is the same on any number of threads, where the number is a
// matter of speed alone: on a machine whose cores are busy with other work, a thread that
// waits for a core holds the whole job up, and fewer threads are faster.
//
// It keeps comparing the number in use with a neighbour (half as many, then twice as many,
// in turn) over a run of jobs, and moves to more threads when they were clearly faster,
// to fewer when they were not slower. A lost trial makes the next one wait longer.
class WorkerPoolTuner {
public:
    // Jobs measured for each side of a comparison.
    explicit WorkerPoolTuner(int jobsPerTrial = 16)
        : _jobsPerTrial(jobsPerTrial), _wait(jobsPerTrial) {}

    // Before a job: sets the pool's active threads for it.
    void Prepare(WorkerPool& pool);
    // After the job: its wall time and its amount of work (agents, items), so jobs of
    // different sizes compare.
    void Record(WorkerPool& pool, double seconds, double work);

    int Chosen() const { return _chosen; }

private:
    static double Median(std::vector<double>& costs);

    int _jobsPerTrial;
    int _wait;  // jobs on the chosen number before the next trial
    int _jobsOnChosen = 0;
    int _chosen = 0;  // 0 until the first job: all threads
    int _candidate = 0;
    bool _tryingCandidate = false;
    bool _downward = true;
    std::vector<double> _chosenCosts;
    std::vector<double> _candidateCosts;
};

}  // namespace engine
