/*
 * Ends a request once, with the first outcome to arrive; an abort goes through the owning client.
 */
#include "engine/linux/CurlRequest.h"

#include <utility>

#include "engine/linux/CurlHttpClient.h"

namespace engine {

void CurlRequest::Abort() {
    if (_done)
        return;
    if (_owner != nullptr)
        _owner->Abort(*this);
    else
        Finish(0, CurlHttpClient::kAborted, std::string());
}

void CurlRequest::Finish(long status, std::string error, std::string body) {
    if (_done)
        return;
    _done = true;
    _status = status;
    _error = std::move(error);
    _body = std::move(body);
    // A caller's handle may outlive the client, so a finished request must not keep pointing at
    // it.
    _owner = nullptr;
}

}  // namespace engine
