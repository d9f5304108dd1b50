/*
 * Checks that the advertising id and social services answer through callbacks run by Pump, not
 * from inside the request itself. Each test makes its own service, registers callbacks that record
 * into locals, and pumps by hand, so it can check the state before and after each step.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/linux/LinuxAdvertisingId.h"
#include "engine/linux/LocalSocialSdk.h"

namespace {

// The defaulted comparison lets a whole list of answers be checked in one expectation.
struct Answer {
    std::string id;
    bool trackingEnabled;
    std::string error;
    bool operator==(const Answer&) const = default;
};

TEST(AdvertisingIdTest, AnswersTheZeroIdOnTheNextPumpOnly) {
    engine::LinuxAdvertisingId advertisingId;
    std::vector<Answer> answers;
    const auto record = [&](std::string id, bool tracking, std::string error) {
        answers.push_back({id, tracking, error});
    };
    advertisingId.RequestAdvertisingId(record);
    advertisingId.RequestAdvertisingId(record);
    EXPECT_TRUE(answers.empty());

    advertisingId.Pump();
    const Answer zero{"00000000-0000-0000-0000-000000000000", false, ""};
    EXPECT_EQ(answers, (std::vector<Answer>{zero, zero}));

    // A second pump adds nothing, so each request is answered once.
    advertisingId.Pump();
    EXPECT_EQ(answers.size(), 2u);
}

TEST(AdvertisingIdTest, RequestFromInsideTheCallbackWaitsForTheNextPump) {
    engine::LinuxAdvertisingId advertisingId;
    int answers = 0;
    // A named std::function rather than auto, because the lambda has to pass itself on again.
    std::function<void(std::string, bool, std::string)> askAgain = [&](std::string, bool,
                                                                       std::string) {
        // Only the first answer asks again, so the count goes 1, then 2. If the new request were
        // served in the same pump, it would already be 2 at the first check.
        if (++answers == 1)
            advertisingId.RequestAdvertisingId(askAgain);
    };
    advertisingId.RequestAdvertisingId(askAgain);
    advertisingId.Pump();
    EXPECT_EQ(answers, 1);
    advertisingId.Pump();
    EXPECT_EQ(answers, 2);
}

TEST(SocialSdkTest, InitializesOnTheNextPumpAndNeverHidesTheGame) {
    engine::LocalSocialSdk sdk;
    int completions = 0;
    bool initializedInCompletion = false;
    int hides = 0;
    sdk.Init(
        [&] {
            ++completions;
            // Read inside the callback to show that the SDK already counts as initialized when
            // completion is reported.
            initializedInCompletion = sdk.IsInitialized();
        },
        [&](bool) { ++hides; });
    EXPECT_FALSE(sdk.IsInitialized());
    EXPECT_EQ(completions, 0);

    sdk.Pump();
    EXPECT_TRUE(sdk.IsInitialized());
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(initializedInCompletion);

    sdk.Pump();
    EXPECT_EQ(completions, 1);
    // The second callback stays unused through both pumps.
    EXPECT_EQ(hides, 0);
}

TEST(SocialSdkTest, PumpWithoutInitDoesNotInitialize) {
    engine::LocalSocialSdk sdk;
    sdk.Pump();
    EXPECT_FALSE(sdk.IsInitialized());
}

}  // namespace
