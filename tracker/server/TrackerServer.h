#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace httplib {
class SSLServer;
}

namespace tracker {

class TrackerService;

// The HTTPS transport in front of a TrackerService: binds, serves until stopped, and delays
// every answer when asked to. Serves HTTPS only; there is no plain listener.
class TrackerServer {
public:
    // Enough workers that many slow (delayed) requests are all in flight at once: the
    // server library keeps one worker per open connection.
    static constexpr std::size_t WorkerThreads = 128;
    static constexpr int ListenBacklog = 512;

    TrackerServer(TrackerService& service, int delayMs, int threads);
    ~TrackerServer();
    TrackerServer(const TrackerServer&) = delete;
    TrackerServer& operator=(const TrackerServer&) = delete;

    enum class BindResult { Bound, UnusableFiles, CannotListen };

    // Loads the certificate chain and key and binds; port 0 takes any free port. On failure
    // gives a reason.
    BindResult Bind(const std::string& certPath, const std::string& keyPath,
                    const std::string& host, int port, std::string* error);
    int Port() const { return _port; }
    // "https://HOST:PORT/tracker"; an IPv6 host is put in brackets.
    std::string BaseUrl() const;

    // Serves until Stop; false when the listener failed.
    bool Run();
    // Callable from any thread, also before Run; pending delays end at once.
    void Stop();

private:
    TrackerService& _service;
    const int _delayMs;
    std::unique_ptr<httplib::SSLServer> _server;
    std::string _host;
    int _port = 0;
    // The listening socket, as the library's socket-options hook last saw it.
    int _listener = -1;
    std::mutex _mutex;
    std::condition_variable _stopped;
    bool _stopping = false;
    bool _running = false;
};

}  // namespace tracker
