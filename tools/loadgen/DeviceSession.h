#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/HttpForm.h"
#include "tools/loadgen/LoadOptions.h"
#include "tools/loadgen/SessionEntry.h"

namespace loadgen {

// The requests one simulated device makes, in the order and forms the game's services client
// makes them: the handshake first, then session reports with their confirmations, progress
// steps, a performance report and now and then a payment. It keeps its unsent session
// entries queued until a report containing them is answered 200, as the client does.
class DeviceSession {
public:
    enum class Kind { Initialize, SessionData, Confirm, Progress, Payment, Performance };

    struct Request {
        Kind kind = Kind::Initialize;
        std::string endpoint;  // the name appended to the base address, e.g. "initialize"
        platform::HttpForm form;
    };

    DeviceSession(const LoadOptions& options, int index, std::int64_t startUnixSeconds);

    Request Next();
    // The answer to the request Next gave last; status 0 is a transport failure. Gives false
    // when the tracker refused a well-formed request.
    bool OnAnswer(long status, const std::string& body);

    const std::vector<SessionEntry>& Accepted() const { return _accepted; }
    int Index() const { return _index; }
    static const char* KindName(Kind kind);

private:
    platform::HttpForm CreateForm() const;
    Request MakeSessionData();

    const LoadOptions& _options;
    int _index;
    std::string _deviceId;
    std::mt19937_64 _random;
    std::int64_t _playerId = 0;
    std::int64_t _nextEntryTime;
    int _reports = 0;
    int _level = 1;
    bool _performanceSent = false;
    Kind _last = Kind::Initialize;
    std::vector<SessionEntry> _queue;  // entries not yet answered 200
    std::vector<SessionEntry> _inFlight;
    std::vector<std::string> _unconfirmedKeys;
    std::vector<std::string> _confirming;
    std::vector<SessionEntry> _accepted;
};

}  // namespace loadgen
