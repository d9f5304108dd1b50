#include <gtest/gtest.h>

#include "tracker/server/LoginGate.h"
#include "tracker/server/UploadBudget.h"

namespace tracker {
namespace {

using Ms = LoginGate::Ms;

TEST(LoginGateTest, WrongPasswordsBackOffPerAddressThenLockItOut) {
    LoginGate::Rules rules;
    rules.freeFailures = 2;
    rules.firstDelay = Ms(1000);
    rules.maxDelay = Ms(3000);
    rules.lockAfter = 6;
    rules.lockFor = Ms(60'000);
    rules.overallFreeFailures = 1000;
    LoginGate gate(rules);
    auto now = LoginGate::Clock::time_point() + std::chrono::hours(1);

    // One check at a time per address.
    ASSERT_EQ(gate.Begin("a", now), Ms(0));
    EXPECT_GT(gate.Begin("a", now), Ms(0));
    EXPECT_EQ(gate.Begin("b", now), Ms(0));
    gate.Cancel("b");
    gate.Finish("a", false, now);

    // The second failure is still free; from the third each doubles the wait, up to the cap.
    const std::vector<Ms> waits = {Ms(0), Ms(1000), Ms(2000), Ms(3000)};
    for (const Ms expected : waits) {
        ASSERT_EQ(gate.Begin("a", now), Ms(0));
        gate.Finish("a", false, now);
        EXPECT_EQ(gate.Begin("a", now), expected == Ms(0) ? Ms(0) : expected);
        if (expected == Ms(0))
            gate.Cancel("a");
        now += expected;
    }
    // The sixth failure locks the address out for the lock's length; another is not.
    ASSERT_EQ(gate.Begin("a", now), Ms(0));
    gate.Finish("a", false, now);
    EXPECT_EQ(gate.Begin("a", now), Ms(60'000));
    EXPECT_EQ(gate.Begin("b", now), Ms(0));
    gate.Finish("b", true, now);
    EXPECT_EQ(gate.Failures(), 6u);
    EXPECT_GE(gate.Refusals(), 5u);

    // A right password clears its address.
    now += Ms(60'000);
    ASSERT_EQ(gate.Begin("a", now), Ms(0));
    gate.Finish("a", true, now);
    EXPECT_EQ(gate.Begin("a", now), Ms(0));
}

TEST(LoginGateTest, ManyAddressesTogetherBackOffToo) {
    LoginGate::Rules rules;
    rules.overallFreeFailures = 3;
    rules.overallFirstDelay = Ms(100);
    LoginGate gate(rules);
    const auto now = LoginGate::Clock::time_point() + std::chrono::hours(1);
    for (int i = 0; i < 4; ++i) {
        const std::string address = "10.0.0." + std::to_string(i);
        ASSERT_EQ(gate.Begin(address, now), Ms(0)) << i;
        gate.Finish(address, false, now);
    }
    EXPECT_EQ(gate.Begin("10.0.0.99", now), Ms(100));
    EXPECT_EQ(gate.Begin("10.0.0.99", now + Ms(100)), Ms(0));
}

TEST(LoginGateTest, RemembersABoundedNumberOfAddresses) {
    LoginGate::Rules rules;
    rules.freeFailures = 0;
    rules.maxAddresses = 2;
    rules.overallFreeFailures = 1000;
    LoginGate gate(rules);
    const auto now = LoginGate::Clock::time_point() + std::chrono::hours(1);
    for (const char* address : {"a", "b", "c"}) {
        ASSERT_EQ(gate.Begin(address, now), Ms(0)) << address;
        gate.Finish(address, false, now);
    }
    // The first two back off; the third, beyond what is remembered, only counts overall.
    EXPECT_GT(gate.Begin("a", now), Ms(0));
    EXPECT_GT(gate.Begin("b", now), Ms(0));
    EXPECT_EQ(gate.Begin("c", now), Ms(0));
    EXPECT_EQ(gate.Failures(), 3u);
}

TEST(UploadBudgetTest, OneAddressCannotTakeAnothersShare) {
    UploadBudget budget(100, 40);
    EXPECT_TRUE(budget.Take("a", 40));
    EXPECT_FALSE(budget.Take("a", 1));
    EXPECT_TRUE(budget.Take("b", 40));
    EXPECT_TRUE(budget.Take("c", 20));
    // The whole is spent: even a fresh address waits.
    EXPECT_FALSE(budget.Take("d", 1));
    budget.Give("a", 40);
    EXPECT_TRUE(budget.Take("d", 1));
    EXPECT_EQ(budget.Held(), 61u);
    EXPECT_EQ(budget.HeldBy("a"), 0u);
    EXPECT_EQ(budget.Refusals(), 2u);
}

}  // namespace
}  // namespace tracker
