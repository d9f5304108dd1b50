#pragma once

// The packaged library is built with OpenSSL support; the classes must be seen the same way.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tests {

// A real HTTPS server on 127.0.0.1 and a free port, run on its own thread.
// - POST /echo answers 200 with the request body;
// - POST /hold answers the same, but only once Release() is called (or after the hold
//   time), so requests can be kept in flight;
// - POST /endless answers 200 with a chunked body that never ends (until the client gives
//   up or the server stops), and /huge with a declared 64 MiB body;
//   both stand for a server, or anything between, that answers without end;
// - POST /bytes/N answers 200 with N bytes;
// - anything else answers 404.
// It records the path and headers of every request as they arrive (before its body is
// read, so a request the server refuses is seen too), and the bodies that reached a handler.
class TestHttpsServer {
public:
    struct Received {
        std::string path;
        httplib::Headers headers;
        bool HasHeader(const std::string& name) const { return headers.count(name) != 0; }
        std::string Header(const std::string& name) const {
            const auto found = headers.find(name);
            return found == headers.end() ? std::string() : found->second;
        }
    };

    // certificateChain is a PEM file with the server certificate first.
    TestHttpsServer(const std::string& certificateChain, const std::string& keyFile,
                    std::chrono::milliseconds holdTime = std::chrono::seconds(10))
        : _server([certificateChain, keyFile](SSL_CTX& context) {
              return SSL_CTX_use_certificate_chain_file(&context, certificateChain.c_str()) == 1 &&
                     SSL_CTX_use_PrivateKey_file(&context, keyFile.c_str(), SSL_FILETYPE_PEM) == 1;
          }),
          _holdTime(holdTime) {
        if (!_server.is_valid())
            return;
        // Enough workers for every held request, and kept connections that give up soon
        // so stopping never waits long.
        _server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
        _server.set_keep_alive_timeout(1);
        // Answers go out at once instead of waiting for the client's delayed ACK.
        _server.set_tcp_nodelay(true);
        _server.set_pre_routing_handler(
            [this](const httplib::Request& request, httplib::Response&) {
                std::lock_guard lock(_mutex);
                _received.push_back({request.path, request.headers});
                _changed.notify_all();
                return httplib::Server::HandlerResponse::Unhandled;
            });
        _server.Post("/echo", [this](const httplib::Request& request, httplib::Response& response) {
            Answer(request, response);
        });
        _server.Post("/hold", [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::unique_lock lock(_mutex);
                _changed.wait_for(lock, _holdTime, [this] { return _released || _stopping; });
            }
            Answer(request, response);
        });
        _server.Post("/endless", [this](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider(
                "text/plain", [this](std::size_t, httplib::DataSink& sink) {
                    return !Stopping() && sink.write(Filler().data(), Filler().size());
                });
        });
        _server.Post(R"(/bytes/(\d+))", [](const httplib::Request& request,
                                           httplib::Response& response) {
            response.set_content(std::string(std::stoul(request.matches[1]), 'x'), "text/plain");
        });
        _server.Post("/huge", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(
                kHugeBytes, "text/plain",
                [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    const std::size_t size =
                        std::min({length, Filler().size(), kHugeBytes - offset});
                    return !Stopping() && sink.write(Filler().data(), size);
                });
        });
        // The packaged library listens with a backlog of 5, so a burst of connections
        // would wait a second for the SYN to be sent again; listening again widens it.
        _server.set_socket_options([this](socket_t sock) {
            httplib::default_socket_options(sock);
            _listenSocket = sock;
        });
        _port = _server.bind_to_any_port("127.0.0.1");
        if (_port > 0 && _listenSocket >= 0)
            ::listen(_listenSocket, kBacklog);
        if (_port > 0)
            _thread = std::thread([this] { _server.listen_after_bind(); });
    }

    ~TestHttpsServer() {
        {
            std::lock_guard lock(_mutex);
            _stopping = true;
        }
        _changed.notify_all();
        _server.stop();
        if (_thread.joinable())
            _thread.join();
    }
    TestHttpsServer(const TestHttpsServer&) = delete;
    TestHttpsServer& operator=(const TestHttpsServer&) = delete;

    bool Started() const { return _thread.joinable(); }
    int Port() const { return _port; }
    std::string Url(const std::string& path, const std::string& host = "127.0.0.1") const {
        return "https://" + host + ":" + std::to_string(_port) + path;
    }

    void Release() {
        {
            std::lock_guard lock(_mutex);
            _released = true;
        }
        _changed.notify_all();
    }

    std::vector<Received> Requests() const {
        std::lock_guard lock(_mutex);
        return _received;
    }

    // The bodies of the requests that reached a handler, in the order they were read.
    std::vector<std::string> Bodies() const {
        std::lock_guard lock(_mutex);
        return _bodies;
    }

    // Waits until at least count requests have arrived; false when the time ran out.
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, timeout, [&] { return _received.size() >= count; });
    }

private:
    static constexpr std::size_t kWorkers = 64;
    static constexpr std::size_t kHugeBytes = std::size_t{64} << 20;

    static const std::string& Filler() {
        static const std::string filler(std::size_t{64} << 10, 'x');
        return filler;
    }
    bool Stopping() const {
        std::lock_guard lock(_mutex);
        return _stopping;
    }
    static constexpr int kBacklog = 128;

    void Answer(const httplib::Request& request, httplib::Response& response) {
        {
            std::lock_guard lock(_mutex);
            _bodies.push_back(request.body);
        }
        response.set_content(request.body, "text/plain");
    }

    httplib::SSLServer _server;
    std::chrono::milliseconds _holdTime;
    int _port = -1;
    socket_t _listenSocket = -1;
    std::thread _thread;
    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    std::vector<Received> _received;
    std::vector<std::string> _bodies;
    bool _released = false;
    bool _stopping = false;
};

}  // namespace tests
