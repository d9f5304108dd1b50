#include "foundation/log/KesLog.h"

#include "platform/Log.h"

namespace KestrelLog {
namespace {

std::string_view OrEmpty(const char* text) {
    return text != nullptr ? std::string_view(text) : std::string_view();
}

}  // namespace

KesLog::KesLog(std::string_view componentName, DebugLevels debugLevel)
    : DebugLevel(debugLevel), _componentName(componentName) {}

KesLog::KesLog(const char* componentName, DebugLevels debugLevel)
    : KesLog(OrEmpty(componentName), debugLevel) {}

std::string KesLog::ComponentName() const {
    if (_componentName.empty()) {
        return {};
    }
    return "[" + _componentName + "] ";
}

void KesLog::SetComponentName(std::string_view componentName) {
    _componentName.assign(componentName);
}

void KesLog::SetComponentName(const char* componentName) {
    SetComponentName(OrEmpty(componentName));
}

void KesLog::Debug(std::string_view log, std::string_view prefix) noexcept {
    ShowLog(log, DebugLevels::Debug, prefix);
}

void KesLog::Info(std::string_view log, std::string_view prefix) noexcept {
    ShowLog(log, DebugLevels::Info, prefix);
}

void KesLog::Warning(std::string_view log, std::string_view prefix) noexcept {
    ShowLog(log, DebugLevels::Warning, prefix);
}

void KesLog::Error(std::string_view log, std::string_view prefix) noexcept {
    ShowLog(log, DebugLevels::Error, prefix);
}

void KesLog::ShowLog(std::string_view log, DebugLevels debugLevel,
                     std::string_view prefix) noexcept {
    // A logger whose minimum equals the message's level still writes it.
    if (static_cast<std::int32_t>(DebugLevel) > static_cast<std::int32_t>(debugLevel)) {
        return;
    }
    // Building the line allocates, and a sink may misbehave; neither may reach the caller,
    // because a failed log line must never change what the logging code does.
    try {
        // With the switch off the line would be thrown away, so it is not built at all.
        if (!IsDebugModeOn) {
            return;
        }
        std::string line;
        if (debugLevel == DebugLevels::Debug) {
            line = "[DEBUG] ";
        }
        line += ComponentName();
        if (!prefix.empty()) {
            line += '[';
            line += prefix;
            line += ']';
        }
        line += ": ";
        line += log;

        switch (debugLevel) {
            case DebugLevels::Info:
                platform::Log::Info(line);
                break;
            case DebugLevels::Error:
                platform::Log::Error(line);
                break;
            default:
                // Debug output shares the warning channel, marked by its "[DEBUG] " head.
                platform::Log::Warning(line);
                break;
        }
    } catch (...) {
    }
}

}  // namespace KestrelLog
