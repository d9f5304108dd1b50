#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/linux/CurlTlsPolicy.h"
#include "platform/HttpForm.h"
#include "platform/IHttpClient.h"

namespace engine {

// One form POST on a curl easy handle: the part of a request that curl works on. It owns
// everything the transfer points at (body, headers, error buffer, TLS target), so none of
// it can go away while curl uses it. It is set up on the main thread and then belongs to the
// network thread alone, which runs it and reports its outcome; the main thread never
// touches it again.
class CurlTransfer {
public:
    // What the main thread learns when the transfer ends.
    struct Outcome {
        std::uint64_t id = 0;
        long status = 0;    // 0 when the transfer failed
        std::string error;  // empty unless it failed
        std::string body;   // empty when it failed
    };

    // Sets the transfer up; SetUpError() tells whether that worked.
    CurlTransfer(std::uint64_t id, const std::string& url, const platform::HttpForm& form,
                 const platform::HttpRequestOptions& options, const CurlTlsPolicy& tls);
    // Releases the easy handle, which must be out of any multi handle by then.
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    // Why the transfer cannot run; empty when it can.
    const std::string& SetUpError() const { return _setUpError; }
    CURL* Handle() const { return _easy; }
    std::uint64_t Id() const { return _id; }

    // The outcome of the finished transfer, once curl has reported its result.
    Outcome Finish(CURLcode result);
    // The outcome of a transfer that ended without an answer.
    Outcome Failed(std::string error) const;

    // Connect time-out for every request, or the request's own time-out when that is
    // shorter, so a server that never answers the handshake cannot hold a transfer forever.
    static constexpr long kConnectTimeoutSeconds = 10;
    // The overall limit of a request that sets none of its own.
    static constexpr long kDefaultTimeoutSeconds = 120;
    // A transfer that moves less than this many bytes a second for this many seconds has
    // stalled and fails, whatever its overall limit.
    static constexpr long kLowSpeedBytesPerSecond = 1;
    static constexpr long kLowSpeedSeconds = 30;

private:
    // curl's callbacks: C frames lie between them and the network thread's loop, so none
    // of them lets an exception out.
    static std::size_t Receive(char* data, std::size_t size, std::size_t count,
                               void* transfer) noexcept;
    static std::size_t Send(char* buffer, std::size_t size, std::size_t count,
                            void* transfer) noexcept;
    static int Seek(void* transfer, curl_off_t offset, int origin) noexcept;

    void SetUp(const platform::HttpRequestOptions& options, const std::string& url);

    std::uint64_t _id;
    CURL* _easy = nullptr;
    curl_slist* _headers = nullptr;
    CurlTlsPolicy::Target _tlsTarget;
    std::string _requestBody;
    std::size_t _sent = 0;
    std::string _response;
    std::size_t _maxBodyBytes = 0;
    // Why the write callback refused the answer; it replaces curl's own "write error" text,
    // which would not tell the caller anything. An enum, because the callback must not
    // allocate to say that it could not allocate.
    enum class Refusal { None, TooLarge, OutOfMemory };
    Refusal _refusal = Refusal::None;
    char _errorBuffer[CURL_ERROR_SIZE] = {};
    std::string _setUpError;
};

}  // namespace engine
