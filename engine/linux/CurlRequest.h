#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/IHttpClient.h"

namespace engine {

class CurlHttpClient;

// What a caller holds of one request: its outcome as the main thread sees it. The transfer
// itself runs on the client's network thread; the client moves its outcome here in Pump(),
// so a request's state changes only on the main thread and callers never see a thread.
// The client keeps the request alive until it is done, whether or not the caller still
// holds its handle.
class CurlRequest final : public platform::IHttpRequest {
public:
    // A request in flight on the client.
    CurlRequest(CurlHttpClient& owner, std::uint64_t id) : _owner(&owner), _id(id) {}
    // A request that is over before it started (it could not be set up).
    explicit CurlRequest(std::string error) : _done(true), _error(std::move(error)) {}
    CurlRequest(const CurlRequest&) = delete;
    CurlRequest& operator=(const CurlRequest&) = delete;

    bool IsDone() const override { return _done; }
    long Status() const override { return _status; }
    std::string Error() const override { return _error; }
    std::string Body() const override { return _body; }
    void Abort() override;

    // For the client that runs the transfer.
    std::uint64_t Id() const { return _id; }
    // Ends the request with its outcome and lets go of the client; later calls change
    // nothing.
    void Finish(long status, std::string error, std::string body);

private:
    CurlHttpClient* _owner = nullptr;
    std::uint64_t _id = 0;
    bool _done = false;
    long _status = 0;
    std::string _error;
    std::string _body;
};

}  // namespace engine
