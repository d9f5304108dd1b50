#pragma once

#include <functional>

#include "foundation/utils/DateTime.h"

namespace KestrelUtils {

// The current UTC time for code that needs the calendar (server time differences, launch
// dates, last-active dates). It reads the system clock unless a test has installed a
// function, so such code is tested against a clock the test moves.
class Clock {
public:
    Clock() = delete;

    static DateTime UtcNow();

    // Replaces the clock for the current engine (set before any engine exists, for the next
    // one made); an empty function restores the system clock. The replacement goes with its
    // engine, so a later engine reads the system clock again.
    static void SetForTests(std::function<DateTime()> now);
};

}  // namespace KestrelUtils
