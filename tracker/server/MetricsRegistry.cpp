#include "tracker/server/MetricsRegistry.h"

#include <charconv>

#include "tracker/dashboard/Dashboard.h"
#include "tracker/protocol/Endpoints.h"
#include "tracker/protocol/Outcome.h"
#include "tracker/protocol/TrackerService.h"
#include "tracker/server/PlayFiles.h"

namespace tracker {

namespace {

constexpr std::string_view LoginPath = "/dashboard/login";

// The shortest text that reads back to the same value: 0.0005, not 0.00050000000000000001.
std::string Number(double value) {
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, end) : "NaN";
}

void Header(std::string& out, std::string_view name, std::string_view type, std::string_view help) {
    out.append("# HELP ").append(name).append(" ").append(help).append("\n");
    out.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

void Sample(std::string& out, std::string_view name, std::string_view labels,
            const std::string& value) {
    out.append(name);
    if (!labels.empty())
        out.append("{").append(labels).append("}");
    out.append(" ").append(value).append("\n");
}

}  // namespace

std::string_view MetricsRegistry::EndpointLabel(std::string_view path) {
    if (PlayFiles::Serves(path))
        return "play";
    if (path.starts_with(Dashboard::ApiPath))
        return "api";
    if (Dashboard::Serves(path))
        return "dashboard";
    const std::string_view base = TrackerService::BasePath;
    if (path.starts_with(base) && path.size() > base.size() && path[base.size()] == '/') {
        const std::string_view name = path.substr(base.size() + 1);
        for (const std::string_view endpoint : Endpoints) {
            if (name == endpoint)
                return endpoint;
        }
    }
    return "unknown";
}

void MetricsRegistry::ObserveRequest(std::string_view endpoint, int status, double seconds) {
    std::lock_guard lock(_mutex);
    ++_requests[{std::string(endpoint), status}];
    auto found = _latency.find(endpoint);
    if (found == _latency.end())
        found = _latency.emplace(std::string(endpoint), Latency{}).first;
    Latency& latency = found->second;
    for (std::size_t i = 0; i < LatencyBuckets.size(); ++i) {
        if (seconds <= LatencyBuckets[i])
            ++latency.buckets[i];
    }
    ++latency.count;
    latency.sum += seconds;
}

void MetricsRegistry::RequestDone(std::string_view method, std::string_view path, int status,
                                  double seconds) {
    ObserveRequest(EndpointLabel(path), status, seconds);
    // A sign-in that worked is sent on to the pages; anything else refused it.
    if (method == "POST" && path == LoginPath && status != 303)
        AddLoginRefusal();
}

void MetricsRegistry::ServiceAnswered(std::optional<int> code, std::size_t rawBytes) {
    AddRawLogBytes(rawBytes);
    if (code == ReturnCode::ServerError)
        AddDatabaseError();
}

void MetricsRegistry::AddGauge(std::string name, std::string help, std::function<double()> read) {
    _gauges.push_back({std::move(name), std::move(help), std::move(read)});
}

std::string MetricsRegistry::Render() const {
    std::string out;
    {
        std::lock_guard lock(_mutex);
        Header(out, "slimefarm_tracker_requests_total", "counter",
               "Requests answered, by endpoint and HTTP status.");
        for (const auto& [key, count] : _requests) {
            Sample(out, "slimefarm_tracker_requests_total",
                   "endpoint=\"" + key.first + "\",status=\"" + std::to_string(key.second) + "\"",
                   std::to_string(count));
        }
        Header(out, "slimefarm_tracker_request_duration_seconds", "histogram",
               "Time from a request's first byte to the end of its answer, by endpoint.");
        for (const auto& [endpoint, latency] : _latency) {
            const std::string label = "endpoint=\"" + endpoint + "\"";
            for (std::size_t i = 0; i < LatencyBuckets.size(); ++i) {
                Sample(out, "slimefarm_tracker_request_duration_seconds_bucket",
                       label + ",le=\"" + Number(LatencyBuckets[i]) + "\"",
                       std::to_string(latency.buckets[i]));
            }
            Sample(out, "slimefarm_tracker_request_duration_seconds_bucket", label + ",le=\"+Inf\"",
                   std::to_string(latency.count));
            Sample(out, "slimefarm_tracker_request_duration_seconds_sum", label,
                   Number(latency.sum));
            Sample(out, "slimefarm_tracker_request_duration_seconds_count", label,
                   std::to_string(latency.count));
        }
    }
    Header(out, "slimefarm_tracker_database_errors_total", "counter",
           "Requests answered -1 because the database failed, and failed health checks.");
    Sample(out, "slimefarm_tracker_database_errors_total", "", std::to_string(_databaseErrors));
    Header(out, "slimefarm_tracker_raw_log_bytes_total", "counter",
           "Bytes of requests (path and form as received) handed to the raw log.");
    Sample(out, "slimefarm_tracker_raw_log_bytes_total", "", std::to_string(_rawLogBytes));
    Header(out, "slimefarm_tracker_login_refusals_total", "counter", "Dashboard sign-ins refused.");
    Sample(out, "slimefarm_tracker_login_refusals_total", "", std::to_string(_loginRefusals));
    if (const int healthy = _healthy.load(); healthy >= 0) {
        Header(out, "slimefarm_tracker_healthy", "gauge",
               "1 when the database answered the last health check in time.");
        Sample(out, "slimefarm_tracker_healthy", "", std::to_string(healthy));
    }
    for (const Gauge& gauge : _gauges) {
        Header(out, gauge.name, "gauge", gauge.help);
        Sample(out, gauge.name, "", Number(gauge.read()));
    }
    return out;
}

}  // namespace tracker
