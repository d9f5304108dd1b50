#pragma once

#include <memory>
#include <string>

#include "platform/HttpForm.h"
#include "platform/IHttpClient.h"

namespace KestrelGM {

// The one place that posts to the tracking server. Every endpoint the client speaks has its
// row here: its path under KesGm::KesGmTrackerUrl, whether it sends chunked, and its
// overall time-out, so no sender picks its own. Every request also carries the answer cap
// of the HTTP client (one mebibyte, far above any answer of the protocol) and a low-speed
// limit, so neither an endless answer nor a stalled server can hold the game.
class KesGmTracker {
public:
    KesGmTracker() = delete;

    enum class Endpoint {
        Initialize,
        InitializeRetry,  // an initialization after an earlier attempt failed
        UpdateSession,
        UpdateSessionData,
        UpdateSessionDataSuccess,
        UpdatePlayerProgress,
        Payment,
        UpdatePlayerPushAttributes,
        UpdatePlayerAbTestAttributes,
        UpdatePlayerAdvertiserId,
        Performance,
    };

    // What the request of an endpoint is sent with.
    struct Wire {
        const char* path;
        platform::HttpRequestOptions options;
    };
    static Wire WireOf(Endpoint endpoint);

    // The fire-once reports that the protocol leaves without a time-out still end: a
    // report that has not finished in this time is not coming back.
    static constexpr int FireOnceTimeoutSeconds = 60;

    // Posts the form to the endpoint; nullptr when the process has no HTTP client.
    static std::shared_ptr<platform::IHttpRequest> Post(Endpoint endpoint,
                                                        const platform::HttpForm& form);
    // The full address of an endpoint.
    static std::string Url(Endpoint endpoint);
};

}  // namespace KestrelGM
