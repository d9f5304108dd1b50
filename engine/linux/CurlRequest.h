#pragma once

#include <curl/curl.h>

#include <string>

#include "engine/linux/CurlTlsPolicy.h"
#include "platform/HttpForm.h"
#include "platform/IHttpClient.h"

namespace engine {

class CurlHttpClient;

// One form POST on a curl easy handle. The request owns everything the transfer points at
// (body, headers, error buffer, TLS target), so none of it can go away while curl uses it.
// The client that runs it keeps it alive until it is done, whether or not the caller still
// holds its handle.
class CurlRequest final : public platform::IHttpRequest {
public:
    // Sets the transfer up. When that fails the request is done at once, with status 0 and
    // the reason as its error.
    CurlRequest(const std::string& url, const platform::HttpForm& form,
                const platform::HttpRequestOptions& options, const CurlTlsPolicy& tls);
    ~CurlRequest() override;
    CurlRequest(const CurlRequest&) = delete;
    CurlRequest& operator=(const CurlRequest&) = delete;

    bool IsDone() const override { return _done; }
    long Status() const override { return _status; }
    std::string Error() const override { return _error; }
    std::string Body() const override { return _response; }
    void Abort() override;

    // For the client that runs the transfer.
    CURL* Handle() const { return _easy; }
    void SetOwner(CurlHttpClient* owner) { _owner = owner; }
    // Takes the outcome of the finished transfer. The handle must be out of the multi
    // handle already; it is released here.
    void Complete(CURLcode result);
    // Ends the request with status 0 and the error, and releases the handle.
    void Fail(std::string error);

    // Connect time-out for every request, or the request's own time-out when that is
    // shorter, so a server that never answers the handshake cannot hold a transfer forever.
    static constexpr long kConnectTimeoutSeconds = 10;

private:
    static std::size_t Receive(char* data, std::size_t size, std::size_t count, void* request);
    static std::size_t Send(char* buffer, std::size_t size, std::size_t count, void* request);
    static int Seek(void* request, curl_off_t offset, int origin);

    void SetUp(const platform::HttpRequestOptions& options, const std::string& url);
    void ReleaseHandle();

    CURL* _easy = nullptr;
    curl_slist* _headers = nullptr;
    CurlHttpClient* _owner = nullptr;
    CurlTlsPolicy::Target _tlsTarget;
    std::string _requestBody;
    std::size_t _sent = 0;
    std::string _response;
    char _errorBuffer[CURL_ERROR_SIZE] = {};
    bool _done = false;
    long _status = 0;
    std::string _error;
};

}  // namespace engine
