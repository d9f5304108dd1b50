#pragma once

#include <string>
#include <string_view>

#include "engine/core/ContextStatic.h"
#include "foundation/log/DebugLevels.h"

namespace KestrelLog {

// The diagnostics logger of one component. Each line starts with the component's name in
// square brackets, messages below the logger's minimum level are dropped, and nothing at
// all is written unless the process-wide debug switch is on. Finished lines go to the
// platform log; the logger keeps no history and adds no time stamps.
//
// A logger never fails and never throws: logging must not be able to break the code that
// logs. A component name given as a null pointer counts as no name.
class KesLog {
public:
    // The one switch for every logger of the process, off at start. Nothing in the system
    // sets it; the application does (for instance from its command line). It is kept by the
    // engine like the rest of the process-wide state (set before the engine exists, it goes
    // to the next one made), so each engine starts with it off.
    static inline engine::ContextStatic<bool, "KesLog.IsDebugModeOn"> IsDebugModeOn;

    KesLog(std::string_view componentName, DebugLevels debugLevel);
    KesLog(const char* componentName, DebugLevels debugLevel);

    // The component part of every line: "[Name] ", or the empty text for a logger without a
    // name. Setting it stores the bare name.
    std::string ComponentName() const;
    void SetComponentName(std::string_view componentName);
    void SetComponentName(const char* componentName);

    // Each writes the text at its own level. The prefix is a short tag, usually the name of
    // the calling operation; an empty prefix adds no tag.
    void Debug(std::string_view log, std::string_view prefix = {}) noexcept;
    void Info(std::string_view log, std::string_view prefix = {}) noexcept;
    void Warning(std::string_view log, std::string_view prefix = {}) noexcept;
    void Error(std::string_view log, std::string_view prefix = {}) noexcept;

    // The minimum level of this logger; it may be changed at any time.
    DebugLevels DebugLevel;

private:
    void ShowLog(std::string_view log, DebugLevels debugLevel, std::string_view prefix) noexcept;

    std::string _componentName;
};

}  // namespace KestrelLog
