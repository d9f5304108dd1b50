/*
 * Returns the time from a replacement function stored with the current engine, or from the system
 * clock when that function is empty.
 */
#include "foundation/utils/Clock.h"

#include <utility>

#include "engine/core/EngineContext.h"

namespace KestrelUtils {

namespace {

struct Override {
    std::function<DateTime()> now;
};

}  // namespace

DateTime Clock::UtcNow() {
    const auto& now = engine::ContextState<Override>().now;
    return now ? now() : DateTime::UtcNow();
}

void Clock::SetForTests(std::function<DateTime()> now) {
    engine::ContextState<Override>().now = std::move(now);
}

}  // namespace KestrelUtils
