/*
 * Checks how KesGmGameSettings is read from JSON and how CopyFrom merges the result into an
 * existing record. The tests take HostRecord as the state before an answer, parse a text with
 * FromJson, copy it over and compare. Texts and the minimum version keep their old value when the
 * answer has none, whereas the switches that an answer carries are taken as they come, so an
 * absent one turns off.
 */
#include "services/core/KesGmGameSettings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tests {
namespace {

using KestrelGM::KesGmGameSettings;

// The record the host builds: a store id, the editor's persistent-progress switch on, and a
// minimum version taken from an earlier answer.
KesGmGameSettings HostRecord() {
    // The copy below would turn the subscription and marketing switches off again if its JSON did
    // not repeat them; the constructor's values alone do not survive it.
    KesGmGameSettings record("host-id", true, true, true);
    record.CopyFrom(*KesGmGameSettings::FromJson(
        R"({"appStoreId":"host-id","minClientVersion":1.5,"subscriptionEnabled":true,)"
        R"("legacyMarketingEnabled":true,"adjustGiftEvent":"gift"})"));
    return record;
}

TEST(KesGmGameSettingsTest, EmptyObjectKeepsStoreIdAndMinimumAndTurnsEverySwitchOff) {
    KesGmGameSettings record = HostRecord();
    record.CopyFrom(*KesGmGameSettings::FromJson("{}"));

    EXPECT_EQ(record.AppStoreId(), "host-id");
    EXPECT_FLOAT_EQ(record.MinClientVersion(), 1.5f);
    EXPECT_EQ(record.AdjustGiftEventToken(), "gift");
    EXPECT_FALSE(record.TrackProgress());
    EXPECT_FALSE(record.PushEnabled());
    EXPECT_FALSE(record.LiveTuneEnabled());
    EXPECT_FALSE(record.SubscriptionEnabled());
    EXPECT_FALSE(record.LeaderboardEnabled());
    EXPECT_FALSE(record.LegacyMarketingEnabled());
    // CopyFrom leaves this switch out, so the host's choice stays whatever the answer holds.
    EXPECT_TRUE(record.PersistentProgressEnabled);
}

TEST(KesGmGameSettingsTest, SentValuesReplaceAndAZeroMinimumDoesNot) {
    struct Case {
        const char* json;
        std::optional<std::string> storeId;
        float minimum;
    };
    // A null or a number where a text belongs counts as absent, while an empty text was sent and
    // replaces the id. For the minimum, 0 counts as not sent, and other numbers replace it, even
    // -1.
    const Case cases[] = {
        {R"({"appStoreId":""})", "", 1.5f},
        {R"({"appStoreId":"12345"})", "12345", 1.5f},
        {R"({"appStoreId":null})", "host-id", 1.5f},
        {R"({"appStoreId":7})", "host-id", 1.5f},
        {R"({"minClientVersion":0})", "host-id", 1.5f},
        {R"({"minClientVersion":2.25})", "host-id", 2.25f},
        {R"({"minClientVersion":-1})", "host-id", -1.0f},
    };
    for (const Case& c : cases) {
        // Each case starts from a new record, so no case sees what the one before it copied.
        KesGmGameSettings record = HostRecord();
        record.CopyFrom(*KesGmGameSettings::FromJson(c.json));
        EXPECT_EQ(record.AppStoreId(), c.storeId) << c.json;
        EXPECT_FLOAT_EQ(record.MinClientVersion(), c.minimum) << c.json;
    }
}

TEST(KesGmGameSettingsTest, EveryFieldIsReadByItsKeyAndPersistentProgressNever) {
    // Every text has its own letter, so two keys read into each other's fields would show. The
    // persistent-progress switch is sent in two spellings, and neither may be read.
    const auto received = KesGmGameSettings::FromJson(
        R"({"adjustFirstOpenEvent":"a","adjustFirstLevelCompletedEvent":"b",)"
        R"("adjustInterstitialAttemptEvent":"c","adjustInterstitialShowEvent":"d",)"
        R"("adjustRewardedShowEvent":"e","adjustPaymentInitEvent":"f","adjustGiftEvent":"g",)"
        R"("minClientVersion":3,"appStoreId":"h","trackProgress":true,"pushEnabled":true,)"
        R"("liveTuneEnabled":true,"subscriptionEnabled":true,"leaderboardEnabled":true,)"
        R"("legacyMarketingEnabled":true,"PersistentProgressEnabled":true,)"
        R"("persistentProgressEnabled":true})");
    ASSERT_TRUE(received.has_value());
    EXPECT_FALSE(received->PersistentProgressEnabled);

    // All switches start off and the id is "x", so what is found afterwards can only come from the
    // copy.
    KesGmGameSettings record("x", false, false, false);
    record.CopyFrom(*received);
    EXPECT_EQ(record.AdjustFirstOpenEventToken(), "a");
    EXPECT_EQ(record.AdjustFirstLevelCompletedEvent(), "b");
    EXPECT_EQ(record.AdjustInterstitialAttemptEvent(), "c");
    EXPECT_EQ(record.AdjustInterstitialShowEvent(), "d");
    EXPECT_EQ(record.AdjustRewardedShowEvent(), "e");
    EXPECT_EQ(record.AdjustPaymentInitEventToken(), "f");
    EXPECT_EQ(record.AdjustGiftEventToken(), "g");
    EXPECT_FLOAT_EQ(record.MinClientVersion(), 3.0f);
    EXPECT_EQ(record.AppStoreId(), "h");
    EXPECT_TRUE(record.TrackProgress() && record.PushEnabled() && record.LiveTuneEnabled() &&
                record.SubscriptionEnabled() && record.LeaderboardEnabled() &&
                record.LegacyMarketingEnabled());
    EXPECT_FALSE(record.PersistentProgressEnabled);
}

TEST(KesGmGameSettingsTest, ConstructorsAndUnreadableText) {
    const KesGmGameSettings empty;
    // In a record built without arguments the texts are absent, not empty.
    EXPECT_FALSE(empty.AppStoreId().has_value());
    EXPECT_FALSE(empty.AdjustFirstOpenEventToken().has_value());
    EXPECT_EQ(empty.MinClientVersion(), 0.0f);

    // The false in the middle shows which argument is which: the order is store id, legacy
    // marketing, subscription, persistent progress.
    const KesGmGameSettings host("id", true, false, true);
    EXPECT_EQ(host.AppStoreId(), "id");
    EXPECT_TRUE(host.LegacyMarketingEnabled());
    EXPECT_FALSE(host.SubscriptionEnabled());
    EXPECT_TRUE(host.PersistentProgressEnabled);

    std::string error;
    EXPECT_FALSE(KesGmGameSettings::FromJson("not json", &error).has_value());
    EXPECT_FALSE(error.empty());
    // Valid JSON that is not an object is refused too, and the error argument may be left out.
    EXPECT_FALSE(KesGmGameSettings::FromJson("[1]").has_value());
}

}  // namespace
}  // namespace tests
