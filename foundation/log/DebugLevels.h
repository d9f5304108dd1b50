#pragma once

#include <cstdint>

namespace KestrelLog {

// Severity of a log message and, at the same time, the minimum severity a logger lets
// through. Only Debug, Info, Warning and Error are ever the level of a written message;
// None, Exception and Special exist as thresholds: None passes everything, Exception passes
// only errors and Special silences a logger completely.
enum class DebugLevels : std::int32_t {
    None = 0,
    Debug = 5,
    Info = 10,
    Warning = 20,
    Exception = 30,
    Error = 40,
    Special = 50,
};

}  // namespace KestrelLog
