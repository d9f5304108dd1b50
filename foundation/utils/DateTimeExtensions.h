#pragma once

#include <cstdint>

#include "foundation/utils/DateTime.h"

namespace KestrelUtils {

// Date-times from the Unix timestamps servers send. A timestamp of 0 or less means "no time"
// and gives 0001-01-01 00:00:00 of unspecified kind; a positive one gives that many seconds
// or milliseconds after 1970-01-01 00:00:00, of UTC kind.
//
// Mind the overloads: a 32-bit argument counts seconds, a 64-bit one milliseconds.
class DateTimeExtensions {
public:
    static DateTime FromUnixTimestamp(std::int32_t seconds);
    // A positive timestamp beyond 9999-12-31 23:59:59.999 cannot be a real server time; it
    // gives the same "no time" value as 0 and logs a warning, rather than a date that would
    // look valid.
    static DateTime FromUnixTimestamp(std::int64_t milliseconds);
};

}  // namespace KestrelUtils
