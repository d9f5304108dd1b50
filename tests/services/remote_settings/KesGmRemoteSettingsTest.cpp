/*
 * Runs the remote settings store against in-memory preferences and a fake HTTP client, and checks
 * what it holds, saves and announces. The tests raise the facade's status or handshake event by
 * hand, save for one that goes through a real handshake. The store answers with a received event
 * at once and an initialized event after some game time, and the fixture's journal keeps both in
 * order. RaiseStatus and RaiseHandshake create the store on first use, so it is subscribed before
 * the event fires.
 */
#include "services/remote_settings/KesGmRemoteSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "services/core/KesGmConfig.h"
#include "tests/services/remote_settings/RemoteSettingsFixture.h"

namespace tests {
namespace {

using Lines = std::vector<std::string>;

class KesGmRemoteSettingsTest : public RemoteSettingsFixture {};

// --- Start-up situations ------------------------------------------------------------------

TEST_F(KesGmRemoteSettingsTest, FirstOfflineLaunchIsReadyOnePhysicsStepLaterWithoutASet) {
    RaiseStatus(Status::WaitingToConnectInternet);
    // The received event comes inside the raise itself, before a frame has run; readiness still
    // has to wait for game time.
    EXPECT_EQ(journal, Lines{"received false"});
    EXPECT_FALSE(Store().IsInitialized());
    EXPECT_FALSE(Store().IsRemoteSettingsReceived());

    UntilInitialized();
    EXPECT_EQ(journal, (Lines{"received false", "initialized false"}));
    EXPECT_TRUE(Store().IsInitialized());

    // Every getter refuses and gives its default; maps and lists as copies.
    log.entries.clear();
    const Value objectDefault = {{"x", 1}};
    const std::vector<int> listDefault = {4, 5};
    EXPECT_FALSE(Store().HasKey("a"));
    EXPECT_EQ(Store().GetInt("a", 7), 7);
    EXPECT_EQ(Store().GetFloat("a", 2.5f), 2.5f);
    EXPECT_TRUE(Store().GetBool("a", true));
    EXPECT_EQ(Store().GetString("a", "d"), "d");
    EXPECT_EQ(Store().GetObject("a", objectDefault), objectDefault);
    EXPECT_EQ(Store().GetArray<int>("a", listDefault), listDefault);
    // One refusal for each of the seven reads above, HasKey included; the log was cleared before
    // them so that earlier lines do not count.
    EXPECT_EQ(Errors(), Lines(7, NotReceivedLine));
}

TEST_F(KesGmRemoteSettingsTest, ReadinessWaitsForGameTimeWhileTheGameIsPaused) {
    engine->GetTime().SetTimeScale(0.0f);
    RaiseStatus(Status::Failed);
    // At scale 1 these frames would make 5 s of game time, far more than the three frames
    // UntilInitialized allows. At scale 0 none of it counts, so the wait goes on.
    Frames(20);
    EXPECT_FALSE(Store().IsInitialized());

    engine->GetTime().SetTimeScale(1.0f);
    UntilInitialized();
    EXPECT_TRUE(Store().IsInitialized());
}

TEST_F(KesGmRemoteSettingsTest, OfflineStartUsesTheSavedSetAndALaterHandshakeReplacesIt) {
    for (Status status : {Status::WaitingToConnectInternet, Status::Failed}) {
        SCOPED_TRACE(static_cast<int>(status));
        Relaunch(R"({"level":1})");

        RaiseStatus(status);
        UntilInitialized();
        EXPECT_EQ(Store().GetInt("level", 0), 1);

        // The store no longer listens to statuses, but still to the handshake.
        RaiseStatus(Status::Failed);
        RaiseHandshake(WithSettings(R"({"level":2})"));
        UntilInitialized();
        EXPECT_EQ(Store().GetInt("level", 0), 2);
        EXPECT_EQ(SavedText(), R"({"level":2})");
        // The second Failed adds no line. The first pair comes from the saved set, the second from
        // the handshake.
        EXPECT_EQ(journal, (Lines{"received true", "initialized true", "received true",
                                  "initialized true"}));
    }
}

TEST_F(KesGmRemoteSettingsTest, StatusesOtherThanWaitingAndFailedAreIgnored) {
    // With a saved set on the device, a status that started the store would load it and write
    // "received true", so the empty journal shows that none of the four did.
    prefs.SetString("settings", R"({"level":1})");
    for (Status status : {Status::NotStarted, Status::Initializing,
                          Status::RetryingToSolveConnectionProblems, Status::Initialized}) {
        RaiseStatus(status);
    }
    UntilInitialized();
    EXPECT_TRUE(journal.empty());
    EXPECT_FALSE(Store().IsInitialized());
}

// A handshake ends the listening for good, unlike a start from a status: the set with level 3
// reaches nobody, and both facade events are left without a subscriber.
TEST_F(KesGmRemoteSettingsTest, AfterTheHandshakeTheStoreListensToTheFacadeNoMore) {
    RaiseHandshake(WithSettings(R"({"level":2})"));
    UntilInitialized();
    RaiseStatus(Status::Failed);
    RaiseHandshake(WithSettings(R"({"level":3})"));
    UntilInitialized();

    EXPECT_EQ(journal, (Lines{"received true", "initialized true"}));
    EXPECT_EQ(Store().GetInt("level", 0), 2);
    EXPECT_TRUE(KesGm::Initialized().Empty());
    EXPECT_TRUE(KesGm::StatusChanged().Empty());
}

TEST_F(KesGmRemoteSettingsTest, ARealHandshakeSavesTheTextExactlyAsTheServerSentIt) {
    // Parsing this text and writing it again would change it, for example the uneven spaces and
    // the last zero of 2.50. The comparison below fails if the store saves anything but the
    // received characters.
    const std::string settings = R"({ "b" : 1,   "a": [1, 2.50], "c": "\u00e9" })";
    // Creates the store before the facade starts, so that it is subscribed when the handshake
    // event comes.
    Store();
    KestrelUtils::InternetConnectionController::Initialize();
    KesGm facade(std::make_shared<KestrelGM::KesGmGameSettings>());
    KesGm::Initialize(std::make_shared<KestrelGM::KesGmConfig>(42, "key"));
    // The request may take some frames to go out, so this steps one frame at a time, eight at
    // most, and stops at the first call.
    for (int i = 0; i < 8 && http.Calls().empty(); ++i)
        Frames(1);
    ASSERT_EQ(http.Calls().size(), 1u);

    KesGm::Parameters body = {{"ServerReturnCode", 0}, {"playerId", 9001}};
    // Both entries are JSON texts inside the JSON body: dump escapes their quotes, and parsing the
    // body gives back the same characters.
    body["gameSettings"] = "{}";
    body["settings"] = settings;
    http.Respond(0, 200, body.dump());
    Frames(2);
    ASSERT_TRUE(KesGm::IsInitialized());

    EXPECT_EQ(SavedText(), settings);
    EXPECT_EQ(Store().GetInt("b", 0), 1);
    UntilInitialized();
    EXPECT_EQ(journal, (Lines{"received true", "initialized true"}));
}

// --- Mended faults ------------------------------------------------------------------------

TEST_F(KesGmRemoteSettingsTest, ASettingsEntryThatIsNoObjectTextKeepsTheSavedSet) {
    struct Case {
        const char* name;
        KesGm::Parameters entry;
    };
    const Case cases[] = {
        {"list text", "[1,2]"},
        {"not JSON", "{level:"},
        {"empty text", ""},
        {"a number, not a text", 5},
        {"an object, not a text", {{"level", 9}}},
    };
    for (bool saved : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (saved ? ", saved set" : ", nothing saved"));
            Relaunch(saved ? std::optional<std::string>(R"({"level":1})") : std::nullopt);

            // Built by hand because WithSettings takes only text, while two of the entries are a
            // JSON number and a JSON object.
            KesGm::Parameters parameters = {{"playerId", 9001}};
            parameters["settings"] = c.entry;
            RaiseHandshake(parameters);
            UntilInitialized();

            EXPECT_EQ(journal, (Lines{Line("received", saved), Line("initialized", saved)}));
            EXPECT_EQ(SavedText(), saved ? R"({"level":1})" : "<none>");
            if (saved) {
                EXPECT_EQ(Store().GetInt("level", 0), 1);
            }
            // The assert guards front(), which is undefined on an empty vector. Only the first
            // error is checked; more may follow it.
            ASSERT_FALSE(Errors().empty());
            EXPECT_NE(Errors().front().find("not a JSON object"), std::string::npos);
        }
    }
}

// The texts fail in different ways: [1] and the quoted text are valid JSON but no object, while
// garbage does not parse. The store leaves the text under its key, puts a copy under
// settingsUnreadable and logs a single error.
TEST_F(KesGmRemoteSettingsTest, ASavedTextThatIsNoObjectCountsAsNoSavedSetAndIsKept) {
    for (const char* text : {"[1]", "garbage", "\"text\""}) {
        SCOPED_TRACE(text);
        Relaunch(text);

        RaiseStatus(Status::WaitingToConnectInternet);
        UntilInitialized();
        EXPECT_EQ(journal, (Lines{"received false", "initialized false"}));
        EXPECT_EQ(SavedText(), text);
        EXPECT_EQ(prefs.GetString("settingsUnreadable", "<none>"), text);
        ASSERT_EQ(Errors().size(), 1u);
        EXPECT_NE(Errors()[0].find("saved RemoteSettings are not a JSON object"),
                  std::string::npos);
    }
}

TEST_F(KesGmRemoteSettingsTest, AHandshakeWithoutSettingsStillMakesTheStoreReady) {
    // With a saved set the store starts from it; without one it is ready with no set.
    for (bool saved : {true, false}) {
        SCOPED_TRACE(saved ? "saved set" : "nothing saved");
        Relaunch(saved ? std::optional<std::string>(R"({"level":1})") : std::nullopt);

        RaiseHandshake({{"playerId", 9001}});
        UntilInitialized();

        // The truth value in both events says whether the store has a set, not how the handshake
        // went: with nothing saved, both carry false although the handshake came.
        EXPECT_EQ(journal, (Lines{Line("received", saved), Line("initialized", saved)}));
        EXPECT_TRUE(Store().IsInitialized());
        if (saved) {
            EXPECT_EQ(Store().GetInt("level", 0), 1);
        }
        EXPECT_EQ(SavedText(), saved ? R"({"level":1})" : "<none>");
    }
}

TEST_F(KesGmRemoteSettingsTest, TwoSetsWithinOnePhysicsStepAnnounceReadinessOnceWithTheLater) {
    for (bool saved : {true, false}) {
        SCOPED_TRACE(saved ? "saved set" : "nothing saved");
        Relaunch(saved ? std::optional<std::string>(R"({"level":1})") : std::nullopt);

        // No frame runs between the two events, so the handshake arrives while the wait begun by
        // the status is still open. With nothing saved the journal reads received false, received
        // true, initialized true.
        RaiseStatus(Status::WaitingToConnectInternet);
        RaiseHandshake(WithSettings(R"({"level":2})"));
        UntilInitialized();
        // More frames than readiness needs, so that a second announcement would have time to reach
        // the journal.
        Frames(4);

        EXPECT_EQ(journal, (Lines{Line("received", saved), "received true", "initialized true"}));
        EXPECT_EQ(Store().GetInt("level", 0), 2);
        EXPECT_TRUE(Errors().empty());
    }
}

// --- Reading values -----------------------------------------------------------------------

class KesGmRemoteSettingsValuesTest : public RemoteSettingsFixture {
protected:
    // The base class has built the engine and platform by now, so the store can take the set here.
    // The values tests run no frames: reading needs a received set, not an announced readiness.
    // Clearing the log leaves only the errors a test causes itself.
    KesGmRemoteSettingsValuesTest() {
        RaiseHandshake(WithSettings(R"({"count":3,"ratio":1.5,"on":true,"name":"Slime",
            "nothing":null,"word":"abc","big":1e40,"whole":4.0,"spaced":" fAlSe ",
            "signed":" -12 ","nested":{"x":1},"list":[1,"two",3],"words":["a","b"],
            "mixed":[1,2.5,"3.5",true,null,{"x":1},"x"]})"));
        log.entries.clear();
    }
};

TEST_F(KesGmRemoteSettingsValuesTest, ScalarGettersReadTheValuesText) {
    auto& store = Store();
    EXPECT_EQ(store.GetInt("count", 0), 3);
    EXPECT_EQ(store.GetString("count", ""), "3");
    EXPECT_EQ(store.GetFloat("ratio", 0.0f), 1.5f);
    EXPECT_TRUE(store.GetBool("on", false));
    // Getters go through the value's text, and the text of a truth value has a capital letter.
    EXPECT_EQ(store.GetString("on", ""), "True");
    EXPECT_EQ(store.GetString("name", ""), "Slime");
    EXPECT_EQ(store.GetFloat("count", 0.0f), 3.0f);
    EXPECT_EQ(store.GetInt("whole", 0), 4);
    // Letter case and the spaces around the word do not matter; the spaces around -12 below are
    // dropped in the same way.
    EXPECT_FALSE(store.GetBool("spaced", true));
    EXPECT_EQ(store.GetInt("signed", 0), -12);
    // A null counts as a present key, although the getters answer it with their default.
    EXPECT_TRUE(store.HasKey("nothing"));
    EXPECT_FALSE(store.HasKey("absent"));
    EXPECT_TRUE(Errors().empty());
}

TEST_F(KesGmRemoteSettingsValuesTest, TextsThatDoNotReadAsTheTypeGiveTheDefault) {
    auto& store = Store();
    // The fraction 1.5 is not cut to 1 by GetInt but gives the default, whereas GetArray rounds
    // fractions. Unlike a read before a set arrives, these misses log nothing.
    for (const char* key : {"ratio", "word", "nothing", "nested", "absent"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(store.GetInt(key, 77), 77);
        EXPECT_EQ(store.GetBool(key, true), true);
    }
    // 1e40 is beyond the largest float, about 3.4e38, and gives the default instead of infinity.
    EXPECT_EQ(store.GetFloat("big", 6.5f), 6.5f);
    EXPECT_EQ(store.GetFloat("word", 6.5f), 6.5f);
    EXPECT_EQ(store.GetString("nothing", "d"), "d");
    EXPECT_EQ(store.GetString("absent", "d"), "d");
    EXPECT_TRUE(Errors().empty());
}

TEST_F(KesGmRemoteSettingsValuesTest, GetObjectGivesTheStoredMapOrACopyOfTheDefault) {
    auto& store = Store();
    Value fallback = {{"d", true}};
    EXPECT_EQ(store.GetObject("nested", fallback), (Value{{"x", 1}}));

    // The value is text and no object, so the default comes back; changing the result must not
    // reach the caller's own map.
    Value copy = store.GetObject("name", fallback);
    EXPECT_EQ(copy, fallback);
    copy["changed"] = 1;
    EXPECT_EQ(fallback, (Value{{"d", true}}));
    EXPECT_EQ(store.GetObject("absent", fallback), fallback);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(KesGmRemoteSettingsValuesTest, GetArrayConvertsElementsAndSkipsThoseThatDoNotConvert) {
    auto& store = Store();
    const std::vector<int> ints = {9};
    EXPECT_EQ(store.GetArray<int>("list", ints), (std::vector<int>{1, 3}));
    // Neither "a" nor "b" converts, and a list that yields no element gives the default, not an
    // empty list.
    EXPECT_EQ(store.GetArray<int>("words", ints), ints);
    EXPECT_EQ(store.GetArray<int>("absent", ints), ints);
    EXPECT_EQ(store.GetArray<std::string>("list", {}), (std::vector<std::string>{"1", "two", "3"}));
    // Whole numbers, a fraction rounded half to even, integer text and a truth value.
    EXPECT_EQ(store.GetArray<int>("mixed", ints), (std::vector<int>{1, 2, 1}));
    // The text "3.5" reads as a float, so one element more survives than for int.
    EXPECT_EQ(store.GetArray<float>("mixed", {}), (std::vector<float>{1.0f, 2.5f, 3.5f, 1.0f}));
    EXPECT_EQ(store.GetArray<bool>("mixed", {}), (std::vector<bool>{true, true, true}));
    // Value takes the elements as they are, so even null stays and all seven remain.
    EXPECT_EQ(store.GetArray<Value>("mixed", {}).size(), 7u);
    EXPECT_TRUE(Errors().empty());

    // A present value that is not a list is logged, unlike an absent key or a list without a
    // convertible element.
    EXPECT_EQ(store.GetArray<int>("name", ints), ints);
    EXPECT_EQ(Errors(), Lines{NotListLine});
}

// --- Readiness ----------------------------------------------------------------------------

TEST_F(KesGmRemoteSettingsTest, DoAfterInitializedRunsOnceWhenReadyOrAtOnceWhenReadyAlready) {
    int early = 0;
    Store().DoAfterInitialized([&early] { ++early; });
    RaiseStatus(Status::Failed);
    EXPECT_EQ(early, 0);
    UntilInitialized();
    // A handshake after an offline start announces readiness again, so the callback must be
    // dropped after its first run or early would reach 2.
    RaiseHandshake(WithSettings("{}"));
    UntilInitialized();
    EXPECT_EQ(early, 1);

    int late = 0;
    Store().DoAfterInitialized([&late] { ++late; });
    // No frame has run since the call, so the callback ran inside DoAfterInitialized.
    EXPECT_EQ(late, 1);
}

}  // namespace
}  // namespace tests
