#include "foundation/utils/Clock.h"

#include <utility>

namespace KestrelUtils {

namespace {

std::function<DateTime()>& Override() {
    static std::function<DateTime()> now;
    return now;
}

}  // namespace

DateTime Clock::UtcNow() {
    const auto& now = Override();
    return now ? now() : DateTime::UtcNow();
}

void Clock::SetForTests(std::function<DateTime()> now) {
    Override() = std::move(now);
}

void Clock::ResetForTests() {
    Override() = nullptr;
}

}  // namespace KestrelUtils
