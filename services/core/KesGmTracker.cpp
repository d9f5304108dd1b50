/*
 * Maps each endpoint to its path and transfer options, and posts forms with them. Post and Url
 * both take the path from WireOf, so the table there is the one spot to edit for an endpoint. The
 * base address and the HTTP client are looked up on each call.
 */
#include "services/core/KesGmTracker.h"

#include <optional>

#include "platform/Platform.h"
#include "services/core/KesGm.h"

namespace KestrelGM {

namespace {

// An absent chunked value leaves the choice to the HTTP client; the body cap is the same for every
// endpoint.
platform::HttpRequestOptions Options(std::optional<bool> chunked, int timeoutSeconds) {
    platform::HttpRequestOptions options;
    options.chunked = chunked;
    options.timeoutSeconds = timeoutSeconds;
    options.maxBodyBytes = platform::HttpRequestOptions::DefaultMaxBodyBytes;
    return options;
}

// Chunked transfer: off where the protocol says so, else the HTTP client's default.
constexpr std::optional<bool> Off = false;
constexpr std::optional<bool> Default = std::nullopt;

}  // namespace

KesGmTracker::Wire KesGmTracker::WireOf(Endpoint endpoint) {
    switch (endpoint) {
        case Endpoint::Initialize:
            return {"/initialize", Options(Off, 5)};
        // A retry goes to the same path as the first attempt but may take 10 seconds instead of 5.
        case Endpoint::InitializeRetry:
            return {"/initialize", Options(Off, 10)};
        case Endpoint::UpdateSession:
            return {"/updateSession", Options(Default, FireOnceTimeoutSeconds)};
        case Endpoint::UpdateSessionData:
            return {"/updateSessionData", Options(Default, 10)};
        case Endpoint::UpdateSessionDataSuccess:
            return {"/updateSessionDataSuccess", Options(Default, 10)};
        case Endpoint::UpdatePlayerProgress:
            return {"/updatePlayerProgress", Options(Off, 30)};
        case Endpoint::Payment:
            return {"/payment", Options(Default, FireOnceTimeoutSeconds)};
        case Endpoint::UpdatePlayerPushAttributes:
            return {"/updatePlayerPushAttributes", Options(Default, 10)};
        case Endpoint::UpdatePlayerAbTestAttributes:
            return {"/updatePlayerAbTestAttributes", Options(Default, 10)};
        case Endpoint::UpdatePlayerAdvertiserId:
            return {"/updatePlayerAdvertiserId", Options(Default, 10)};
        case Endpoint::Performance:
            return {"/performance", Options(Off, FireOnceTimeoutSeconds)};
    }
    // Reached only by a value outside the enumerators. The empty path makes Url return the bare
    // base address.
    return {"", Options(Default, FireOnceTimeoutSeconds)};
}

std::string KesGmTracker::Url(Endpoint endpoint) {
    // Plain concatenation: the paths bring their own leading slash, so a base ending in one would
    // double it.
    return KesGm::KesGmTrackerUrl() + WireOf(endpoint).path;
}

std::shared_ptr<platform::IHttpRequest> KesGmTracker::Post(Endpoint endpoint,
                                                           const platform::HttpForm& form) {
    platform::IHttpClient* http = platform::Platform::Current().http;
    // Callers have to check for nullptr before using the request.
    if (http == nullptr)
        return nullptr;
    const Wire wire = WireOf(endpoint);
    return http->Post(KesGm::KesGmTrackerUrl() + wire.path, form, wire.options);
}

}  // namespace KestrelGM
