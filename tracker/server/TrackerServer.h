#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Mutex.h"
#include "platform/ThreadSafety.h"
#include "tracker/server/AnswerDelay.h"
#include "tracker/server/CertificateWatch.h"
#include "tracker/server/HandlerPool.h"
#include "tracker/server/LoginGate.h"
#include "tracker/server/PasswordPool.h"
#include "tracker/server/UploadBudget.h"

struct MHD_Daemon;
struct MHD_Connection;
struct MHD_Response;

namespace tracker {

class TrackerService;
class Dashboard;
struct DashboardResponse;
class MetricsRegistry;
class PlayFiles;

// The HTTPS transport in front of a TrackerService, event-driven: a fixed pool of worker
// threads watches every connection with epoll, so an idle keep-alive client or a slow one
// holds no worker. A request reaches the service only once it is whole and within the
// limits below; everything else is refused before it costs more than its connection's small
// memory pool. Serves HTTPS only; there is no plain listener.
class TrackerServer {
public:
    struct Limits {
        // The largest form taken: far above the longest queue a client keeps (a month
        // offline is some 90,000 session entries, about 15 MiB encoded).
        std::size_t maxBodyBytes = 32u << 20;
        // Body bytes of all requests in flight together, counted as they arrive; beyond it
        // the request that would pass it is answered 503.
        std::size_t maxBodiesInFlight = 256u << 20;
        // What the requests of one client address may hold of that, so that no address can
        // take the budget from the others.
        std::size_t maxBodiesPerPeer = 64u << 20;
        // Taken from the budget when the headers are in, before a byte of the body: at most
        // this much, however large the declared size.
        std::size_t bodyChunk = 64u << 10;
        // Headers and request line live in each connection's pool of this size.
        std::size_t connectionMemory = 64u << 10;
        std::size_t maxHeaders = 64;
        // Seconds a connection may stay silent, and a request may take from its headers to
        // the end of its body.
        unsigned requestTimeoutSeconds = 15;
        unsigned connectionsPerPeer = 64;
        unsigned maxConnections = 4000;
        // Threads that run complete requests off the workers (see HandlerPool); 0 runs them
        // on the workers.
        unsigned handlerThreads = 0;
    };

    TrackerServer(TrackerService& service, int delayMs, int threads, Limits limits);
    ~TrackerServer();
    TrackerServer(const TrackerServer&) = delete;
    TrackerServer& operator=(const TrackerServer&) = delete;

    enum class BindResult { Bound, UnusableFiles, CannotListen };

    // Reads the certificate chain and key and binds; port 0 takes any free port. On failure
    // gives a reason.
    BindResult Bind(const std::string& certPath, const std::string& keyPath,
                    const std::string& host, int port, std::string* error);
    // Reads the certificate and key files named at Bind again; new connections get them. A
    // pair that does not read keeps the one in use and gives the reason.
    [[nodiscard]] bool ReloadCertificate(std::string* error);
    int Port() const { return _port; }
    // Serves the dashboard's paths beside the protocol's; call before Run.
    void SetDashboard(Dashboard* dashboard) { _dashboard = dashboard; }
    // Serves the browser build under /play/; call before Run.
    void SetPlayFiles(PlayFiles* play) { _play = play; }
    // Counts every answer in the registry; call before Run.
    void SetMetrics(MetricsRegistry* metrics) { _metrics = metrics; }
    // "https://HOST:PORT/tracker"; an IPv6 host is put in brackets.
    std::string BaseUrl() const;

    // Serves until Stop; then stops accepting, lets the requests in flight finish (their
    // data is committed before they are answered) and closes. False when it could not serve.
    bool Run();
    // Callable from any thread, also before Run; pending delays end at once.
    void Stop();

    // Whether new connections are taken; false once stopping.
    bool Accepting() const { return _accepting; }

    // Figures for the operator, counted since the start.
    struct Counters {
        // Requests refused because the body budget (all, or the address's share) was spent.
        std::uint64_t uploadRefusals = 0;
        // Dashboard sign-ins refused without a check (back-off), and wrong passwords.
        std::uint64_t loginRefusals = 0;
        std::uint64_t loginFailures = 0;
        // Sign-ins refused because every password checker was busy.
        std::uint64_t passwordPoolFull = 0;
        // Body bytes held now.
        std::size_t bodyBytesHeld = 0;
    };
    Counters GetCounters() const;

    // The per-request state the library's callbacks share.
    struct Request;
    // Entry points of the library's callbacks (see the .cpp); public only for them.
    int OnAccess(MHD_Connection* connection, const char* url, const char* method,
                 const char* upload, std::size_t* uploadSize, void** context);
    void OnCompleted(void** context);

private:
    int Refuse(MHD_Connection* connection, const char* url, int status, const char* text);
    int Answer(MHD_Connection* connection, Request& request);
    int AnswerPage(MHD_Connection* connection, Request& request);
    int QueuePage(MHD_Connection* connection, const DashboardResponse& page);
    // A sign-in goes to the password pool while its connection waits suspended.
    int CheckLogin(MHD_Connection* connection, Request& request);
    static MHD_Response* StreamedPage(std::function<std::string()> next);
    int AnswerPlay(MHD_Connection* connection, Request& request);
    // The service commits what the request carries and answers it; counted in the metrics.
    void CallService(Request& request);
    void Shutdown();
    void StopAccepting();

    TrackerService& _service;
    Dashboard* _dashboard = nullptr;
    PlayFiles* _play = nullptr;
    MetricsRegistry* _metrics = nullptr;
    const int _delayMs;
    const int _threads;
    const Limits _limits;
    std::string _certPath;
    std::string _keyPath;
    CertificateWatch _watch;
    std::atomic<bool> _accepting{true};
    std::string _host;
    int _port = 0;
    int _listener = -1;
    MHD_Daemon* _daemon = nullptr;
    AnswerDelay _delay;
    std::unique_ptr<HandlerPool> _handlers;
    UploadBudget _budget;
    LoginGate _logins;
    PasswordPool _passwords;
    std::atomic<std::uint64_t> _passwordPoolFull{0};
    // Requests between their first callback and their answer, for the graceful stop.
    std::atomic<int> _inFlight{0};
    platform::Mutex _mutex;
    std::condition_variable_any _changed;
    bool _stopping GUARDED_BY(_mutex) = false;
};

}  // namespace tracker
