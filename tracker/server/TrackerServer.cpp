#include "tracker/server/TrackerServer.h"

#include <arpa/inet.h>
#include <gnutls/abstract.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <thread>

#include "platform/Log.h"
#include "platform/MutexLock.h"
#include "tracker/dashboard/Dashboard.h"
#include "tracker/protocol/TrackerService.h"
#include "tracker/server/MetricsRegistry.h"
#include "tracker/server/PlayFiles.h"
#include "tracker/server/TlsCredentials.h"

namespace tracker {

namespace {

bool Fail(std::string* error, std::string reason) {
    if (error != nullptr)
        *error = std::move(reason);
    return false;
}

// Wall-clock time, since it goes into records; request deadlines use the steady clock, which clock
// changes do not move.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Only text is lowered, so prefix must already be in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

// The form's media type, alone or with parameters such as a charset.
bool IsFormType(const char* value) {
    static constexpr std::string_view Form = "application/x-www-form-urlencoded";
    if (value == nullptr || !StartsWithNoCase(value, Form))
        return false;
    // In range, since the prefix matched: at worst this is the terminating zero. It refuses longer
    // names that merely begin with the form's type.
    const char next = value[Form.size()];
    return next == '\0' || next == ';' || next == ' ' || next == '\t';
}

// A missing header means no encoding. Index 8 is the character after "identity", so "identity,
// gzip" is refused.
bool IsIdentity(const char* value) {
    return value == nullptr || (StartsWithNoCase(value, "identity") && value[8] == '\0');
}

// Startup problems of the library are worth a line; once it serves, what it says is about
// misbehaving peers, which the raw log and the answers already tell.
std::atomic<bool> g_quietLibrary{false};

void LibraryLog(void*, const char* format, va_list args) {
    if (g_quietLibrary)
        return;
    char text[512];
    // A longer message is cut to 511 characters and the terminating zero.
    std::vsnprintf(text, sizeof text, format, args);
    std::string line(text);
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    platform::Log::Warning("https server: " + line);
}

// A fault the library cannot go on from. Its threads must not carry on past it, but the
// process need not abort in the middle of other threads' requests either: the requests
// already being answered get a moment to finish (what they carry is committed before the
// answer), then the process ends with the runtime failure status.
std::atomic<std::atomic<int>*> g_inFlight{nullptr};

[[noreturn]] void LibraryPanic(void*, const char* file, unsigned int line, const char* reason) {
    std::string text = reason != nullptr ? reason : "unknown fault";
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    platform::Log::Error("https server: library fault at " + std::string(file ? file : "?") + ":" +
                         std::to_string(line) + ": " + text + "; stopping");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::atomic<int>* inFlight = g_inFlight.load();
    while (inFlight != nullptr && inFlight->load() > 1 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::fflush(nullptr);
    _exit(1);
}

MHD_Result AcceptTrampoline(void* self, const sockaddr*, socklen_t) {
    return static_cast<TrackerServer*>(self)->Accepting() ? MHD_YES : MHD_NO;
}

// The library hands back the server pointer given to MHD_start_daemon. Any result other than
// MHD_YES becomes MHD_NO, which closes the connection.
MHD_Result AccessTrampoline(void* self, MHD_Connection* connection, const char* url,
                            const char* method, const char*, const char* upload,
                            std::size_t* uploadSize, void** context) {
    return static_cast<TrackerServer*>(self)->OnAccess(connection, url, method, upload, uploadSize,
                                                       context) == MHD_YES
               ? MHD_YES
               : MHD_NO;
}

// A query such as "?a" has a key without a value, which arrives as null; a std::string must not be
// built from that. MHD_YES asks for the next pair.
MHD_Result CollectArgument(void* pairs, MHD_ValueKind, const char* key, const char* value) {
    static_cast<HttpPairs*>(pairs)->emplace_back(key != nullptr ? key : "",
                                                 value != nullptr ? value : "");
    return MHD_YES;
}

void CompletedTrampoline(void* self, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
    static_cast<TrackerServer*>(self)->OnCompleted(context);
}

// Answers go out as soon as they are written: without this, the small TLS records of a
// response wait for the peer's delayed acknowledgement, some 40 ms on every kept-alive
// request.
// The client's address as the budgets count it: an IPv4 address, or the /64 network of an
// IPv6 one, since a single host of IPv6 commonly has a whole /64 to pick addresses from.
std::string PeerAddress(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (info == nullptr || info->client_addr == nullptr)
        return "unknown";
    char text[INET6_ADDRSTRLEN] = {};
    if (info->client_addr->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(info->client_addr);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        return text;
    }
    if (info->client_addr->sa_family == AF_INET6) {
        in6_addr address = reinterpret_cast<const sockaddr_in6*>(info->client_addr)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&address)) {
            inet_ntop(AF_INET, address.s6_addr + 12, text, sizeof text);
            return text;
        }
        std::fill(address.s6_addr + 8, address.s6_addr + 16, 0);
        inet_ntop(AF_INET6, &address, text, sizeof text);
        return std::string(text) + "/64";
    }
    return "unknown";
}

// Browsers that once reached the tracker never try it over plain HTTP again.
void AddStrictTransport(MHD_Response* response) {
    MHD_add_response_header(response, "Strict-Transport-Security", "max-age=31536000");
}

bool IsLogin(const std::string& method, const std::string& path) {
    return method == "POST" && path == "/dashboard/login";
}

// Answers go out as soon as they are written: without this, the small TLS records of a
// response wait for the peer's delayed acknowledgement, some 40 ms on every kept-alive
// request.
void ConnectionTrampoline(void*, MHD_Connection* connection, void**,
                          MHD_ConnectionNotificationCode code) {
    // The library also calls this when a connection closes; the option is needed once, at the
    // start.
    if (code != MHD_CONNECTION_NOTIFY_STARTED)
        return;
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (info != nullptr) {
        const int yes = 1;
        setsockopt(info->connect_fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    }
}

}  // namespace

struct TrackerServer::Request {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::string method;
    std::string url;
    std::string body;
    // The client's address, as the budgets count it.
    std::string peer;
    // Bytes of the in-flight budget this request holds.
    std::size_t reserved = 0;
    bool first = true;
    // Set once the service answered; a delayed answer waits here while its connection is
    // suspended.
    std::optional<Outcome> outcome;
    bool counted = false;
    // Answered before its body was read; whatever more arrives is dropped.
    bool refused = false;
    // Handed to the handler pool; its outcome is set before its connection is resumed.
    bool handling = false;
    // Its answer was held for --delay-ms already.
    bool delayed = false;
    // A request to the dashboard rather than to the protocol.
    bool dashboard = false;
    DashboardRequest page;
    // A sign-in's answer, set by the password pool before it resumes the connection.
    std::optional<DashboardResponse> checked;
    // A request for the browser build's files.
    bool play = false;
    PlayFiles::Request file;
    // The status answered (or refused with), 0 while there is none; for the metrics.
    int status = 0;
};

TrackerServer::TrackerServer(TrackerService& service, int delayMs, int threads, Limits limits)
    : _service(service),
      _delayMs(delayMs),
      _threads(std::max(1, threads)),
      _limits(limits),
      _budget(limits.maxBodiesInFlight, limits.maxBodiesPerPeer),
      // Two checkers keep a sign-in prompt on a small machine; the queue is short, so a flood
      // is refused at once instead of waiting in line.
      _passwords(2, 8) {
    if (_limits.handlerThreads > 0)
        _handlers = std::make_unique<HandlerPool>(static_cast<int>(_limits.handlerThreads));
}

TrackerServer::~TrackerServer() {
    _delay.Stop();
    _passwords.Stop();
    if (_handlers)
        _handlers->Stop();
    if (_daemon != nullptr) {
        StopAccepting();
        MHD_stop_daemon(_daemon);
    }
    if (_listener >= 0)
        close(_listener);
}

void TrackerServer::StopAccepting() {
    // New connections are closed as soon as they are accepted. The library's own way,
    // MHD_quiesce_daemon, takes the listening socket out of each worker's epoll set while
    // the worker may be doing the same: when a busy worker wins (as after a database stall,
    // with a backlog of requests) the library finds the socket gone and aborts the process.
    _accepting = false;
}

bool TrackerServer::ReloadCertificate(std::string* error) {
    auto pair = TlsCredentials::Load(_certPath, _keyPath, error);
    if (!pair)
        return false;
    const auto notAfter = TlsCredentials::NotAfter(*pair);
    TlsCredentials::Use(std::move(pair));
    _watch.Watch(_certPath, notAfter);
    return true;
}

TrackerServer::BindResult TrackerServer::Bind(const std::string& certPath,
                                              const std::string& keyPath, const std::string& host,
                                              int port, std::string* error) {
    auto pair = TlsCredentials::Load(certPath, keyPath, error);
    if (!pair)
        return BindResult::UnusableFiles;
    const auto notAfter = TlsCredentials::NotAfter(*pair);
    TlsCredentials::Use(std::move(pair));
    _certPath = certPath;
    _keyPath = keyPath;

    // The listening socket is made here rather than by the library: SO_REUSEADDR alone
    // (never SO_REUSEPORT, with which a second tracker would silently share the port), a
    // backlog for bursts of clients, and the port known before serving starts.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* addresses = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses) != 0 ||
        addresses == nullptr) {
        Fail(error, "cannot listen on " + host + ": not an address of this machine");
        return BindResult::CannotListen;
    }
    int fd =
        socket(addresses->ai_family, addresses->ai_socktype | SOCK_CLOEXEC, addresses->ai_protocol);
    const int yes = 1;
    if (fd >= 0)
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const bool bound = fd >= 0 && bind(fd, addresses->ai_addr, addresses->ai_addrlen) == 0 &&
                       listen(fd, 1024) == 0;
    freeaddrinfo(addresses);
    if (!bound) {
        if (fd >= 0)
            close(fd);
        Fail(error, "cannot listen on " + host + " port " + (port == 0 ? "(any)" : service));
        return BindResult::CannotListen;
    }
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    _port = ntohs(local.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&local)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&local)->sin_port);
    _listener = fd;
    _host = host;

    const unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_TLS |
                           MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG | MHD_USE_TURBO;
    MHD_set_panic_func(&LibraryPanic, nullptr);
    g_inFlight = &_inFlight;
    _daemon = MHD_start_daemon(
        flags, 0, &AcceptTrampoline, this, &AccessTrampoline, this, MHD_OPTION_EXTERNAL_LOGGER,
        &LibraryLog, nullptr, MHD_OPTION_LISTEN_SOCKET, _listener, MHD_OPTION_THREAD_POOL_SIZE,
        static_cast<unsigned>(_threads), MHD_OPTION_HTTPS_CERT_CALLBACK,
        reinterpret_cast<gnutls_certificate_retrieve_function2*>(
            TlsCredentials::RetrieveFunction()),
        MHD_OPTION_HTTPS_PRIORITIES, "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2",
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, _limits.connectionMemory, MHD_OPTION_CONNECTION_TIMEOUT,
        _limits.requestTimeoutSeconds, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
        _limits.connectionsPerPeer, MHD_OPTION_CONNECTION_LIMIT, _limits.maxConnections,
        MHD_OPTION_NOTIFY_COMPLETED, &CompletedTrampoline, this, MHD_OPTION_NOTIFY_CONNECTION,
        &ConnectionTrampoline, this, MHD_OPTION_END);
    if (_daemon == nullptr) {
        Fail(error, "the HTTPS server could not start with certificate '" + certPath +
                        "' and key '" + keyPath + "'");
        return BindResult::UnusableFiles;
    }
    // The library closes the listening socket when it stops.
    _listener = -1;
    g_quietLibrary = true;
    _watch.Watch(certPath, notAfter);
    return BindResult::Bound;
}

std::string TrackerServer::BaseUrl() const {
    const bool ipv6 = _host.find(':') != std::string::npos;
    return "https://" + (ipv6 ? "[" + _host + "]" : _host) + ":" + std::to_string(_port) +
           std::string(TrackerService::BasePath);
}

int TrackerServer::Refuse(MHD_Connection* connection, const char* url, int status,
                          const char* text) {
    _service.RecordRefusal(url, status, NowMs());
    MHD_Response* response = MHD_create_response_from_buffer(
        std::strlen(text), const_cast<char*>(text), MHD_RESPMEM_PERSISTENT);
    // Without memory for an answer the library closes the connection; the client resends.
    if (response == nullptr)
        return MHD_NO;
    MHD_add_response_header(response, "Content-Type", "text/plain");
    AddStrictTransport(response);
    // The rest of a refused body is not read; the connection ends with the answer.
    MHD_add_response_header(response, "Connection", "close");
    const MHD_Result queued =
        MHD_queue_response(connection, static_cast<unsigned>(status), response);
    MHD_destroy_response(response);
    return queued;
}

int TrackerServer::Answer(MHD_Connection* connection, Request& request) {
    const Outcome& outcome = *request.outcome;
    request.status = outcome.status;
    MHD_Response* response = MHD_create_response_from_buffer(
        outcome.body.size(), const_cast<char*>(outcome.body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr)
        return MHD_NO;
    MHD_add_response_header(response, "Content-Type", outcome.contentType.c_str());
    AddStrictTransport(response);
    // While stopping, a kept-alive connection ends with its answer, so that its client's next
    // request goes to a new connection (refused) rather than keeping the drain busy.
    if (!_accepting)
        MHD_add_response_header(response, "Connection", "close");
    const MHD_Result queued =
        MHD_queue_response(connection, static_cast<unsigned>(outcome.status), response);
    MHD_destroy_response(response);
    return queued;
}

namespace {

// A dashboard answer sent as its producer gives it: each piece is copied out as the
// connection takes it, so the whole answer is never held at once.
struct PageStream {
    std::function<std::string()> next;
    std::string piece;
    std::size_t sent = 0;
};

ssize_t ReadPageStream(void* context, std::uint64_t, char* buffer, std::size_t max) {
    auto* stream = static_cast<PageStream*>(context);
    while (stream->sent == stream->piece.size()) {
        stream->piece = stream->next();
        stream->sent = 0;
        if (stream->piece.empty())
            return MHD_CONTENT_READER_END_OF_STREAM;
    }
    const std::size_t count = std::min(max, stream->piece.size() - stream->sent);
    std::memcpy(buffer, stream->piece.data() + stream->sent, count);
    stream->sent += count;
    return static_cast<ssize_t>(count);
}

}  // namespace

MHD_Response* TrackerServer::StreamedPage(std::function<std::string()> next) {
    auto stream = std::make_unique<PageStream>(PageStream{std::move(next), {}, 0});
    MHD_Response* response = MHD_create_response_from_callback(
        MHD_SIZE_UNKNOWN, 64 * 1024, &ReadPageStream, stream.get(),
        [](void* context) { delete static_cast<PageStream*>(context); });
    // The response owns the stream from here on; a response that was not made owns nothing.
    if (response != nullptr)
        static_cast<void>(stream.release());
    return response;
}

int TrackerServer::AnswerPage(MHD_Connection* connection, Request& request) {
    if (request.checked) {
        request.status = request.checked->status;
        return QueuePage(connection, *request.checked);
    }
    request.page.body = std::move(request.body);
    if (IsLogin(request.method, request.page.path))
        return CheckLogin(connection, request);
    const DashboardResponse page = _dashboard->Handle(request.page, NowMs());
    request.status = page.status;
    return QueuePage(connection, page);
}

int TrackerServer::CheckLogin(MHD_Connection* connection, Request& request) {
    const auto busy = [&](int status, const std::string& text, long retrySeconds) {
        DashboardResponse refused;
        refused.status = status;
        refused.contentType = "text/plain";
        refused.body = text;
        refused.headers.emplace_back("Retry-After", std::to_string(retrySeconds));
        request.status = status;
        return QueuePage(connection, refused);
    };
    const auto wait = _logins.Begin(request.peer, std::chrono::steady_clock::now());
    if (wait.count() > 0) {
        const long seconds = static_cast<long>((wait.count() + 999) / 1000);
        return busy(429, "too many wrong passwords; try again in " + std::to_string(seconds) + " s",
                    seconds);
    }
    // The connection waits suspended, holding no worker, until a checker has the answer.
    MHD_suspend_connection(connection);
    Request* pending = &request;
    const bool queued = _passwords.Submit([this, pending, connection] {
        pending->checked = _dashboard->Handle(pending->page, NowMs());
        // The dashboard answers a right password with a redirect to its pages.
        _logins.Finish(pending->peer, pending->checked->status == 303,
                       std::chrono::steady_clock::now());
        MHD_resume_connection(connection);
    });
    if (queued)
        return MHD_YES;
    MHD_resume_connection(connection);
    _logins.Cancel(request.peer);
    _passwordPoolFull.fetch_add(1);
    return busy(503, "too many sign-ins at once; try again", 1);
}

int TrackerServer::QueuePage(MHD_Connection* connection, const DashboardResponse& page) {
    MHD_Response* response =
        page.stream
            ? StreamedPage(page.stream)
            : MHD_create_response_from_buffer(page.body.size(), const_cast<char*>(page.body.data()),
                                              MHD_RESPMEM_MUST_COPY);
    if (response == nullptr)
        return MHD_NO;
    MHD_add_response_header(response, "Content-Type", page.contentType.c_str());
    AddStrictTransport(response);
    for (const auto& [name, value] : page.headers)
        MHD_add_response_header(response, name.c_str(), value.c_str());
    if (!_accepting)
        MHD_add_response_header(response, "Connection", "close");
    const MHD_Result queued =
        MHD_queue_response(connection, static_cast<unsigned>(page.status), response);
    MHD_destroy_response(response);
    return queued;
}

int TrackerServer::AnswerPlay(MHD_Connection* connection, Request& request) {
    PlayFiles::Response file = _play->Handle(request.file);
    request.status = file.status;
    MHD_Response* response = nullptr;
    if (file.fd < 0) {
        response = MHD_create_response_from_buffer(file.body.size(), file.body.data(),
                                                   MHD_RESPMEM_MUST_COPY);
    } else if ((response = MHD_create_response_from_fd(file.size, file.fd)) != nullptr) {
        // The library closes the file once it is sent.
        file.ReleaseFd();
    }
    if (response == nullptr)
        return MHD_NO;
    MHD_add_response_header(response, "Content-Type", file.contentType.c_str());
    AddStrictTransport(response);
    for (const auto& [name, value] : file.headers)
        MHD_add_response_header(response, name.c_str(), value.c_str());
    const MHD_Result queued =
        MHD_queue_response(connection, static_cast<unsigned>(file.status), response);
    MHD_destroy_response(response);
    return queued;
}

int TrackerServer::OnAccess(MHD_Connection* connection, const char* url, const char* method,
                            const char* upload, std::size_t* uploadSize, void** context) {
    auto* request = static_cast<Request*>(*context);
    if (request == nullptr) {
        // Held here until the library has it: the completion callback frees it from then on.
        auto fresh = std::make_unique<Request>();
        fresh->method = method;
        fresh->url = url;
        fresh->peer = PeerAddress(connection);
        request = fresh.get();
        *context = fresh.release();
        request->counted = true;
        _inFlight.fetch_add(1);
        const auto refuse = [&](int status, const char* text) {
            request->refused = true;
            request->status = status;
            if (_metrics != nullptr)
                _metrics->AddRawLogBytes(request->url.size());
            return Refuse(connection, url, status, text);
        };

        // Everything the headers can tell is checked before a byte of the body is read.
        if (static_cast<std::size_t>(MHD_get_connection_values(connection, MHD_HEADER_KIND, nullptr,
                                                               nullptr)) > _limits.maxHeaders) {
            return refuse(431, "too many header fields");
        }
        // A compressed body could inflate far past every limit; the client never sends one.
        if (!IsIdentity(MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                    MHD_HTTP_HEADER_CONTENT_ENCODING))) {
            return refuse(415, "no content encoding is accepted");
        }
        const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                         MHD_HTTP_HEADER_CONTENT_LENGTH);
        const bool hasBody =
            (length != nullptr && std::string_view(length) != "0") ||
            MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                        MHD_HTTP_HEADER_TRANSFER_ENCODING) != nullptr;
        if ((request->method == "POST" || hasBody) &&
            !IsFormType(MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                    MHD_HTTP_HEADER_CONTENT_TYPE))) {
            return refuse(415, "only application/x-www-form-urlencoded is taken");
        }
        if (length != nullptr) {
            std::uint64_t declared = 0;
            const char* end = length + std::strlen(length);
            const auto [ptr, ec] = std::from_chars(length, end, declared);
            if (ec != std::errc() || ptr != end)
                return refuse(400, "bad Content-Length");
            if (declared > _limits.maxBodyBytes)
                return refuse(413, "the form is larger than the tracker takes");
            // Only a first chunk is taken now: a declared size costs nothing until its bytes
            // arrive, so connections that declare much and send nothing refuse nobody.
            const std::size_t first =
                std::min(static_cast<std::size_t>(declared), _limits.bodyChunk);
            if (!_budget.Take(request->peer, first))
                return refuse(503, "too busy; try again");
            request->reserved = first;
            request->body.reserve(first);
        }
        if (_play != nullptr && PlayFiles::Serves(request->url)) {
            request->play = true;
            request->file.method = request->method;
            request->file.path = request->url;
            const char* host =
                MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST);
            request->file.host = host != nullptr ? host : "";
        } else if (_dashboard != nullptr && Dashboard::Serves(request->url)) {
            request->dashboard = true;
            request->page.method = request->method;
            request->page.path = request->url;
            MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &CollectArgument,
                                      &request->page.query);
            const char* cookie =
                MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_COOKIE);
            request->page.cookie = cookie != nullptr ? cookie : "";
        }
        return MHD_YES;
    }

    if (request->refused) {
        *uploadSize = 0;
        return MHD_YES;
    }
    if (*uploadSize > 0) {
        // A body that keeps coming past the deadline or the limit ends its connection.
        if (std::chrono::steady_clock::now() - request->start >
            std::chrono::seconds(_limits.requestTimeoutSeconds)) {
            _service.RecordRefusal(request->url, 408, NowMs());
            request->status = 408;
            return MHD_NO;
        }
        if (request->body.size() + *uploadSize > _limits.maxBodyBytes) {
            _service.RecordRefusal(request->url, 413, NowMs());
            request->status = 413;
            return MHD_NO;
        }
        if (request->body.size() + *uploadSize > request->reserved) {
            // Taken in chunks as the bytes come, so a body that arrives slowly holds only
            // what it has sent.
            const std::size_t more =
                std::max(request->body.size() + *uploadSize - request->reserved,
                         std::min(_limits.bodyChunk,
                                  _limits.maxBodyBytes - request->body.size() - *uploadSize));
            if (!_budget.Take(request->peer, more)) {
                request->refused = true;
                *uploadSize = 0;
                request->status = 503;
                return Refuse(connection, request->url.c_str(), 503, "too busy; try again");
            }
            request->reserved += more;
        }
        request->body.append(upload, *uploadSize);
        *uploadSize = 0;
        return MHD_YES;
    }

    if (request->play)
        return AnswerPlay(connection, *request);
    if (request->dashboard)
        return AnswerPage(connection, *request);
    if (!request->outcome && _handlers) {
        // The whole request is in: the service commits what it carries, then answers; the
        // connection waits suspended meanwhile, and this worker serves the others.
        if (!request->handling) {
            request->handling = true;
            MHD_suspend_connection(connection);
            _handlers->Post([this, connection, request] {
                CallService(*request);
                MHD_resume_connection(connection);
            });
        }
        return MHD_YES;
    }
    if (!request->outcome)
        CallService(*request);
    if (_delayMs > 0 && !request->delayed) {
        request->delayed = true;
        MHD_suspend_connection(connection);
        if (_delay.After(std::chrono::milliseconds(_delayMs),
                         [connection] { MHD_resume_connection(connection); })) {
            return MHD_YES;
        }
        MHD_resume_connection(connection);
    }
    return Answer(connection, *request);
}

void TrackerServer::CallService(Request& request) {
    request.outcome = _service.Handle(request.method, request.url, request.body, NowMs());
    if (_metrics != nullptr)
        _metrics->ServiceAnswered(request.outcome->code, request.url.size() + request.body.size());
}

void TrackerServer::OnCompleted(void** context) {
    auto* request = static_cast<Request*>(*context);
    if (request == nullptr)
        return;
    *context = nullptr;
    _budget.Give(request->peer, request->reserved);
    if (_metrics != nullptr && request->status != 0) {
        const std::chrono::duration<double> took =
            std::chrono::steady_clock::now() - request->start;
        _metrics->RequestDone(request->method, request->url, request->status, took.count());
    }
    const bool counted = request->counted;
    delete request;
    if (counted && _inFlight.fetch_sub(1) == 1) {
        platform::MutexLock lock(_mutex);
        _changed.notify_all();
    }
}

bool TrackerServer::Run() {
    if (_daemon == nullptr)
        return false;
    {
        platform::MutexLock lock(_mutex);
        while (!_stopping)
            _changed.wait(lock);
    }
    Shutdown();
    return true;
}

void TrackerServer::Shutdown() {
    // No new connections are accepted; requests already in get their answers (delayed ones
    // at once), and whatever they carried is committed before that; then the connections and
    // the listening socket close.
    StopAccepting();
    _delay.Stop();
    // Sign-ins still queued are checked and answered; the daemon cannot stop while a
    // connection is suspended.
    _passwords.Stop();
    {
        // A request is in flight from its first callback. One that arrived on a connection
        // whose worker was busy (a database stall holds it up to the database's bounds) begins
        // only once that worker is free, so the drain ends after a quiet moment with nothing
        // in flight, or at the deadline.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        platform::MutexLock lock(_mutex);
        const auto idle = [this] { return _inFlight.load() == 0; };
        const auto busy = [this] { return _inFlight.load() != 0; };
        while (_changed.wait_until(lock, deadline, idle) &&
               _changed.wait_for(lock, std::chrono::milliseconds(250), busy)) {
        }
    }
    // Work still running resumes its connection before the library stops.
    if (_handlers)
        _handlers->Stop();
    MHD_stop_daemon(_daemon);
    _daemon = nullptr;
    if (_listener >= 0) {
        close(_listener);
        _listener = -1;
    }
}

TrackerServer::Counters TrackerServer::GetCounters() const {
    Counters counters;
    counters.uploadRefusals = _budget.Refusals();
    counters.loginRefusals = _logins.Refusals();
    counters.loginFailures = _logins.Failures();
    counters.passwordPoolFull = _passwordPoolFull.load();
    counters.bodyBytesHeld = _budget.Held();
    return counters;
}

void TrackerServer::Stop() {
    {
        platform::MutexLock lock(_mutex);
        _stopping = true;
    }
    _changed.notify_all();
}

}  // namespace tracker
