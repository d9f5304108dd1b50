#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/linux/CurlTlsPolicy.h"
#include "platform/IHttpClient.h"

namespace engine {

class CurlRequest;

// The HTTP client on one curl multi handle, pumped once a frame. Pump() moves every
// transfer on without waiting: name look-ups run on curl's resolver threads, and sockets
// are only read and written when they are ready, so neither a slow server nor a dead name
// server holds up a frame.
//
// TLS is always validated (chain and host name); SetCaFile adds trust anchors and the
// certificate hook may refuse more, but nothing turns validation off. Form values carry
// secrets, so nothing here logs a form or a body; failures are the callers' to report.
//
// All methods are for the main thread.
class CurlHttpClient final : public platform::IHttpClient {
public:
    CurlHttpClient();
    // Aborts whatever is still in flight; handles the callers keep read as aborted.
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    std::shared_ptr<platform::IHttpRequest> Post(
        const std::string& url, const platform::HttpForm& form,
        const platform::HttpRequestOptions& options) override;
    void Pump() override;
    std::size_t InFlight() const override { return _transfers.size(); }
    void AbortAll() override;
    // Applies to connections opened from now on; a kept connection was checked when it
    // was opened.
    void SetCertificateCheck(platform::CertificateCheck check) override;

    // Trusts the certificates of a PEM file on top of the system store (`--ca-file`). A
    // file that gives no certificate is logged as an error and changes nothing.
    bool SetCaFile(const std::string& path);

private:
    friend class CurlRequest;
    // Takes a request out of the multi handle and ends it as aborted.
    void Abort(CurlRequest& request);

    CURLM* _multi = nullptr;
    CurlTlsPolicy _tls;
    // The transfers in flight. The client owns them until they are done, so a request
    // goes on when its caller drops the handle.
    std::unordered_map<CurlRequest*, std::shared_ptr<CurlRequest>> _transfers;
};

}  // namespace engine
