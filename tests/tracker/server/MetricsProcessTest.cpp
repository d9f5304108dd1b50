#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "tests/support/ChildProcess.h"
#include "tests/support/PostgresCluster.h"
#include "tests/support/TempDir.h"
#include "tests/tracker/server/HttpGet.h"
#include "tests/tracker/server/TrackerProcess.h"

namespace tracker {
namespace {

using namespace std::chrono_literals;
using process::Fetch;
using process::Fetched;
using process::ReadFile;

constexpr const char* Secret = "metrics-test-secret";

// A tracker with its operator's listener on a free loopback port.
class MetricsTracker {
public:
    MetricsTracker(const tests::TempDir& dir, const std::string& db) {
        std::ofstream(dir.File("config.json"))
            << R"({"games": [{"gameId": 42, "secretKey": ")" << Secret << R"("}]})";
        std::vector<std::string> argv = {SLIMEFARM_TRACKER_BINARY};
        const auto tls = process::TlsArgs();
        argv.insert(argv.end(), tls.begin(), tls.end());
        argv.insert(argv.end(), {"--config", dir.File("config.json"), "--db", db,
                                 "--metrics-listen", "0", "--threads", "2"});
        _errors = dir.File("tracker.err");
        _child = std::make_unique<tests::ChildProcess>(argv, _errors);
        port = PortOf(_child->ReadLine(20s), "listening on https://127.0.0.1:", "/tracker");
        metricsPort = PortOf(_child->ReadLine(20s), "metrics on http://127.0.0.1:", "/metrics");
        EXPECT_NE(port, 0) << ReadFile(_errors);
        EXPECT_NE(metricsPort, 0) << ReadFile(_errors);
    }

    std::string Metrics(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(metricsPort) + path;
    }
    int Stop() {
        _child->Signal(SIGTERM);
        return _child->Wait(30s);
    }
    std::string Errors() const { return ReadFile(_errors); }

    int port = 0;
    int metricsPort = 0;

private:
    static int PortOf(const std::optional<std::string>& line, std::string_view prefix,
                      std::string_view suffix) {
        if (!line || !line->starts_with(prefix) || !line->ends_with(suffix))
            return 0;
        const std::string_view digits = std::string_view(*line).substr(
            prefix.size(), line->size() - prefix.size() - suffix.size());
        int parsed = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
        return parsed;
    }

    std::string _errors;
    std::unique_ptr<tests::ChildProcess> _child;
};

// A sample's value in the text format; -1 when the series is not there.
double Value(const std::string& text, const std::string& series) {
    const std::size_t at = text.find("\n" + series + " ");
    if (at == std::string::npos)
        return -1;
    return std::stod(text.substr(at + series.size() + 2));
}

// Answers are counted when their connection has sent them, a moment after the client has
// them: the figures are read until they hold.
std::string MetricsOnceThere(const MetricsTracker& tracker, const std::string& series,
                             double atLeast) {
    std::string text;
    for (int i = 0; i < 200; ++i) {
        text = Fetch(tracker.Metrics("/metrics")).body;
        if (Value(text, series) >= atLeast)
            break;
        std::this_thread::sleep_for(50ms);
    }
    return text;
}

TEST(MetricsProcessTest, CountsAnswersByEndpointAndStatusWithTheirLatency) {
    tests::TempDir dir;
    MetricsTracker tracker(dir, dir.File("db.sqlite3"));
    ASSERT_NE(tracker.metricsPort, 0);
    process::Client client(tracker.port);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(client.Post("/tracker/performance", process::Performance(Secret)).status, 200);
    EXPECT_EQ(client.Post("/tracker/performance", process::Performance("wrong")).status, 403);
    EXPECT_EQ(client.Post("/tracker/nothing", process::Performance(Secret)).status, 404);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(client.Post("/dashboard/login", "password=guess").status, 401);

    const std::string text = MetricsOnceThere(tracker, "slimefarm_tracker_login_refusals_total", 2);
    EXPECT_EQ(
        Value(text, "slimefarm_tracker_requests_total{endpoint=\"performance\",status=\"200\"}"), 3)
        << text;
    EXPECT_EQ(
        Value(text, "slimefarm_tracker_requests_total{endpoint=\"performance\",status=\"403\"}"),
        1);
    EXPECT_EQ(Value(text, "slimefarm_tracker_requests_total{endpoint=\"unknown\",status=\"404\"}"),
              1);
    EXPECT_EQ(
        Value(text, "slimefarm_tracker_requests_total{endpoint=\"dashboard\",status=\"401\"}"), 2);
    EXPECT_EQ(Value(text, "slimefarm_tracker_login_refusals_total"), 2);
    // Every answer falls in the last bucket; the count and the buckets agree.
    EXPECT_EQ(
        Value(text, "slimefarm_tracker_request_duration_seconds_count{endpoint=\"performance\"}"),
        4);
    EXPECT_EQ(Value(text,
                    "slimefarm_tracker_request_duration_seconds_bucket{endpoint=\"performance\",le="
                    "\"+Inf\"}"),
              4);
    EXPECT_GE(Value(text,
                    "slimefarm_tracker_request_duration_seconds_bucket{endpoint=\"performance\",le="
                    "\"10\"}"),
              0);
    EXPECT_GT(
        Value(text, "slimefarm_tracker_request_duration_seconds_sum{endpoint=\"performance\"}"), 0);
    EXPECT_GT(Value(text, "slimefarm_tracker_raw_log_bytes_total"), 5 * 60);
    EXPECT_EQ(Value(text, "slimefarm_tracker_database_errors_total"), 0);
    EXPECT_EQ(Value(text, "slimefarm_tracker_database_connections"), 2);
    EXPECT_EQ(Value(text, "slimefarm_tracker_database_connections_in_use"), 0);
    // Every line is a comment or a sample of the text format.
    const std::regex sample(
        R"(^(# (HELP|TYPE) .*|[a-z_]+(\{[a-z]+="[^"]*"(,[a-z]+="[^"]*")*\})? [-+0-9.eInf]+)$)");
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        EXPECT_TRUE(std::regex_match(line, sample)) << line;
        start = end == std::string::npos ? text.size() : end + 1;
    }

    const Fetched metrics = Fetch(tracker.Metrics("/metrics"));
    EXPECT_EQ(metrics.Header("content-type"), "text/plain; version=0.0.4; charset=utf-8");
    const Fetched health = Fetch(tracker.Metrics("/healthz"));
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, "ok\n");
    EXPECT_EQ(Fetch(tracker.Metrics("/")).status, 404);
    EXPECT_EQ(Fetch(tracker.Metrics("/metrics"), "POST").status, 405);
    // The players' port serves neither.
    EXPECT_EQ(client.Post("/metrics", "").status, 404);
    EXPECT_EQ(tracker.Stop(), 0) << tracker.Errors();
}

// The PostgreSQL server and its children, by their parent: what SIGSTOP stalls.
std::vector<pid_t> ClusterProcesses(const std::string& uri) {
    const std::size_t at = uri.find("host=");
    const std::string folder = uri.substr(at + 5, uri.find('&', at) - at - 5);
    std::ifstream pidFile(folder + "/data/postmaster.pid");
    pid_t server = 0;
    pidFile >> server;
    std::vector<pid_t> pids;
    if (server <= 0)
        return pids;
    pids.push_back(server);
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = ReadFile(entry.path() / "stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        pid_t parent = 0;
        std::istringstream(stat.substr(close + 1)) >> state >> parent;
        if (parent == server)
            pids.push_back(std::stoi(name));
    }
    return pids;
}

TEST(MetricsProcessTest, HealthTurnsUnhealthyWithinItsBoundWhileTheDatabaseStalls) {
    tests::PostgresCluster cluster;
    if (!cluster.Ok())
        GTEST_SKIP() << cluster.Error();
    const std::string uri = cluster.NewDatabase();
    ASSERT_FALSE(uri.empty());
    tests::TempDir dir;
    MetricsTracker tracker(dir, uri);
    ASSERT_NE(tracker.metricsPort, 0);
    EXPECT_EQ(Fetch(tracker.Metrics("/healthz")).status, 200);

    const auto pids = ClusterProcesses(uri);
    ASSERT_GE(pids.size(), 2u);
    for (const pid_t pid : pids)
        kill(pid, SIGSTOP);
    const auto start = std::chrono::steady_clock::now();
    const Fetched stalled = Fetch(tracker.Metrics("/healthz"));
    const auto took = std::chrono::steady_clock::now() - start;
    // While the database is stalled the metrics still answer.
    const Fetched metrics = Fetch(tracker.Metrics("/metrics"));
    for (const pid_t pid : pids)
        kill(pid, SIGCONT);
    EXPECT_EQ(stalled.status, 503);
    EXPECT_NE(stalled.body.find("did not answer within 1000 ms"), std::string::npos)
        << stalled.body;
    // The bound is one second; a loaded machine gets plenty more.
    EXPECT_LT(took, 10s);
    EXPECT_EQ(metrics.status, 200);
    EXPECT_NE(metrics.body.find("slimefarm_tracker_healthy 0"), std::string::npos);
    // The probe that waits holds one of the pool's connections.
    EXPECT_GE(Value(metrics.body, "slimefarm_tracker_database_connections_in_use"), 1)
        << metrics.body;

    long status = 0;
    for (int i = 0; i < 100 && status != 200; ++i) {
        status = Fetch(tracker.Metrics("/healthz")).status;
        if (status != 200)
            std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(status, 200) << "the database answers again";
    EXPECT_EQ(tracker.Stop(), 0) << tracker.Errors();
}

TEST(MetricsProcessTest, AMetricsPortInUseStopsTheStart) {
    const int taken = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    socklen_t length = sizeof address;
    getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
    tests::TempDir dir;
    std::vector<std::string> argv = {SLIMEFARM_TRACKER_BINARY};
    const auto tls = process::TlsArgs();
    argv.insert(argv.end(), tls.begin(), tls.end());
    argv.insert(argv.end(), {"--metrics-listen", std::to_string(ntohs(address.sin_port))});
    EXPECT_EQ(tests::ChildProcess::Run(argv, dir.File("err")), 1);
    EXPECT_NE(ReadFile(dir.File("err")).find("cannot serve metrics"), std::string::npos)
        << ReadFile(dir.File("err"));
    close(taken);
}

}  // namespace
}  // namespace tracker
