#pragma once

#include <string>

struct MHD_Daemon;
struct MHD_Connection;

namespace tracker {

class HealthCheck;
class MetricsRegistry;

// The operator's listener, apart from the players' port: GET /metrics (Prometheus' text
// format) and GET /healthz (200 while the database answers, 503 when it does not). Plain
// HTTP for the scraper and the supervisor on a private address; it shows counts and the
// database's state, never a secret, a player or a request's content.
class MetricsServer {
public:
    MetricsServer(MetricsRegistry& metrics, HealthCheck& health)
        : _metrics(metrics), _health(health) {}
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    // Listens and serves on threads of its own until destroyed; port 0 takes a free port.
    [[nodiscard]] bool Start(const std::string& host, int port, std::string* error);
    // "http://HOST:PORT"; an IPv6 host is put in brackets.
    std::string Url() const;

    // The library's callback; public only for it.
    int OnAccess(MHD_Connection* connection, const char* url);

private:
    MetricsRegistry& _metrics;
    HealthCheck& _health;
    MHD_Daemon* _daemon = nullptr;
    std::string _host;
    int _port = 0;
};

}  // namespace tracker
