#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tracker/protocol/Answers.h"
#include "tracker/protocol/FormBody.h"

namespace tracker {

class RequestStore;

struct TrackerReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
};

// What the tracker does with one request, apart from the transport: check the game's
// credentials, give player ids, build or force the answer, inject failures and record it
// all. Safe to call from many threads at once.
class TrackerService {
public:
    static constexpr std::string_view BasePath = "/tracker";
    static constexpr int SuccessCode = 0;
    // The request lacks what the endpoint needs (initialize without a deviceId).
    static constexpr int MalformedCode = 2;
    // gameId and secretKey do not name an accepted game.
    static constexpr int RefusedCode = 3;
    static constexpr std::string_view InjectedFailureBody = "injected failure";

    // failFirst: how many requests to the endpoints are answered 500 before normal service.
    TrackerService(Answers answers, RequestStore& store, int failFirst);

    // nowMs: milliseconds since the Unix epoch, used for the record and serverTime.
    TrackerReply Handle(std::string_view method, std::string_view path, std::string_view body,
                        std::int64_t nowMs);

    // True when some accepted game has this id and secret. The secrets are compared in time
    // that does not depend on where they differ or on their lengths.
    bool Accepts(std::string_view gameId, std::string_view secretKey) const;

private:
    TrackerReply Answer(std::string_view endpoint, const FormFields& fields, std::int64_t nowMs);
    TrackerReply InitializeAnswer(const FormFields& fields, std::int64_t nowMs);

    const Answers _answers;
    RequestStore& _store;
    const int _failFirst;
    std::atomic<std::int64_t> _endpointRequests{0};
};

}  // namespace tracker
