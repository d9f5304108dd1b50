#include "engine/core/Event.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using engine::Event;
using engine::EventToken;

TEST(EventTest, CallsHandlersInSubscriptionOrder) {
    Event<int> event;
    std::vector<std::string> calls;
    event.Subscribe([&](int v) { calls.push_back("a" + std::to_string(v)); });
    event.Subscribe([&](int v) { calls.push_back("b" + std::to_string(v)); });
    event.Raise(1);
    event.Raise(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b1", "a2", "b2"}));
}

TEST(EventTest, RaiseCallsExactlyTheHandlersSubscribedWhenItBegan) {
    Event<> event;
    std::vector<std::string> calls;
    EventToken self = 0;
    EventToken other = 0;
    self = event.Subscribe([&] {
        calls.push_back("self");
        event.Unsubscribe(self);
        event.Unsubscribe(other);  // still called in this raise
        event.Subscribe([&] { calls.push_back("late"); });
    });
    other = event.Subscribe([&] { calls.push_back("other"); });
    event.Raise();
    EXPECT_EQ(calls, (std::vector<std::string>{"self", "other"}));
    calls.clear();
    event.Raise();
    EXPECT_EQ(calls, (std::vector<std::string>{"late"}));
}

TEST(EventTest, OneShotHandlersRunOnceAndUnsubscribedTokensAreIgnored) {
    Event<bool> event;
    int once = 0;
    int untilTrue = 0;
    event.SubscribeOnce([&](bool) { ++once; });
    event.SubscribeUntil([&](bool value) {
        ++untilTrue;
        return value;
    });
    event.Raise(false);
    event.Raise(true);
    event.Raise(true);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(untilTrue, 2);
    EXPECT_TRUE(event.Empty());
    EXPECT_FALSE(event.Unsubscribe(12345));
}

}  // namespace
