#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tracker {

// What the tracker counts for its operator, shown in Prometheus' text format: requests by
// endpoint and status with their latency, database errors and the connections in use, the
// bytes handed to the raw log, refused dashboard logins. Labels come from a fixed set (the
// protocol's endpoints and a few names), never from what a client sent, so a hostile client
// cannot make the registry grow. Safe to call from many threads.
class MetricsRegistry {
public:
    // Upper bounds of the latency buckets, in seconds.
    static constexpr std::array<double, 14> LatencyBuckets = {
        0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};

    // The label of a request's path: a protocol endpoint's name, "unknown" for any other
    // protocol or stray path, "dashboard", "api" (the dashboard's figures) or "play".
    static std::string_view EndpointLabel(std::string_view path);

    void ObserveRequest(std::string_view endpoint, int status, double seconds);
    // One request answered with `status` after `seconds`: counted by its endpoint, and a
    // refused dashboard sign-in counted as such.
    void RequestDone(std::string_view method, std::string_view path, int status, double seconds);
    // The service answered a request whose path and form were `rawBytes` long; a code of -1
    // is a database failure.
    void ServiceAnswered(std::optional<int> code, std::size_t rawBytes);
    void AddDatabaseError() { _databaseErrors.fetch_add(1, std::memory_order_relaxed); }
    void AddRawLogBytes(std::uint64_t bytes) {
        _rawLogBytes.fetch_add(bytes, std::memory_order_relaxed);
    }
    void AddLoginRefusal() { _loginRefusals.fetch_add(1, std::memory_order_relaxed); }
    // The last health check's answer, 1 when the database answered.
    void SetHealthy(bool healthy) { _healthy.store(healthy ? 1 : 0); }

    // A gauge read when the metrics are shown, for a figure another part keeps (a connection
    // pool's size, a queue's length); `name` must be a metric name of [a-z_] alone. Call before
    // the metrics are served.
    void AddGauge(std::string name, std::string help, std::function<double()> read);

    // The whole registry in Prometheus' text exposition format (version 0.0.4).
    std::string Render() const;

private:
    struct Latency {
        std::array<std::uint64_t, LatencyBuckets.size()> buckets{};
        std::uint64_t count = 0;
        double sum = 0;
    };

    struct Gauge {
        std::string name;
        std::string help;
        std::function<double()> read;
    };

    std::vector<Gauge> _gauges;
    mutable std::mutex _mutex;
    std::map<std::pair<std::string, int>, std::uint64_t> _requests;
    std::map<std::string, Latency, std::less<>> _latency;
    std::atomic<std::uint64_t> _databaseErrors{0};
    std::atomic<std::uint64_t> _rawLogBytes{0};
    std::atomic<std::uint64_t> _loginRefusals{0};
    std::atomic<int> _healthy{-1};
};

}  // namespace tracker
