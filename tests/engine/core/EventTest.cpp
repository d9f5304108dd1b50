#include "engine/core/Event.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using engine::Event;
using engine::EventToken;
using engine::Subscription;

TEST(EventTest, CallsHandlersInSubscriptionOrder) {
    Event<int> event;
    std::vector<std::string> calls;
    event.Subscribe([&](int v) { calls.push_back("a" + std::to_string(v)); });
    event.Subscribe([&](int v) { calls.push_back("b" + std::to_string(v)); });
    event.Raise(1);
    event.Raise(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b1", "a2", "b2"}));
}

TEST(EventTest, ARaiseSkipsHandlersRemovedMeanwhileAndLeavesNewOnesForTheNext) {
    Event<> event;
    std::vector<std::string> calls;
    EventToken self = 0;
    EventToken other = 0;
    // Both tokens are captured by reference because neither is known when this lambda is made;
    // they are filled in before Raise calls it.
    self = event.Subscribe([&] {
        calls.push_back("self");
        event.Unsubscribe(self);
        event.Unsubscribe(other);  // its owner may be gone: it is not called any more
        event.Subscribe([&] { calls.push_back("late"); });
    });
    other = event.Subscribe([&] { calls.push_back("other"); });
    event.SubscribeOnce([&] { calls.push_back("once"); });
    event.Raise();
    EXPECT_EQ(calls, (std::vector<std::string>{"self", "once"}));
    calls.clear();
    event.Raise();
    EXPECT_EQ(calls, (std::vector<std::string>{"late"}));
}

TEST(EventTest, IsMoveOnlyAndAMovedEventsOneShotHandlersStillRemoveThemselves) {
    static_assert(!std::is_copy_constructible_v<Event<int>>);
    static_assert(!std::is_copy_assignable_v<Event<int>>);
    auto original = std::make_unique<Event<int>>();
    int once = 0;
    int until = 0;
    original->SubscribeOnce([&](int) { ++once; });
    // Raise(1) returns false and keeps the handler, Raise(2) returns true and removes it, and
    // Raise(3) finds nobody, which gives the count of 2.
    original->SubscribeUntil([&](int v) {
        ++until;
        return v > 1;
    });
    Event<int> moved = std::move(*original);
    // The handlers must not reach back into the event they were subscribed on.
    original.reset();
    moved.Raise(1);
    moved.Raise(2);
    moved.Raise(3);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(until, 2);
    EXPECT_TRUE(moved.Empty());
}

TEST(EventTest, AHandlerMayDestroyTheEventItIsCalledFrom) {
    auto event = std::make_unique<Event<>>();
    int later = 0;
    // This frees the event while its own Raise is still on the stack, so Raise cannot rely on the
    // event's members after a handler returns.
    event->Subscribe([&] { event.reset(); });
    event->Subscribe([&] { ++later; });
    event->Raise();
    EXPECT_EQ(event, nullptr);
    // The raise had begun with both, but the second one's subscription went with the event.
    EXPECT_EQ(later, 0);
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
    // Both handlers have removed themselves by now, so no token can match and Unsubscribe answers
    // false.
    EXPECT_FALSE(event.Unsubscribe(12345));
}

TEST(EventTest, AScopedSubscriptionEndsWithItsOwnerOrItsEventWhicheverGoesFirst) {
    Event<int> event;
    std::vector<int> seen;
    {
        const Subscription owner = event.SubscribeScoped([&](int v) { seen.push_back(v); });
        event.Raise(1);
        EXPECT_EQ(event.Count(), 1u);
    }
    EXPECT_EQ(event.Count(), 0u);
    event.Raise(2);

    // Ended during a raise, before its turn: skipped, as an unsubscribed handler is.
    Subscription later;
    event.Subscribe([&](int) { later.Reset(); });
    later = event.SubscribeScoped([&](int v) { seen.push_back(v * 10); });
    event.Raise(3);
    EXPECT_EQ(seen, std::vector<int>{1});
    EXPECT_FALSE(later.Active());

    // An event that goes first leaves a subscription that ends quietly.
    auto shortLived = std::make_unique<Event<>>();
    Subscription orphan = shortLived->Hold(shortLived->SubscribeOnce([] {}));
    EXPECT_TRUE(orphan.Active());
    shortLived.reset();
    EXPECT_FALSE(orphan.Active());
    orphan.Reset();
}

}  // namespace
