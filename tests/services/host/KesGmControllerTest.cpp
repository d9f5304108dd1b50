#include "services/host/KesGmController.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "platform/IHttpClient.h"
#include "platform/ITrackingPermission.h"
#include "services/core/KesGmGameSettings.h"
#include "tests/services/host/HostFixture.h"

namespace tests {
namespace {

using Strings = std::vector<std::string>;

// Lets a test hand the host a quality decision, as the live tuner does.
class QualityProbe : public KestrelGames::KesGmController {
public:
    // Calls the inherited handler directly, so a test can pick the level without a tuner having to
    // measure first.
    void Apply(int qualitySetting) { OnQualitySettingsApplied(qualitySetting); }
};

class KesGmControllerTest : public HostFixture {
protected:
    // Subscribes before the test body loads a host, so events raised while the host starts are in
    // the list as well.
    KesGmControllerTest() { Record(); }

    // The order matters. Subscribing before the base relaunch would lose the new subscriptions,
    // and clearing after it also discards whatever the old host announced on its way out.
    void Relaunch() {
        HostFixture::Relaunch();
        events.clear();
        Record();
    }

    // Notes the host's static events; a relaunch drops the subscriptions.
    void Record() {
        // Each event becomes one string, so a single comparison of the list checks kind,
        // arguments, number and order together.
        Host::PauseStateChanged().Subscribe(
            [this](bool paused) { events.push_back(paused ? "paused" : "resumed"); });
        Host::FocusStateChanged().Subscribe(
            [this](bool focused) { events.push_back(focused ? "focused" : "blurred"); });
        Host::ApplicationQuit().Subscribe([this] { events.push_back("quit"); });
        Host::UpdateRequired().Subscribe([this] { events.push_back("update required"); });
        Host::ResolutionChanged().Subscribe([this](std::int32_t width, std::int32_t height) {
            events.push_back("resolution " + std::to_string(width) + "x" + std::to_string(height));
        });
    }

    Strings events;
};

TEST_F(KesGmControllerTest, PauseAndFocusInTheFirstFrameAreLoggedButNotAnnounced) {
    LoadHost();
    // Both events wait in the engine until Frames(1) and so reach the host within its first frame.
    engine->PostApplicationEvent(engine::ApplicationEvent::Pause);
    engine->PostApplicationEvent(engine::ApplicationEvent::Blur);
    Frames(1);

    EXPECT_TRUE(events.empty());
    // An announced pause stores this key, so its absence shows that the first frame skips the
    // saving along with the event.
    EXPECT_FALSE(prefs.HasKey("gmLastActiveAt"));
    EXPECT_TRUE(Logged("[DEBUG] [KesGmController] : OnApplicationPause: True"));
    EXPECT_TRUE(Logged("[DEBUG] [KesGmController] : On first frame. Will not fire Pause event."));
    EXPECT_TRUE(Logged("[DEBUG] [KesGmController] : OnApplicationFocus: False"));
    EXPECT_TRUE(Logged("[DEBUG] [KesGmController] : On first frame. Will not fire Focus event."));
    EXPECT_TRUE(Logged("[DEBUG] [KesGmController] : First frame finished!"));

    // The same event one frame later gets through: it is announced and the date is stored.
    engine->PostApplicationEvent(engine::ApplicationEvent::Pause);
    Frames(1);
    EXPECT_EQ(events, Strings{"paused"});
    EXPECT_EQ(prefs.GetString("gmLastActiveAt"), "10 March 2026");

    // Resuming and the focus are announced but store nothing.
    prefs.DeleteKey("gmLastActiveAt");
    // Both are delivered in one frame and must be announced in the order posted. The key was
    // deleted just above, so it would reappear if either of them stored the date.
    engine->PostApplicationEvent(engine::ApplicationEvent::Resume);
    engine->PostApplicationEvent(engine::ApplicationEvent::Focus);
    Frames(1);
    EXPECT_EQ(events, (Strings{"paused", "resumed", "focused"}));
    EXPECT_FALSE(prefs.HasKey("gmLastActiveAt"));
}

TEST_F(KesGmControllerTest, QuitIsAnnouncedAndStoresTheLastActiveTimeOnceThereIsAConfiguration) {
    // Delivered before the before-first-frame hook: the facade has no configuration yet.
    LoadHost();
    // Unlike pause and focus, a quit within the first frame is announced. Only the storing is left
    // out.
    engine->PostApplicationEvent(engine::ApplicationEvent::Quit);
    Frames(1);
    EXPECT_EQ(events, Strings{"quit"});
    EXPECT_FALSE(prefs.HasKey("gmLastActiveAt"));

    // A second date shows that the clock is read at the quit. Day 5 also fixes the padded form
    // "05", and at 23:00 UTC a shift to a zone further east would already read 6 December.
    now =
        *KestrelUtils::DateTime::Create(2026, 12, 5, 23, 0, 0, 0, KestrelUtils::DateTimeKind::Utc);
    engine->PostApplicationEvent(engine::ApplicationEvent::Quit);
    Frames(1);
    EXPECT_EQ(events, (Strings{"quit", "quit"}));
    EXPECT_EQ(prefs.GetString("gmLastActiveAt"), "05 December 2026");
}

// Levels 1 to 10 map evenly onto multipliers 0.5 to 1. Level 5 gives 0.5 + 4 * 0.5 / 9 =
// 0.7222222, so 1080 x 2340 becomes 780 x 1690.
TEST_F(KesGmControllerTest, AQualityLevelScalesTheInitialResolution) {
    struct Case {
        int level;
        FakeDisplay::Resolution expected;
        Strings events;
        const char* multiplier;
    };
    const Case cases[] = {
        {10, {1080, 2340, true}, {}, "1"},
        {1, {540, 1170, true}, {"resolution 540x1170"}, "0.5"},
        {5, {780, 1690, true}, {"resolution 780x1690"}, "0.7222222"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        Relaunch();
        // Log lines carry the name of the concrete class, which is why the texts below say
        // QualityProbe and not KesGmController.
        auto& host = LoadHost<QualityProbe>();

        host.Apply(c.level);

        // Level 10 asks the display for the size it already has. The request is still made; only
        // the event and the "changed" line are held back.
        EXPECT_EQ(display.requests, std::vector<FakeDisplay::Resolution>{c.expected});
        EXPECT_EQ(events, c.events);
        EXPECT_TRUE(Logged("[DEBUG] [QualityProbe] [ApplyQualitySettings]: QualitySetting: " +
                           std::to_string(c.level) + "Multiplier: " + c.multiplier));
        EXPECT_TRUE(Logged(
            "[DEBUG] [QualityProbe] : Resolution is set. W: " + std::to_string(c.expected.width) +
            ", H: " + std::to_string(c.expected.height)));
        EXPECT_EQ(Logged("[DEBUG] [QualityProbe] : Resolution is changed!"), !c.events.empty());
    }
}

// Scaling from the current size would leave level 10 at 540 x 1170 after level 1. The expected
// 1080 x 2340 shows that the multiplier is applied to the remembered size.
TEST_F(KesGmControllerTest, LaterQualityLevelsScaleFromTheSizeTakenWhenTheClientInitialized) {
    auto& host = LoadHost<QualityProbe>();
    SucceedHandshake();
    host.Apply(1);
    host.Apply(10);
    EXPECT_EQ(display.requests,
              (std::vector<FakeDisplay::Resolution>{{540, 1170, true}, {1080, 2340, true}}));
    // The return to the full size is requested from the display but raises no event.
    EXPECT_EQ(events, Strings{"resolution 540x1170"});
}

TEST_F(KesGmControllerTest, AHigherMinimumClientVersionRaisesUpdateRequiredOnce) {
    struct Case {
        const char* minClientVersion;
        Strings events;
    };
    // The client is version 1.4. An equal minimum is satisfied, so only the higher 1.5 raises the
    // event.
    const Case cases[] = {
        {"1.5", {"update required"}},
        {"1.4", {}},
        {"1.3", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minClientVersion);
        Relaunch();
        LoadHost();

        // The version is joined in without quotes, so the answer carries a JSON number such as
        // 1.5, not a string.
        SucceedHandshake(std::string(R"({"minClientVersion":)") + c.minClientVersion + "}");
        // Several frames leave room for a repeated announcement, which the exact comparison of the
        // list would catch.
        Frames(8);

        EXPECT_EQ(events, c.events);
        EXPECT_TRUE(Logged("[DEBUG] [KesGmController] : ClientVersion: 1.4"));
        EXPECT_TRUE(Logged(std::string("[DEBUG] [KesGmController] : MinClientVersion: ") +
                           c.minClientVersion));
        EXPECT_EQ(Logged("[KesGmController] : Min Client Version requirement does NOT satisfied!"),
                  !c.events.empty());
    }
}

// Ready from the saved settings, the host cannot know the minimum version yet; the first
// handshake that succeeds later tells it, once.
TEST_F(KesGmControllerTest, AStartWithoutAHandshakeChecksTheVersionAfterTheFirstSuccess) {
    // Two ways to end up with the saved settings: no connection at all, or a reachable network
    // whose first request is answered with 503.
    enum class Start { Offline, FailedFirstAttempt };
    for (const Start start : {Start::Offline, Start::FailedFirstAttempt}) {
        SCOPED_TRACE(start == Start::Offline ? "offline" : "failed first attempt");
        Relaunch();
        // Counts the calls already recorded, so that the index used below points at this pass's
        // own post.
        const std::size_t before = http.Calls().size();
        reachability.value = start == Start::Offline
                                 ? platform::INetworkReachability::NotReachable
                                 : platform::INetworkReachability::ReachableViaLocalAreaNetwork;
        LoadHost();
        if (start == Start::FailedFirstAttempt) {
            ASSERT_TRUE(WaitForPosts(before + 1));
            http.Respond(before, 503, "busy");
        }
        Frames(6);
        // The host reports ready although the facade is not. Code that waits for the host
        // therefore cannot assume a completed handshake.
        EXPECT_TRUE(Host::IsInitialized());
        EXPECT_FALSE(KesGm::IsInitialized());
        EXPECT_TRUE(Logged("[KesGmController] : Kestrel GM is not initialized yet!"));
        EXPECT_TRUE(events.empty());

        // Brings the connection back for the offline case; after the failed attempt it changes
        // nothing.
        reachability.value = platform::INetworkReachability::ReachableViaLocalAreaNetwork;
        SucceedHandshake(R"({"minClientVersion":1.5})");
        Frames(8);
        EXPECT_EQ(events, Strings{"update required"});
        EXPECT_TRUE(
            Logged("[KesGmController] : Min Client Version requirement does NOT satisfied!"));
    }
}

// A later session on a phone whose user has not decided: the start asks, and the grant sends
// the advertiser id, once.
TEST_F(KesGmControllerTest, OnAPhoneAGrantAtStartSendsTheAdvertiserIdOnce) {
    // Platform, permission and preferences must be in place before LoadHost, because the start
    // already acts on them.
    facts.platform = platform::RuntimePlatform::IPhonePlayer;
    permission = FakeTrackingPermission(platform::ITrackingPermission::NotDetermined,
                                        platform::ITrackingPermission::Authorized);
    // Zero marks a session after the first one.
    prefs.SetInt("gmIsFirstTime", 0);
    prefs.SetString("gmAdvertisingId", "1111-2222");
    LoadHost();
    SucceedHandshake();
    Frames(8);
    EXPECT_EQ(permission.RequestCount(), 1);
    EXPECT_EQ(Idfa::IDFAAuthorizationStatus(),
              KestrelGM::Models::IDFAAuthorizationStatus::Authorized);

    // Searches again on each call because the list of requests grows, and returns positions
    // because Respond needs an index.
    const auto advertiserPosts = [this] {
        std::vector<std::size_t> indexes;
        for (std::size_t i = 0; i < http.Calls().size(); ++i) {
            if (http.Calls()[i].url.ends_with("/updatePlayerAdvertiserId"))
                indexes.push_back(i);
        }
        return indexes;
    };
    ASSERT_EQ(advertiserPosts().size(), 1u);
    EXPECT_EQ(http.Calls()[advertiserPosts()[0]].Field("advertiserId"), "1111-2222");
    http.Respond(advertiserPosts()[0], 200, "{}");
    Frames(8);
    // The first post has been answered and more frames have run, so a second one would have shown
    // up by now.
    EXPECT_EQ(advertiserPosts().size(), 1u);
}

TEST_F(KesGmControllerTest, TheRemoteSwitchDecidesWhetherTrackingPermissionIsAskedAtStart) {
    struct Case {
        std::optional<std::string> settings;
        bool asked;
    };
    // Only an explicit false turns the question off. A missing field and missing settings both
    // leave it on.
    const Case cases[] = {
        {R"({"idfaAuthenticationOnInitialize":false})", false},
        {R"({"idfaAuthenticationOnInitialize":true})", true},
        {"{}", true},
        {std::nullopt, true},
    };
    // The fixture's platform is not a phone, so an attempt ends in this log line. It serves here
    // as the trace that the host asked.
    const std::string askedLine =
        "[DEBUG] [KesGmIDFAController] : Request Authorization is ONLY avaliable in iOS";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings.value_or("no settings"));
        Relaunch();
        auto& host = LoadHost();

        SucceedHandshake("{}", c.settings);
        Frames(4);

        EXPECT_TRUE(Host::IsInitialized());
        EXPECT_EQ(static_cast<bool>(host.IdfaAuthenticationOnInitialize()), c.asked);
        EXPECT_EQ(Logged(askedLine), c.asked);
    }
}

TEST_F(KesGmControllerTest, TheCertificateCheckAcceptsOnlyAFlawlessValidation) {
    LoadHost();
    const platform::CertificateCheck& check = http.CertificateCheck();
    ASSERT_TRUE(check);

    struct Case {
        const char* name;
        platform::CertificateValidation validation;
        bool accepted;
    };
    // The three flags stand for a broken chain, a wrong name and an absent certificate. Each one
    // alone is enough to refuse, and so are all of them together.
    const Case cases[] = {
        {"no error", {"127.0.0.1", "CN=tracker", 2}, true},
        {"chain", {"127.0.0.1", "CN=tracker", 1, true, false, false, "self signed"}, false},
        {"name", {"127.0.0.1", "CN=other", 2, false, true, false, "mismatch"}, false},
        {"none sent", {"127.0.0.1", "", 0, false, false, true, "no certificate"}, false},
        {"all", {"127.0.0.1", "", 0, true, true, true, "all"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check(c.validation), c.accepted);
    }
}

TEST_F(KesGmControllerTest, TheSecretKeyIsSentButNeverLogged) {
    LoadHost();
    // Events before and after the handshake make the host log in both states, so the search below
    // covers more than the start.
    engine->PostApplicationEvent(engine::ApplicationEvent::Pause);
    SucceedHandshake();
    engine->PostApplicationEvent(engine::ApplicationEvent::Pause);
    engine->PostApplicationEvent(engine::ApplicationEvent::Quit);
    Frames(4);

    ASSERT_FALSE(http.Calls().empty());
    // Shows that the key was really in use during the run; otherwise its absence from the log
    // would prove nothing.
    EXPECT_EQ(http.Calls()[0].Field("secretKey"), std::optional<std::string>(SecretKey));
    EXPECT_EQ(http.Calls()[0].Field("gameId"), std::optional<std::string>("42"));
    // Guards against an empty or nearly empty log, for which the loop would pass without checking
    // much.
    ASSERT_GT(log.entries.size(), 10u);
    for (const auto& entry : log.entries)
        EXPECT_EQ(entry.text.find(SecretKey), std::string::npos) << entry.text;
}

TEST_F(KesGmControllerTest, TheConfigurationOverridesTheScenesGameIdAndTrackerUrl) {
    Host::Configure({7, SecretKey, "https://127.0.0.1:9443/tracker"});
    auto object = std::make_unique<engine::GameObject>("KesGm");
    object->AddComponent<KestrelGames::KesGmController>().SetGameId(42);
    std::vector<std::unique_ptr<engine::GameObject>> roots;
    roots.push_back(std::move(object));
    EXPECT_TRUE(engine->LoadScene(std::move(roots)));

    ASSERT_TRUE(WaitForPosts(1));
    EXPECT_EQ(http.Calls()[0].url, "https://127.0.0.1:9443/tracker/initialize");
    EXPECT_EQ(http.Calls()[0].Field("gameId"), std::optional<std::string>("7"));
}

TEST_F(KesGmControllerTest, TheStoreIdOfTheGameSettingsDependsOnThePlatform) {
    using platform::RuntimePlatform;
    struct Case {
        RuntimePlatform platform;
        const char* storeId;
    };
    // Only the iPhone takes the id from the game settings passed in below. A platform without a
    // store gets an empty string, not an absent value.
    const Case cases[] = {
        {RuntimePlatform::Android, "com.example.slimefarm"},
        {RuntimePlatform::WindowsEditor, "com.example.slimefarm"},
        {RuntimePlatform::IPhonePlayer, "1234567"},
        {RuntimePlatform::LinuxPlayer, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.platform));
        Relaunch();
        facts.platform = c.platform;
        Host::Configure({std::nullopt, SecretKey, ""});
        auto object = std::make_unique<engine::GameObject>("KesGm");
        auto& host = object->AddComponent<KestrelGames::KesGmController>();
        // Set while the object is still outside the engine, so the settings are there when the
        // host starts.
        host.SetGameSettings({"1234567", true, true, true});
        engine->AddObject(std::move(object));

        // No frame has run yet: the settings must be published by the time AddObject returns.
        ASSERT_NE(KesGm::GameSettings(), nullptr);
        EXPECT_EQ(KesGm::GameSettings()->AppStoreId(), std::optional<std::string>(c.storeId));
        EXPECT_TRUE(KesGm::GameSettings()->PersistentProgressEnabled);
        EXPECT_TRUE(KesGm::GameSettings()->SubscriptionEnabled());
        EXPECT_TRUE(KesGm::GameSettings()->LegacyMarketingEnabled());
    }
}

TEST_F(KesGmControllerTest, TheHostSurvivesSceneLoadsAndALaterHostRemovesItself) {
    auto& host = LoadHost();
    Frames(1);
    auto object = std::make_unique<engine::GameObject>("KesGm again");
    object->AddComponent<KestrelGames::KesGmController>();
    std::vector<std::unique_ptr<engine::GameObject>> roots;
    roots.push_back(std::move(object));
    EXPECT_TRUE(engine->LoadScene(std::move(roots)));
    Frames(1);

    EXPECT_EQ(Host::Instance(), &host);
    EXPECT_EQ(engine->FindByPath("KesGm again"), nullptr);
    EXPECT_NE(engine->FindByPath("KesGm"), nullptr);
}

TEST_F(KesGmControllerTest, IsInitializedAnnouncesEveryChangeAndDoAfterInitializedWaitsForTrue) {
    int raised = 0;
    Host::Initialized().Subscribe([&raised] { ++raised; });
    int ran = 0;
    Host::DoAfterInitialized([&ran] { ++ran; });

    // The flag is already false, so this is no change and raises nothing.
    Host::SetIsInitialized(false);
    EXPECT_EQ(raised, 0);
    Host::SetIsInitialized(true);
    Host::SetIsInitialized(true);
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(ran, 1);

    // Going back to false counts as a change too, so raised reaches 3 after the next true. The
    // first action does not run again; only the newly added one brings ran to 2.
    Host::SetIsInitialized(false);
    Host::DoAfterInitialized([&ran] { ++ran; });
    Host::SetIsInitialized(true);
    EXPECT_EQ(raised, 3);
    EXPECT_EQ(ran, 2);

    // Already initialized, so the action runs within the call.
    Host::DoAfterInitialized([&ran] { ++ran; });
    EXPECT_EQ(ran, 3);
}

}  // namespace
}  // namespace tests
