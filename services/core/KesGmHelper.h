#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "foundation/log/KesLog.h"

namespace KestrelGM {

// Reads the answers of the tracking server, which all share one convention: a JSON object
// whose "ServerReturnCode" is 0 when the server accepted the call.
class KesGmHelper {
public:
    KesGmHelper() = delete;

    // True exactly when the body is a JSON object whose "ServerReturnCode" reads as the
    // integer 0. `result` receives the parsed object whenever the body is one, success or
    // not, and nothing otherwise. Failures are logged at error level; nothing is thrown.
    static bool GetServerResult(std::string_view response,
                                std::optional<nlohmann::ordered_json>& result);

    // Kept by the engine (its level too), so each engine starts with the helper's own level.
    static KestrelLog::KesLog& Log();
};

}  // namespace KestrelGM
