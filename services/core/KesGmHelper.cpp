#include "services/core/KesGmHelper.h"

#include <string>

#include "foundation/log/ContextLog.h"
#include "foundation/utils/InvariantText.h"
#include "foundation/utils/Json.h"

namespace KestrelGM {

namespace {

constexpr KestrelLog::DebugLevels LogLevel = KestrelLog::DebugLevels::Info;
constexpr const char* ServerReturnCodeKey = "ServerReturnCode";

}  // namespace

KestrelLog::KesLog& KesGmHelper::Log() {
    return KestrelLog::ContextLog<"KesGmHelper", LogLevel>();
}

bool KesGmHelper::GetServerResult(std::string_view response,
                                  std::optional<nlohmann::ordered_json>& result) {
    // An empty body holds no value at all rather than a broken one, so it gets the message
    // of a body that is no object.
    std::optional<nlohmann::ordered_json> parsed;
    if (KestrelUtils::InvariantText::TrimBlanks(response).empty()) {
        parsed = nlohmann::ordered_json();
    } else {
        parsed = KestrelUtils::Json::Parse(response);
    }
    if (!parsed) {
        Log().Error("Response CAN NOT be parsed: " + std::string(response));
        result.reset();
        return false;
    }
    if (parsed->is_object()) {
        result = std::move(*parsed);
    } else {
        result.reset();
    }

    int code = -1;
    const nlohmann::ordered_json* entry = nullptr;
    if (result) {
        if (auto it = result->find(ServerReturnCodeKey); it != result->end()) {
            entry = &*it;
            int read = 0;
            const bool isInteger = KestrelUtils::InvariantText::TryParseInt(
                KestrelUtils::InvariantText::JsonValueText(*entry), read);
            // A code that is no integer counts as 0 in the message, but never as success.
            code = isInteger ? read : 0;
            if (isInteger && code == 0)
                return true;
        }
    }

    std::string message = "Server Error! ServerReturnCode: " + std::to_string(code);
    if (entry != nullptr) {
        message += " result[\"ServerReturnCode\"] = ";
        message += KestrelUtils::InvariantText::JsonValueText(*entry);
    }
    Log().Error(message);
    return false;
}

}  // namespace KestrelGM
