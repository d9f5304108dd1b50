#pragma once

#include <memory>
#include <vector>

#include "platform/IHttpClient.h"

namespace engine {

class FetchRequest;

// The browser's HTTP client: every POST goes through the Fetch API, which never blocks the
// page, and Pump hands finished transfers back once a frame. Only https addresses are
// taken. Each request has its own time-out (60 s unless it says otherwise) after which the
// transfer is aborted, and an answer larger than its limit fails the request.
//
// The browser validates the server's certificate itself and tells the page nothing about
// it, so the certificate hook is kept but never called: a certificate the browser refuses
// fails the transfer, as the standard validation would.
class FetchHttpClient final : public platform::IHttpClient {
public:
    static constexpr int DefaultTimeoutSeconds = 60;

    std::shared_ptr<platform::IHttpRequest> Post(
        const std::string& url, const platform::HttpForm& form,
        const platform::HttpRequestOptions& options) override;
    void Pump() override;
    std::size_t InFlight() const override { return _inFlight.size(); }
    void AbortAll() override;
    void SetCertificateCheck(platform::CertificateCheck check) override {
        _check = std::move(check);
    }

    // While on, new requests may outlive the page (fetch's keepalive), for the reports sent
    // as the page goes away.
    void SetOutlivesPage(bool outlives) { _outlivesPage = outlives; }

private:
    std::vector<std::shared_ptr<FetchRequest>> _inFlight;
    platform::CertificateCheck _check;
    bool _outlivesPage = false;
    int _nextId = 1;
};

}  // namespace engine
