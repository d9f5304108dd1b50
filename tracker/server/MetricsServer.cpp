#include "tracker/server/MetricsServer.h"

#include <microhttpd.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>
#include <string_view>

#include "tracker/server/HealthCheck.h"
#include "tracker/server/MetricsRegistry.h"

namespace tracker {

namespace {

int Send(MHD_Connection* connection, int status, const std::string& body, const char* contentType);

MHD_Result AccessTrampoline(void* self, MHD_Connection* connection, const char* url,
                            const char* method, const char*, const char*, std::size_t* uploadSize,
                            void** context) {
    const std::string_view verb(method);
    if (*context == nullptr) {
        // Nothing here takes a body: other methods are refused before one is read.
        if (verb != "GET" && verb != "HEAD") {
            return Send(connection, 405, "only GET and HEAD are served here\n",
                        "text/plain; charset=utf-8") == MHD_YES
                       ? MHD_YES
                       : MHD_NO;
        }
        // The first call only announces the request; the answer follows once it is in.
        *context = self;
        return MHD_YES;
    }
    if (*uploadSize > 0) {
        *uploadSize = 0;
        return MHD_YES;
    }
    return static_cast<MetricsServer*>(self)->OnAccess(connection, url) == MHD_YES ? MHD_YES
                                                                                   : MHD_NO;
}

int Send(MHD_Connection* connection, int status, const std::string& body, const char* contentType) {
    MHD_Response* response = MHD_create_response_from_buffer(
        body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr)
        return MHD_NO;
    MHD_add_response_header(response, "Content-Type", contentType);
    MHD_add_response_header(response, "Cache-Control", "no-store");
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    if (status == 405)
        MHD_add_response_header(response, "Allow", "GET, HEAD");
    const MHD_Result queued =
        MHD_queue_response(connection, static_cast<unsigned>(status), response);
    MHD_destroy_response(response);
    return queued;
}

}  // namespace

MetricsServer::~MetricsServer() {
    if (_daemon != nullptr)
        MHD_stop_daemon(_daemon);
}

bool MetricsServer::Start(const std::string& host, int port, std::string* error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* addresses = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses) != 0 ||
        addresses == nullptr) {
        *error = "cannot serve metrics on " + host + ": not an address of this machine";
        return false;
    }
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL;
    if (addresses->ai_family == AF_INET6)
        flags |= MHD_USE_IPv6;
    // Two threads, so a scrape is answered while a health check waits for the database.
    _daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &AccessTrampoline, this,
                               MHD_OPTION_SOCK_ADDR, addresses->ai_addr,
                               MHD_OPTION_THREAD_POOL_SIZE, 2u, MHD_OPTION_CONNECTION_TIMEOUT, 10u,
                               MHD_OPTION_CONNECTION_LIMIT, 64u, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
                               static_cast<std::size_t>(16u << 10), MHD_OPTION_END);
    freeaddrinfo(addresses);
    if (_daemon == nullptr) {
        *error = "cannot serve metrics on " + host + " port " + (port == 0 ? "(any)" : service);
        return false;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(_daemon, MHD_DAEMON_INFO_BIND_PORT);
    _port = info != nullptr ? info->port : port;
    _host = host;
    return true;
}

std::string MetricsServer::Url() const {
    const bool ipv6 = _host.find(':') != std::string::npos;
    return "http://" + (ipv6 ? "[" + _host + "]" : _host) + ":" + std::to_string(_port);
}

int MetricsServer::OnAccess(MHD_Connection* connection, const char* url) {
    const std::string_view path(url);
    if (path != "/metrics" && path != "/healthz")
        return Send(connection, 404, "not found: /metrics and /healthz are served here\n",
                    "text/plain; charset=utf-8");
    if (path == "/metrics")
        return Send(connection, 200, _metrics.Render(), "text/plain; version=0.0.4; charset=utf-8");
    std::string reason;
    const bool healthy = _health.Healthy(&reason);
    _metrics.SetHealthy(healthy);
    if (!healthy)
        _metrics.AddDatabaseError();
    return Send(connection, healthy ? 200 : 503, healthy ? "ok\n" : "unhealthy: " + reason + "\n",
                "text/plain; charset=utf-8");
}

}  // namespace tracker
