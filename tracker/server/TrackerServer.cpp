#include "tracker/server/TrackerServer.h"

#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tracker/protocol/TrackerService.h"

namespace tracker {

namespace {

bool Fail(std::string* error, std::string reason) {
    if (error != nullptr)
        *error = std::move(reason);
    return false;
}

bool Readable(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return file.is_open() && file.peek() != std::ifstream::traits_type::eof();
}

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

TrackerServer::TrackerServer(TrackerService& service, int delayMs, int threads)
    : _service(service), _delayMs(delayMs) {
    (void)threads;
}

TrackerServer::~TrackerServer() = default;

TrackerServer::BindResult TrackerServer::Bind(const std::string& certPath,
                                              const std::string& keyPath, const std::string& host,
                                              int port, std::string* error) {
    // The server library only says "invalid"; checking first tells which file is at fault.
    if (!Readable(certPath)) {
        Fail(error, "cannot read certificate file '" + certPath + "'");
        return BindResult::UnusableFiles;
    }
    if (!Readable(keyPath)) {
        Fail(error, "cannot read key file '" + keyPath + "'");
        return BindResult::UnusableFiles;
    }
    _server = std::make_unique<httplib::SSLServer>(certPath.c_str(), keyPath.c_str());
    if (!_server->is_valid()) {
        _server.reset();
        Fail(error, "certificate '" + certPath + "' and key '" + keyPath +
                        "' are not a usable PEM certificate chain and matching key");
        return BindResult::UnusableFiles;
    }
    _server->new_task_queue = [] { return new httplib::ThreadPool(WorkerThreads); };
    // The library's default options turn on SO_REUSEPORT, with which a second tracker on the
    // same port would bind too and silently take a share of the connections (recording them in
    // its own database). SO_REUSEADDR alone still allows a quick restart.
    _server->set_socket_options([this](int socket) {
        const int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        _listener = socket;
    });

    const httplib::Server::Handler handler = [this](const httplib::Request& request,
                                                    httplib::Response& response) {
        const Outcome reply = _service.Handle(request.method, request.path, request.body, NowMs());
        if (_delayMs > 0) {
            std::unique_lock lock(_mutex);
            _stopped.wait_for(lock, std::chrono::milliseconds(_delayMs),
                              [this] { return _stopping; });
        }
        response.status = reply.status;
        response.set_content(reply.body, reply.contentType.c_str());
    };
    // Every method and path goes through the service, so that requests outside the protocol
    // are recorded (and answered 404) like any other.
    _server->Post(".*", handler);
    _server->Get(".*", handler);
    _server->Put(".*", handler);
    _server->Patch(".*", handler);
    _server->Delete(".*", handler);
    _server->Options(".*", handler);

    _host = host;
    if (port == 0) {
        _port = _server->bind_to_any_port(host);
        if (_port <= 0) {
            Fail(error, "cannot listen on " + host + " (any port)");
            return BindResult::CannotListen;
        }
    } else {
        if (!_server->bind_to_port(host, port)) {
            Fail(error, "cannot listen on " + host + " port " + std::to_string(port));
            return BindResult::CannotListen;
        }
        _port = port;
    }
    // The library listens with a backlog of 5, so a burst of clients connecting at once would
    // see dropped handshakes and retry a second later. Listening again on the bound socket
    // only changes the backlog.
    if (_listener >= 0)
        listen(_listener, ListenBacklog);
    return BindResult::Bound;
}

std::string TrackerServer::BaseUrl() const {
    const bool ipv6 = _host.find(':') != std::string::npos;
    return "https://" + (ipv6 ? "[" + _host + "]" : _host) + ":" + std::to_string(_port) +
           std::string(TrackerService::BasePath);
}

bool TrackerServer::Run() {
    if (!_server)
        return false;
    {
        std::lock_guard lock(_mutex);
        if (_stopping)
            return true;
        _running = true;
    }
    const bool ok = _server->listen_after_bind();
    std::lock_guard lock(_mutex);
    _running = false;
    return ok;
}

void TrackerServer::Stop() {
    bool running = false;
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
        running = _running;
    }
    _stopped.notify_all();
    if (!running)
        return;
    // The server library ignores a stop that comes before its accept loop has begun, which
    // would leave Run serving forever; wait for the loop (or for Run to give up) first.
    for (;;) {
        if (_server->is_running()) {
            _server->stop();
            return;
        }
        {
            std::lock_guard lock(_mutex);
            if (!_running)
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace tracker
