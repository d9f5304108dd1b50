#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Mutex.h"
#include "platform/ThreadSafety.h"
#include "tracker/protocol/Answers.h"
#include "tracker/protocol/Outcome.h"
#include "tracker/protocol/TrackerConfig.h"

namespace tracker {

class TrackerStore;

// What the tracker does with one request, apart from the transport: check the form's head
// and the game's credentials, answer the handshake, check and store each report, let the
// answers file of a test force answers, inject failures and log it all. Safe to call from
// many threads at once.
class TrackerService {
public:
    static constexpr std::string_view BasePath = "/tracker";
    static constexpr std::string_view InjectedFailureBody = "injected failure";
    // The name under which the raw log notes an item of a served report that was left out.
    static constexpr std::string_view SkippedField = "(skipped)";

    // failFirst: how many requests to the endpoints are answered 500 before normal service.
    TrackerService(TrackerConfig config, Answers answers, TrackerStore& store, int failFirst);

    // nowMs: milliseconds since the Unix epoch, used for the record and serverTime. The
    // answer is given only once what the request carries is committed.
    Outcome Handle(std::string_view method, std::string_view path, std::string_view body,
                   std::int64_t nowMs);

    // Records a request the server refused before it reached the service (too large, of the
    // wrong content type), so that the raw log shows it too.
    void RecordRefusal(std::string_view path, int status, std::int64_t nowMs);

    // Takes a new configuration for the requests that start from now on.
    void Reload(TrackerConfig config, Answers answers);

private:
    struct Setup {
        TrackerConfig config;
        Answers answers;
    };

    std::shared_ptr<const Setup> Current() const;
    Outcome Serve(const Setup& setup, std::string_view endpoint, const FormFields& fields,
                  std::int64_t nowMs, std::optional<bool>& secretMatched);

    TrackerStore& _store;
    const int _failFirst;
    std::atomic<std::int64_t> _endpointRequests{0};
    mutable platform::Mutex _mutex;
    std::shared_ptr<const Setup> _setup GUARDED_BY(_mutex);
};

}  // namespace tracker
