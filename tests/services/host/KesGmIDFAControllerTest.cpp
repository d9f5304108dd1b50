/*
 * Checks how the tracking permission is requested, from the attempt through the optional custom
 * screen and the system prompt to the caller's callback. The fixture writes status changes, both
 * kinds of announcement and the callback into one list, so their order can be compared. An attempt
 * may end at once, or it may leave a prompt open; in that case the answer and the callback arrive
 * with a later frame. Settings and the fake permission have to be set before the first attempt,
 * which reads them.
 */
#include "services/host/KesGmIDFAController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/services/host/HostFixture.h"

namespace tests {
namespace {

using Strings = std::vector<std::string>;
using AuthStatus = KestrelGM::Models::IDFAAuthorizationStatus;
using platform::ITrackingPermission;

const std::string OnlyIosLine =
    "[DEBUG] [KesGmIDFAController] : Request Authorization is ONLY avaliable in iOS";

class KesGmIDFAControllerTest : public HostFixture {
protected:
    // Subscribing does not yet read the phone's status. Tests can therefore still replace the
    // permission in their body without causing a status event.
    KesGmIDFAControllerTest() {
        Idfa::AuthorizationStatusChanged().Subscribe([this](AuthStatus status) {
            events.push_back("status " + std::to_string(static_cast<int>(status)));
        });
        Idfa::IDFACustomUiAuthorizationInitiated().Subscribe([this](bool atStart, bool initial) {
            events.push_back(std::string("custom ") + Flag(atStart) + Flag(initial));
        });
        // The suffix "late" appears if a prompt was already requested when the event arrives. That
        // works for the first prompt of a permission object, as its request count does not go
        // back.
        Idfa::IDFANativeUiAuthorizationInitiated().Subscribe(
            [this](bool atStart, bool initial, std::int32_t count) {
                // Announced before the prompt opens.
                events.push_back(std::string("native ") + Flag(atStart) + Flag(initial) +
                                 std::to_string(count) +
                                 (permission.RequestCount() == 0 ? "" : " late"));
            });
    }

    static const char* Flag(bool value) { return value ? "T" : "F"; }
    // Writes straight into the list and needs no subscription, so a callback run at the wrong time
    // shows up in any test.
    std::function<void()> Callback() {
        return [this] { events.push_back("callback"); };
    }

    Strings events;
};

TEST_F(KesGmIDFAControllerTest, OffIosAnAttemptOnlyLogsAndRunsTheCallbackOnce) {
    for (auto runtime :
         {platform::RuntimePlatform::Android, platform::RuntimePlatform::LinuxPlayer}) {
        SCOPED_TRACE(static_cast<int>(runtime));
        facts.platform = runtime;
        events.clear();
        log.entries.clear();

        Idfa::TryToInitiateAuthorization(false, true, Callback());
        EXPECT_EQ(events, Strings{"callback"});
        // The attempt has already used up the callback, so running it by hand adds nothing.
        Idfa::ExecuteCallback();
        Frames(3);

        EXPECT_EQ(events, Strings{"callback"});
        EXPECT_TRUE(Logged(OnlyIosLine));
        // Off iOS not even the try count is written.
        EXPECT_TRUE(prefs.Values().empty());
        EXPECT_EQ(permission.RequestCount(), 0);
        EXPECT_EQ(Idfa::IDFAAuthorizationStatus(), AuthStatus::NotNecessary);
    }
}

TEST_F(KesGmIDFAControllerTest, RequestAuthorizationIsPersistedOnceAndOnlyWhenEnabled) {
    struct Case {
        const char* settings;
        bool requested;
    };
    // A missing field counts as enabled; only an explicit false blocks the request.
    const Case cases[] = {
        {"{}", true},
        {R"({"idfaAuthorizationEnabled":true})", true},
        {R"({"idfaAuthorizationEnabled":false})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        Relaunch();
        StartSettingsOffline(c.settings);
        // Taken after the settings are loaded, so that only writes made by the two requests are
        // counted.
        const int writesBefore = prefs.UnsavedChanges();

        // The second request finds the flag already set and must not write again, hence one change
        // and not two.
        Idfa::RequestAuthorization(false, false);
        Idfa::RequestAuthorization(true, true);

        EXPECT_EQ(Idfa::IDFAAuthorizationRequested(), c.requested);
        EXPECT_EQ(prefs.UnsavedChanges() - writesBefore, c.requested ? 1 : 0);
        if (c.requested) {
            EXPECT_EQ(prefs.GetInt("idfaAuthorizationRequested", -1), 1);
        }
    }
}

class KesGmIDFAControllerIosTest : public KesGmIDFAControllerTest {
protected:
    KesGmIDFAControllerIosTest() { facts.platform = platform::RuntimePlatform::IPhonePlayer; }
};

TEST_F(KesGmIDFAControllerIosTest, AnUndecidedPermissionIsAskedAndTheAnswerEndsTheAttempt) {
    permission =
        FakeTrackingPermission(ITrackingPermission::NotDetermined, ITrackingPermission::Authorized);
    Idfa::TryToInitiateAuthorization(true, true, Callback());

    // The attempt was made with true and true, yet the native announcement shows F and F. The 1 is
    // the number of attempts so far.
    EXPECT_EQ(events, Strings{"native FF1"});
    EXPECT_TRUE(permission.IsPromptOpen());
    EXPECT_EQ(Idfa::IDFAAuthorizationStatus(), AuthStatus::NotDetermined);

    // The fake answers with the next frame. The status change comes before the callback, so the
    // callback can already read the new status; 3 is Authorized.
    Frames(1);
    EXPECT_EQ(events, (Strings{"native FF1", "status 3", "callback"}));
    EXPECT_EQ(Idfa::IDFAAuthorizationStatus(), AuthStatus::Authorized);
    EXPECT_TRUE(Idfa::IDFAAuthorizationRequested());

    // Asked once, never again.
    events.clear();
    Idfa::TryToInitiateAuthorization(true, true, Callback());
    EXPECT_EQ(events, Strings{"callback"});
    EXPECT_EQ(permission.RequestCount(), 1);
}

// A game that ends with the prompt open and a new one made in the same process: the new one
// reads the phone's decision anew and never runs the old attempt's callback.
TEST_F(KesGmIDFAControllerIosTest, ANewEngineStartsWithoutTheLastOnesStatusOrCallback) {
    permission =
        FakeTrackingPermission(ITrackingPermission::NotDetermined, ITrackingPermission::Authorized);
    // No frame follows, so the prompt stays open and the callback is still pending when the engine
    // is replaced.
    Idfa::TryToInitiateAuthorization(true, true, Callback());
    ASSERT_TRUE(permission.IsPromptOpen());

    Relaunch();
    permission = FakeTrackingPermission(ITrackingPermission::Denied);
    events.clear();
    EXPECT_EQ(Idfa::IDFAAuthorizationStatus(), AuthStatus::Denied);
    // Tries to run a leftover callback by hand. Had the old one survived the relaunch, the list
    // would now hold "callback".
    Idfa::ExecuteCallback();
    Frames(1);
    EXPECT_TRUE(events.empty());
}

TEST_F(KesGmIDFAControllerIosTest, ADecidedPermissionIsReportedWithoutAPrompt) {
    permission = FakeTrackingPermission(ITrackingPermission::Denied);
    Idfa::TryToInitiateAuthorization(true, true, Callback());
    // Read when the class was first used, so there is no change to announce.
    EXPECT_EQ(events, Strings{"callback"});
    EXPECT_EQ(Idfa::IDFAAuthorizationStatus(), AuthStatus::Denied);
    EXPECT_EQ(permission.RequestCount(), 0);
    // This flag records that a prompt was requested, not that the user has decided.
    EXPECT_FALSE(Idfa::IDFAAuthorizationRequested());
}

TEST_F(KesGmIDFAControllerIosTest, WithTheCustomScreenTheGameAsksAfterShowingItsOwn) {
    StartSettingsOffline(R"({"idfaAuthorizationWithCustomUi":true})");
    Idfa::TryToInitiateAuthorization(true, true, Callback());
    // The callback is held back while the game shows its own screen; it runs only after the system
    // prompt is answered. Here the flags of the attempt are passed on, as TT.
    EXPECT_EQ(events, Strings{"custom TT"});
    EXPECT_TRUE(Idfa::IDFAAuthorizationInGameInitialShown());
    EXPECT_EQ(permission.RequestCount(), 0);

    // The user agreed on the game's screen.
    Idfa::RequestAuthorization(true, true);
    EXPECT_EQ(events, (Strings{"custom TT", "native TT1"}));
    Frames(1);
    EXPECT_EQ(events, (Strings{"custom TT", "native TT1", "status 3", "callback"}));
}

TEST_F(KesGmIDFAControllerIosTest,
       TheInitialThresholdLetsAttemptsPassUnlessTheIntervalIsOverridden) {
    // With a threshold of 2, attempts 1 and 2 are counted but run the callback at once without a
    // prompt. The third one asks.
    StartSettingsOffline(R"({"idfaAuthorizationInitialThreshold":2})");
    for (int attempt = 1; attempt <= 2; ++attempt) {
        Idfa::TryToInitiateAuthorization(false, false, Callback());
        EXPECT_EQ(permission.RequestCount(), 0) << attempt;
    }
    EXPECT_EQ(prefs.GetInt("idfaAuthorizationTotalTryCount"), 2);
    EXPECT_EQ(events, (Strings{"callback", "callback"}));

    Idfa::TryToInitiateAuthorization(false, false, Callback());
    EXPECT_EQ(permission.RequestCount(), 1);
    // Passed attempts count too, hence the 3. No frame has run since, so the announcement is still
    // the last entry.
    EXPECT_EQ(events.back(), "native FF3");
}

}  // namespace
}  // namespace tests
