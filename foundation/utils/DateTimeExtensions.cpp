#include "foundation/utils/DateTimeExtensions.h"

#include <string>

#include "foundation/log/ContextLog.h"

namespace KestrelUtils {

DateTime DateTimeExtensions::FromUnixTimestamp(std::int32_t seconds) {
    if (seconds <= 0)
        return DateTime::MinValue();
    // Every positive 32-bit count of seconds ends in 2038, well inside the range.
    return *DateTime::UnixEpoch().AddTicks(seconds * DateTime::TicksPerSecond);
}

DateTime DateTimeExtensions::FromUnixTimestamp(std::int64_t milliseconds) {
    if (milliseconds <= 0)
        return DateTime::MinValue();
    constexpr std::int64_t maxMilliseconds =
        (DateTime::MaxTicks - DateTime::UnixEpochTicks) / DateTime::TicksPerMillisecond;
    if (milliseconds > maxMilliseconds) {
        // Through the component log, so it stays silent unless the debug switch is on.
        KestrelLog::ContextLog<"DateTimeExtensions", KestrelLog::DebugLevels::Warning>().Warning(
            "Unix timestamp " + std::to_string(milliseconds) +
            " ms is past 9999-12-31; it is treated as no time.");
        return DateTime::MinValue();
    }
    return *DateTime::UnixEpoch().AddTicks(milliseconds * DateTime::TicksPerMillisecond);
}

}  // namespace KestrelUtils
