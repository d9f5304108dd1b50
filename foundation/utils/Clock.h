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

    // Replaces the clock; an empty function restores the system clock.
    static void SetForTests(std::function<DateTime()> now);
    // The one reset point: the system clock again.
    static void ResetForTests();
};

}  // namespace KestrelUtils
