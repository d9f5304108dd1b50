#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/loadgen/DeviceSession.h"
#include "tools/loadgen/LatencyStats.h"
#include "tools/loadgen/LoadOptions.h"

namespace loadgen {

// What a run did, for its report.
struct LoadResult {
    std::int64_t requests = 0;
    double seconds = 0.0;
    // The run after its warm-up, when every device has its connection: the throughput and
    // the latency figures come from this window only.
    std::int64_t steadyRequests = 0;
    double steadySeconds = 0.0;
    std::int64_t transportErrors = 0;  // no answer: refused connection, time-out, TLS failure
    std::int64_t httpErrors = 0;       // an answer with a status other than 200
    std::int64_t refused = 0;          // status 200, but a non-zero "ServerReturnCode"
    std::array<std::int64_t, 6> requestsByKind{};
    LatencyStats latency;
    std::vector<SessionEntry> accepted;  // every session entry answered 200, resends included
    std::string firstError;

    void Merge(LoadResult&& other);
};

// Drives the simulated devices over libcurl multi handles, one per worker thread, so the load
// generator itself is not what limits several trackers: each device has its own easy handle,
// so its connection is kept alive and reused from request to request, and the devices'
// requests overlap as real devices' do.
class LoadRunner {
public:
    explicit LoadRunner(const LoadOptions& options);
    ~LoadRunner();
    LoadRunner(const LoadRunner&) = delete;
    LoadRunner& operator=(const LoadRunner&) = delete;

    LoadResult Run();

private:
    struct Device;
    // One thread's share of the devices, on a multi handle of its own.
    void RunShare(std::vector<Device*> devices, LoadResult& result);
    const LoadOptions& _options;
    std::vector<std::unique_ptr<Device>> _devices;
};

}  // namespace loadgen
