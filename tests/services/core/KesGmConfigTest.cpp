/*
 * Checks what KesGmConfig stores on a first launch, what it reads back on later ones, and how it
 * derives the user's age, the platform id, the client version and the flags. The tests build a
 * configuration, change the fixture's facts, clock or stored values, and then read the getters or
 * the raw store. Building one already has effects: it stores the identity and asks for the
 * advertising id.
 */
#include "services/core/KesGmConfig.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <string>
#include <variant>

#include "services/core/KesGm.h"
#include "tests/services/core/ServicesFixture.h"

namespace tests {
namespace {

using KestrelGM::KesGmConfig;

class KesGmConfigTest : public ServicesFixture {
protected:
    // Shows a stored value together with its type, so that the number 0 ("int 0") and the text "0"
    // cannot be mistaken for each other.
    std::string Stored(const char* key) const {
        const auto it = prefs.Values().find(key);
        if (it == prefs.Values().end())
            return "<absent>";
        if (const auto* text = std::get_if<std::string>(&it->second))
            return *text;
        if (const auto* number = std::get_if<int>(&it->second))
            return "int " + std::to_string(*number);
        return "float";
    }
};

TEST_F(KesGmConfigTest, FirstLaunchStoresTheIdentityAndTheLaunchDate) {
    const KesGmConfig config(42, SecretKey);

    EXPECT_TRUE(config.IsFirstSession());
    EXPECT_EQ(config.DeviceId(), "device-1");
    EXPECT_EQ(Stored("gmDeviceId"), "device-1");
    // The store already says 0 while this object still reports a first session, so the object must
    // remember its answer and not read it again.
    EXPECT_EQ(Stored("gmIsFirstTime"), "int 0");
    EXPECT_EQ(Stored("gmInitialLaunchTime"), "10 March 2026");
    EXPECT_EQ(config.UserAge(), 0);
    EXPECT_EQ(config.Language(), "English");
    EXPECT_EQ(config.DeviceModel(), "Test Model");
    EXPECT_EQ(config.DeviceOs(), "Linux 6.1");
    EXPECT_EQ(config.GameId(), 42);
    EXPECT_EQ(config.AbTestId, 0);
    EXPECT_EQ(config.AbTestGroup, 0);
    EXPECT_EQ(config.Environment(), 3);
    // Nothing else is written, and the secret key never goes into the store.
    EXPECT_EQ(prefs.Values().size(), 3u);
}

TEST_F(KesGmConfigTest, SecondLaunchKeepsTheStoredIdentityAndCountsDaysInUtc) {
    { const KesGmConfig first(42, SecretKey); }
    facts.deviceId = "device-2";
    // 23:59 on the launch date, then the first minute of the next day.
    now = *DateTime::Create(2026, 3, 10, 23, 59, 0, 0, KestrelUtils::DateTimeKind::Utc);

    const KesGmConfig second(42, SecretKey);
    EXPECT_FALSE(second.IsFirstSession());
    EXPECT_EQ(second.DeviceId(), "device-1");
    // The age counts calendar days from the stored date, which has no time of day: 23:59 on 10
    // March is still day 0, and sixty seconds later it is day 1.
    EXPECT_EQ(second.UserAge(), 0);
    now = *now.AddSeconds(60);
    EXPECT_EQ(second.UserAge(), 1);
    now = *now.AddSeconds(40 * 86400.0);
    // One day so far plus forty more.
    EXPECT_EQ(second.UserAge(), 41);
    EXPECT_EQ(Stored("gmInitialLaunchTime"), "10 March 2026");
}

TEST_F(KesGmConfigTest, UnreadableLaunchDateReadsAsNow) {
    // Makes the constructor take this for a later launch, so that it leaves the planted date in
    // place.
    prefs.SetInt("gmIsFirstTime", 0);
    // The last text fails because 1 March 2026 is a Sunday: a weekday that contradicts the date
    // makes the whole text unreadable.
    for (const char* text : {"", "yesterday", "31 Smarch 2026", "Monday, 01 March 2026"}) {
        prefs.SetString("gmInitialLaunchTime", text);
        const KesGmConfig config(42, SecretKey);
        EXPECT_EQ(config.UserAge(), 0) << text;
    }
    // Whatever form an invariant parse reads: the stored one, the sortable and the full date.
    for (const char* text : {"1 March 2026", "2026-03-01", "Sunday, 01 March 2026"}) {
        prefs.SetString("gmInitialLaunchTime", text);
        // From 1 March to the fixture's 10 March.
        EXPECT_EQ(KesGmConfig(42, SecretKey).UserAge(), 9) << text;
    }
}

TEST_F(KesGmConfigTest, AdvertisingIdAnswers) {
    KesGmConfig config(42, SecretKey);
    int raised = 0;
    // The event belongs to the class, so this one subscription also hears the answer given to the
    // second configuration below.
    KesGmConfig::AdvertisingIdReceived().Subscribe([&] { ++raised; });
    ASSERT_EQ(advertising.Requests(), 1u);
    EXPECT_FALSE(config.IsAdvertisingIdReceived);

    advertising.Answer("ad-1234", false);
    EXPECT_TRUE(config.IsAdvertisingIdReceived);
    EXPECT_EQ(config.AdvertisingId(), "ad-1234");
    EXPECT_EQ(raised, 1);
    EXPECT_TRUE(log.Contains(platform::LogChannel::Warning,
                             "Advertising Id Received. Id: ad-1234, TrackingEnabled: False"));

    // The all-zero id clears what was stored and announces nothing.
    KesGmConfig again(42, SecretKey);
    // The first request was used up by the first answer, so only the second configuration is still
    // waiting here.
    advertising.Answer(KesGmConfig::ZeroAdvertisingId, true);
    EXPECT_TRUE(again.IsAdvertisingIdReceived);
    EXPECT_FALSE(again.AdvertisingId().has_value());
    EXPECT_FALSE(prefs.HasKey("gmAdvertisingId"));
    EXPECT_EQ(raised, 1);
}

TEST_F(KesGmConfigTest, AnswerAfterTheConfigurationIsGoneIsDropped) {
    { const KesGmConfig config(42, SecretKey); }
    // The fake still holds the callback of the destroyed configuration, which must notice that its
    // owner is gone and write nothing.
    advertising.Answer("ad-1");
    EXPECT_FALSE(prefs.HasKey("gmAdvertisingId"));
}

TEST_F(KesGmConfigTest, PlatformIdFollowsTheRuntimeAndTheSimulatedPlatform) {
    const KesGmConfig config(42, SecretKey);
    EXPECT_EQ(config.PlatformId(), 0);
    // A simulated platform other than 0 wins over the runtime; 0 hands the choice back to it.
    KesGm::SimulatePlatform = 2;
    EXPECT_EQ(config.PlatformId(), 2);
    KesGm::SimulatePlatform = 0;
    facts.platform = platform::RuntimePlatform::IPhonePlayer;
    EXPECT_EQ(config.PlatformId(), 1);
    facts.platform = platform::RuntimePlatform::Android;
    EXPECT_EQ(config.PlatformId(), 2);
    facts.platform = platform::RuntimePlatform::WindowsEditor;
    EXPECT_EQ(config.PlatformId(), 0);
}

// Makes C++ streams write and read a comma as the decimal point, so a parse that followed the
// global locale would misread "2.5".
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

TEST_F(KesGmConfigTest, ClientVersionIsReadInvariantly) {
    const KesGmConfig config(42, SecretKey);
    // The locale takes ownership of the facet, so nothing here deletes it.
    const std::locale previous =
        std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    // setlocale returns null for a locale the machine lacks. The first one found is used; with
    // none, only the C++ locale differs.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
        if (std::setlocale(LC_ALL, name) != nullptr)
            break;
    }
    facts.version = "2.5";
    const float twoAndAHalf = config.ClientVersion();
    facts.version = "1.2.3";
    const float threeParts = config.ClientVersion();
    // The values were taken under the foreign locales; both are put back before the checks, so
    // that a failing check cannot leave them to later tests.
    std::locale::global(previous);
    std::setlocale(LC_ALL, "C");

    EXPECT_EQ(twoAndAHalf, 2.5f);
    // The whole text has to be a number: "1.2.3" gives 0, not 1.2.
    EXPECT_EQ(threeParts, 0.0f);
}

TEST_F(KesGmConfigTest, PersistedFlagsAreReadAsTrueOnlyForOne) {
    KesGmConfig config(42, SecretKey);
    EXPECT_FALSE(config.IsPushTokenSent());
    config.SetIsPushTokenSent(true);
    EXPECT_EQ(Stored("gmIsPushTokenSent"), "int 1");
    EXPECT_TRUE(config.IsPushTokenSent());
    // Any stored number but 1 reads as false.
    prefs.SetInt("gmIsAttributionUpdated", 2);
    EXPECT_FALSE(config.IsAttributionUpdated());
    EXPECT_FALSE(config.PushToken().has_value());
    // An empty token is a stored value and differs from having none.
    config.SetPushToken(std::string());
    EXPECT_EQ(config.PushToken(), "");

    config.SetLastActiveAt(*DateTime::Create(2026, 12, 5, 14, 3, 9));
    EXPECT_EQ(Stored("gmLastActiveAt"), "05 December 2026");
    // The time of day is lost in the store: 14:03:09 comes back as midnight.
    EXPECT_EQ(config.LastActiveAt(), *DateTime::Create(2026, 12, 5));
    EXPECT_EQ(KesGmConfig::GetNonEmptyRefSource(), "NotIntegrated");
}

TEST_F(KesGmConfigTest, NoStoreInstalledGivesDefaultsWithoutCrashing) {
    platform::Platform::Current().preferences = nullptr;
    platform::Platform::Current().appFacts = nullptr;
    KesGmConfig config(7, SecretKey);
    EXPECT_TRUE(config.IsFirstSession());
    EXPECT_EQ(config.UserAge(), 0);
    EXPECT_EQ(config.ClientVersion(), 0.0f);
    config.SetIsAdvertisingIdUpdated(true);
    // Without a store the setter has nowhere to keep the flag, so it still reads as false.
    EXPECT_FALSE(config.IsAdvertisingIdUpdated());
}

}  // namespace
}  // namespace tests
