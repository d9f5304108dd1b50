#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/HttpForm.h"

namespace platform {

// One request in flight or done. Its methods are for the main thread.
class IHttpRequest {
public:
    virtual ~IHttpRequest() = default;
    virtual bool IsDone() const = 0;
    // The HTTP status; 0 when the transfer failed (no connection, time-out, TLS refused).
    virtual long Status() const = 0;
    // The transfer library's error text when the transfer failed; empty otherwise.
    virtual std::string Error() const = 0;
    virtual std::string Body() const = 0;
    // Ends the transfer now; the request becomes done with status 0.
    virtual void Abort() = 0;
};

struct HttpRequestOptions {
    // The largest answer body a request takes unless it says otherwise: far above any
    // answer of the tracker protocol, far below what would hurt the game's memory.
    static constexpr std::size_t DefaultMaxBodyBytes = std::size_t{1} << 20;

    // Chunked transfer encoding on or off; unset leaves the client's default (off).
    std::optional<bool> chunked;
    // Whole seconds for the whole request; 0 leaves the client's overall limit. A connect
    // time-out and a low-speed limit apply always, so no request can stay in flight
    // forever.
    int timeoutSeconds = 0;
    // An answer whose body grows past this many bytes fails the request (status 0, with an
    // error that says so) instead of growing the game's memory; 0 takes the default.
    std::size_t maxBodyBytes = DefaultMaxBodyBytes;
};

// What the certificate hook learns about a server certificate: the standard validation's
// verdict (chain and host name) and what it found.
struct CertificateValidation {
    std::string host;     // the host the client connects to
    std::string subject;  // the leaf certificate's subject
    int chainLength = 0;
    bool chainErrors = false;   // the chain does not lead to a trusted anchor, or is invalid
    bool nameMismatch = false;  // the certificate is not for this host
    bool notAvailable = false;  // the server sent no certificate
    std::string errorText;      // the validation's first error, for logs
    bool HasErrors() const { return chainErrors || nameMismatch || notAvailable; }
};

// Decides whether a server certificate is accepted. It may run on any thread and must read
// no shared state. The standard validation stays on either way; the hook can only refuse.
using CertificateCheck = std::function<bool(const CertificateValidation&)>;

// Posts forms over HTTP(S) without ever blocking the frame: Post starts a transfer, Pump
// (once a frame) moves every transfer on without waiting.
class IHttpClient {
public:
    virtual ~IHttpClient() = default;
    virtual std::shared_ptr<IHttpRequest> Post(const std::string& url, const HttpForm& form,
                                               const HttpRequestOptions& options) = 0;
    virtual void Pump() = 0;
    virtual std::size_t InFlight() const = 0;
    // Ends every transfer still in flight (at quit, after their grace time).
    virtual void AbortAll() = 0;
    // The process-wide certificate hook; an empty check accepts what the standard
    // validation accepts.
    virtual void SetCertificateCheck(CertificateCheck check) = 0;
};

}  // namespace platform
