#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/linux/CurlTlsPolicy.h"
#include "engine/linux/CurlTransfer.h"
#include "platform/IHttpClient.h"
#include "platform/Mutex.h"
#include "platform/ThreadSafety.h"

namespace engine {

class CurlRequest;

// The HTTP client on one curl multi handle, run by a network thread of its own. Setting up
// a connection costs about a millisecond of CPU in TLS alone, so a burst of new requests
// would lengthen the frames that pumped them; on the network thread it costs the frame
// nothing. Post() hands the transfer over and returns at once; the network thread waits on
// the sockets and curl's timers, runs the transfers and puts each outcome on a completed
// list; Pump() takes that list and ends the requests. A request's state therefore changes
// only inside Pump(), on the main thread, and the callers and routines that wait on it see
// no threads. Name look-ups run on curl's resolver threads as before.
//
// Only https:// addresses are taken, and TLS is always validated (chain and host name);
// SetCaFile adds trust anchors and the certificate hook may refuse more, but nothing turns
// validation off. Form values carry secrets, so nothing here logs a form or a body;
// failures are the callers' to report.
//
// All public methods are for the main thread.
class CurlHttpClient final : public platform::IHttpClient {
public:
    // Starts the network thread; when it cannot start, the error is logged and every
    // request fails at once.
    CurlHttpClient();
    // Aborts whatever is still in flight, stops the network thread and waits for it;
    // handles the callers keep read as aborted.
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    std::shared_ptr<platform::IHttpRequest> Post(
        const std::string& url, const platform::HttpForm& form,
        const platform::HttpRequestOptions& options) override;
    // Ends the requests whose transfers finished since the last Pump; never waits.
    void Pump() override;
    // The requests not yet done as the main thread sees them.
    std::size_t InFlight() const override { return _pending.size(); }
    void AbortAll() override;
    // Applies to connections opened from now on; a kept connection was checked when it
    // was opened.
    void SetCertificateCheck(platform::CertificateCheck check) override;

    // Trusts the certificates of a PEM file on top of the system store (`--ca-file`), for
    // connections opened from now on. A file that gives no certificate is logged as an
    // error and changes nothing.
    [[nodiscard]] bool SetCaFile(const std::string& path);

    // The error of an aborted request.
    static constexpr const char* kAborted = "aborted";

private:
    friend class CurlRequest;
    // Ends the request as aborted now and has the network thread drop its transfer.
    void Abort(CurlRequest& request);

    // The network thread's loop and what it does at each turn.
    void Run();
    // Moves the handed-over transfers into the multi handle and drops the cancelled ones;
    // false once the client is stopping.
    bool TakeWork(std::unordered_map<std::uint64_t, std::unique_ptr<CurlTransfer>>& running,
                  std::vector<CurlTransfer::Outcome>& finished);
    void Drop(std::unordered_map<std::uint64_t, std::unique_ptr<CurlTransfer>>& running,
              std::uint64_t id);

    // Only the network thread drives it; curl_multi_wakeup is the one call from the main
    // thread, which curl allows from any thread.
    CURLM* _multi = nullptr;
    CurlTlsPolicy _tls;

    // Main thread only. The requests in flight: the client owns them until they are done,
    // so a request goes on when its caller drops the handle.
    std::unordered_map<std::uint64_t, std::shared_ptr<CurlRequest>> _pending;
    std::uint64_t _nextId = 1;

    // What the two threads hand each other.
    platform::Mutex _mutex;
    std::vector<std::unique_ptr<CurlTransfer>> _handedOver GUARDED_BY(_mutex);
    std::vector<std::uint64_t> _cancelled GUARDED_BY(_mutex);
    std::vector<CurlTransfer::Outcome> _completed GUARDED_BY(_mutex);
    // Errors of the network thread, logged by Pump so that the log sink sees one thread.
    std::vector<std::string> _errors GUARDED_BY(_mutex);
    bool _stopping GUARDED_BY(_mutex) = false;

    std::thread _network;
};

}  // namespace engine
