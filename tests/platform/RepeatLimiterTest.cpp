#include "platform/RepeatLimiter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

class Lines : public ILogSink {
public:
    void Write(LogChannel, std::string_view text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

TEST(RepeatLimiter, TheFirstOfAKindAtOnceThenOnePerWindowWithTheCount) {
    RepeatLimiter limiter(std::chrono::seconds(10));
    const auto start = RepeatLimiter::Clock::now();
    std::uint64_t heldBack = 99;
    EXPECT_TRUE(limiter.Allow("db", start, &heldBack));
    EXPECT_EQ(heldBack, 0u);
    for (int i = 1; i <= 5; ++i)
        EXPECT_FALSE(limiter.Allow("db", start + std::chrono::seconds(i)));
    // Another kind is not held back by the first.
    EXPECT_TRUE(limiter.Allow("disk", start + std::chrono::seconds(1)));
    EXPECT_TRUE(limiter.Allow("db", start + std::chrono::seconds(10), &heldBack));
    EXPECT_EQ(heldBack, 5u);
    EXPECT_FALSE(limiter.Allow("db", start + std::chrono::seconds(11)));
}

TEST(RepeatLimiter, WritesAFewLinesForAFloodAndTellsWhatWasHeldBack) {
    Lines sink;
    ILogSink* previous = Log::SetSink(&sink);
    {
        RepeatLimiter limiter;
        for (int i = 0; i < 1000; ++i)
            limiter.Error("db", "cannot write: " + std::to_string(i));
        ASSERT_EQ(sink.lines.size(), 1u);
        EXPECT_EQ(sink.lines[0], "cannot write: 0");
    }
    // At its end the limiter names the last one held back and how many more there were.
    Log::SetSink(previous);
    ASSERT_EQ(sink.lines.size(), 2u);
    EXPECT_EQ(sink.lines[1], "cannot write: 999 (998 more like this not shown)");
}

}  // namespace
}  // namespace platform
