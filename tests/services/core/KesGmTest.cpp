/*
 * Drives the KesGm facade through its handshake with the server, with the HTTP client, clock,
 * network and preferences under the test's control. A typical test calls Start, lets frames pass
 * until a request is posted, answers or fails it by hand, and then reads the status, the events,
 * the log and the store. A request can be answered only after it was posted, which is why
 * WaitForPosts comes before each answer. Further tests cover the store page, the making of the
 * sub-objects and the wait with a time limit.
 */
#include "services/core/KesGm.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/routines/CoroutineController.h"
#include "foundation/utils/InvariantText.h"
#include "tests/services/core/ServicesFixture.h"

// The sub-objects come from other parts of the client; these stand-ins only say when they
// were made.
namespace KestrelGM {
class KesGmReporting {};
class KesGmLiveTune {};
class KesGmPlayerProgress {
public:
    // Keeps the flag it was made with, so a test can see what the facade passed to the factory.
    explicit KesGmPlayerProgress(bool persistent) : persistentProgressEnabled(persistent) {}
    bool persistentProgressEnabled;
};
class KesRemoteSettingsProvider {};
}  // namespace KestrelGM

namespace tests {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Keeps the real time with each status, so that the gaps between attempts can be measured even
// while the game is paused.
struct StatusEntry {
    KestrelGM::KesGm::InitializationStatus status;
    double realTime;
};

class KesGmTest : public ServicesFixture {
protected:
    // Subscribes before any test calls Start, so the first change of status is recorded too.
    KesGmTest() {
        KesGm::StatusChanged().Subscribe([this](Status status) {
            statuses.push_back({status, RealTime()});
        });
        KesGm::Initialized().Subscribe(
            [this](const KesGm::Parameters&, KestrelGM::KesGmGameSettings&) {
                ++initializedRaised;
            });
    }

    std::vector<Status> StatusSequence() const {
        std::vector<Status> sequence;
        for (const auto& entry : statuses)
            sequence.push_back(entry.status);
        return sequence;
    }
    // Runs the handshake to success.
    void Succeed(const std::string& body = SuccessBody()) {
        // Counts from the requests made so far, so this works for a first attempt and for a retry
        // alike: after one failed call it waits for the second.
        ASSERT_TRUE(WaitForPosts(http.Calls().size() + 1));
        AnswerLast(200, body);
        ASSERT_EQ(KesGm::Status(), Status::Initialized);
    }
    // The line logged for a failed attempt. A transport failure has status 0 and an empty body; a
    // rejected answer is quoted in full after "text:".
    static std::string FailedLine(long status, const std::string& error, const std::string& body) {
        return "[KesGm] : Initialization FAILED!\nresponseCode: " + std::to_string(status) +
               "\nerror: " + error + "\ntext: " + body;
    }

    std::vector<StatusEntry> statuses;
    int initializedRaised = 0;
};

TEST_F(KesGmTest, GameIdZeroIsRefusedAndNothingIsSent) {
    Start(0);
    // Longer than two retry periods of ten seconds, so a request that was merely delayed would
    // show.
    Seconds(25);

    EXPECT_EQ(KesGm::Status(), Status::NotStarted);
    EXPECT_TRUE(statuses.empty());
    EXPECT_TRUE(http.Calls().empty());
    EXPECT_EQ(Errors(),
              std::vector<std::string>{"[KesGm] : Please change default gameId to a valid value!"});
}

TEST_F(KesGmTest, WithoutANetworkItWaitsAndStartsWhenTheMonitorReportsOne) {
    // Set before Start, because the first status depends on it.
    reachability.value = platform::INetworkReachability::NotReachable;
    Start();
    EXPECT_EQ(KesGm::Status(), Status::WaitingToConnectInternet);
    Seconds(3);
    EXPECT_TRUE(http.Calls().empty());

    reachability.value = platform::INetworkReachability::ReachableViaLocalAreaNetwork;
    // Nothing calls Initialize again: the waiting facade has to go on by itself once the monitor
    // notices the network.
    ASSERT_TRUE(WaitForPosts(1, 2.0));
    EXPECT_EQ(StatusSequence(),
              (std::vector{Status::WaitingToConnectInternet, Status::Initializing}));
    EXPECT_EQ(http.Calls()[0].url, "https://127.0.0.1:8443/tracker/initialize");
}

TEST_F(KesGmTest, FailuresAreRetriedEveryTenSecondsOfRealTimeWithLongerTimeOuts) {
    Start();
    EXPECT_EQ(KesGm::Status(), Status::Initializing);
    ASSERT_TRUE(WaitForPosts(1, 1.0));
    EXPECT_EQ(http.Calls()[0].options.timeoutSeconds, 5);
    // The option must be set to false explicitly; one left unset would not be equal.
    EXPECT_EQ(http.Calls()[0].options.chunked, std::optional<bool>(false));

    // The game is paused throughout: the retries count real time.
    engine->GetTime().SetTimeScale(0.0f);
    // As long as the first time-out, so the failure comes when a real one would.
    Seconds(5);
    FailLast("Operation timed out after 5000 milliseconds");
    EXPECT_EQ(KesGm::Status(), Status::Failed);
    EXPECT_EQ(Errors().back(), FailedLine(0, "Operation timed out after 5000 milliseconds", ""));

    // Just short of the ten seconds between a failure and the next attempt; the second request
    // must then follow within one more second.
    Seconds(9.75);
    EXPECT_EQ(http.Calls().size(), 1u);
    ASSERT_TRUE(WaitForPosts(2, 1.0));
    EXPECT_EQ(http.Calls()[1].options.timeoutSeconds, 10);
    // The body is a perfect success, yet the HTTP status 500 alone makes the attempt fail.
    AnswerLast(500, SuccessBody());
    EXPECT_EQ(KesGm::Status(), Status::Failed);
    EXPECT_FALSE(KesGm::IsInitialized());

    ASSERT_TRUE(WaitForPosts(3, 11.0));
    // The time-out grows once, from 5 to 10 seconds, and stays there for the third attempt.
    EXPECT_EQ(http.Calls()[2].options.timeoutSeconds, 10);
    AnswerLast(200, SuccessBody());

    EXPECT_EQ(StatusSequence(),
              (std::vector{Status::Initializing, Status::Failed, Status::Initializing,
                           Status::RetryingToSolveConnectionProblems, Status::Failed,
                           Status::Initializing, Status::RetryingToSolveConnectionProblems,
                           Status::Initialized}));
    // Each retry starts exactly ten seconds after its failure and at once turns into a retry.
    for (std::size_t failed : {1u, 4u}) {
        // Entries 1 and 4 of the sequence above are the two failures. The entry after each is
        // Initializing, ten seconds later, and the one after that is the retry status, at most one
        // frame on.
        EXPECT_DOUBLE_EQ(statuses[failed + 1].realTime - statuses[failed].realTime, 10.0);
        EXPECT_LE(statuses[failed + 2].realTime - statuses[failed + 1].realTime, Dt);
    }
    EXPECT_EQ(initializedRaised, 1);
    // Time for three more attempts, had the routine not ended with the success.
    Seconds(30);
    EXPECT_EQ(http.Calls().size(), 3u);
}

TEST_F(KesGmTest, InitializeFormHoldsTheHeadThenTheFieldsInOrder) {
    // Builds the complete list for one case. The advertiser id has its place between the client
    // version and the ref source, and without an id the field is missing, not empty.
    const auto expected = [](std::optional<std::string> advertiserId) {
        Fields fields{{"clientApiVersion", "1.2"},
                      {"secretKey", SecretKey},
                      {"gameId", "42"},
                      {"platform", "0"},
                      {"environment", "3"},
                      {"deviceId", "device-1"},
                      {"userAge", "0"},
                      {"lang", "English"},
                      {"deviceModel", "Test Model"},
                      {"deviceOs", "Linux 6.1"},
                      {"clientVersion", "1.4"}};
        if (advertiserId)
            fields.emplace_back("advertiserId", *advertiserId);
        fields.emplace_back("refSource", "NotIntegrated");
        fields.emplace_back("adjustId", "NotIntegrated");
        return fields;
    };
    // An id stored as empty text counts as none, so the field is left out just as when nothing was
    // stored.
    struct Case {
        std::optional<std::string> stored;
        std::optional<std::string> sent;
    };
    for (const Case& c :
         {Case{std::nullopt, std::nullopt}, Case{"", std::nullopt}, Case{"ad-77", "ad-77"}}) {
        // Each case is a launch of its own with a new store, so no id or launch date is left from
        // the case before.
        Relaunch();
        prefs = MemoryPreferences();
        if (c.stored)
            prefs.SetString("gmAdvertisingId", *c.stored);
        // The list of calls goes on growing across launches, so the new request is counted from
        // here.
        const std::size_t before = http.Calls().size();

        Start();
        ASSERT_TRUE(WaitForPosts(before + 1, 1.0));
        EXPECT_EQ(http.Calls().back().fields, expected(c.sent)) << c.stored.value_or("<none>");
    }
}

TEST_F(KesGmTest, SuccessTakesOverPlayerIdAbTestAndGameSettingsBeforeAnnouncingIt) {
    // A number sent as text and one with a fraction are both accepted: "7" becomes 7, and 2.5
    // becomes 2.
    struct Case {
        std::string extra;
        int abTestId;
        int abTestGroup;
    };
    for (const Case& c : {Case{R"("abTestId":7,"abTestGroup":2)", 7, 2},
                          Case{R"("abTestId":"7","abTestGroup":2.5)", 7, 2}, Case{"", 0, 0}}) {
        Relaunch();
        std::vector<std::string> journal;
        // Both handlers write into one journal, which shows the order of the events and not only
        // that they happened.
        KesGm::Initialized().Subscribe(
            [&](const KesGm::Parameters& parameters, KestrelGM::KesGmGameSettings& settings) {
                // The player id and the settings are read from the facade while the event runs, so
                // they must have been taken over before it was raised.
                journal.push_back("initialized " + std::to_string(KesGm::PlayerId()) + " " +
                                  parameters["playerId"].dump() +
                                  (settings.TrackProgress() ? " tracking" : ""));
                // Inside the event the facade already counts as initialized.
                KesGm::DoAfterInitialized([&] { journal.push_back("nested at once"); });
                // The status changes only after the event, so a handler that needs to know must
                // ask IsInitialized or use DoAfterInitialized, not compare the status.
                EXPECT_NE(KesGm::Status(), Status::Initialized);
            });
        KesGm::StatusChanged().Subscribe(
            [&](Status status) { journal.push_back("status " + std::to_string(int(status))); });

        auto config = Start();
        Succeed(SuccessBody(c.extra));

        // Status 1 is Initializing and 5 is Initialized; the event and the nested call lie between
        // the two.
        EXPECT_EQ(journal, (std::vector<std::string>{"status 1", "initialized 9001 9001 tracking",
                                                     "nested at once", "status 5"}))
            << c.extra;
        EXPECT_TRUE(KesGm::IsInitialized());
        // The answer is written into the configuration object that was given to Start, so the test
        // sees it through its own pointer.
        EXPECT_EQ(config->AbTestId, c.abTestId);
        EXPECT_EQ(config->AbTestGroup, c.abTestGroup);
        // The host's store id survives an answer without one.
        EXPECT_EQ(KesGm::GameSettings()->AppStoreId(), "host-store-id");
        EXPECT_TRUE(log.Contains(platform::LogChannel::Warning,
                                 "[DEBUG] [KesGm] [InitializeRoutine]: Initialization to GM server "
                                 "completed! PlayerId: 9001"));
    }
}

TEST_F(KesGmTest, ServerTimeRunsOnFromTheServerClockAtTheDevicePace) {
    DateTime atRaise;
    DateTime deviceAtRaise;
    // Both clocks are read inside the event, close to the moment the difference was set; later
    // frames would move the device clock on.
    KesGm::Initialized().Subscribe([&](const KesGm::Parameters&, KestrelGM::KesGmGameSettings&) {
        atRaise = KesGm::ServerTimeNow();
        deviceAtRaise = now;
    });
    Start();
    // Before an answer the server time is simply the device time.
    EXPECT_EQ(KesGm::ServerTimeNow(), now);
    Succeed(SuccessBody(R"("serverTime":1700000000000)"));

    // 1700000000000 milliseconds after the start of 1970, in UTC.
    const DateTime server = *DateTime::Create(2023, 11, 14, 22, 13, 20);
    EXPECT_EQ(atRaise, server);
    const DateTime before = KesGm::ServerTimeNow();
    now = *now.AddSeconds(30);
    // The facade keeps a difference and not a fixed time, so thirty seconds on the device are
    // thirty seconds on the server clock.
    EXPECT_EQ(KesGm::ServerTimeNow(), *before.AddSeconds(30));
    // The device clock here runs 73135000 s (2026-03-10 09:30) plus the frames so far ahead.
    const double difference =
        static_cast<double>(deviceAtRaise.Ticks() - server.Ticks()) / DateTime::TicksPerSecond;
    // The difference is device minus server, positive when the device is ahead. It is only bounded
    // from below, because the frames up to the answer add to it.
    EXPECT_GT(difference, 73135000.0);
    EXPECT_TRUE(log.Contains(platform::LogChannel::Info,
                             "[KesGm] : Server Time is set to 11/14/2023 22:13:20 Time "
                             "Difference is " +
                                 KestrelUtils::InvariantText::FormatDouble(difference)));
}

TEST_F(KesGmTest, WithoutServerTimeTheDeviceClockIsTheServerClock) {
    Start();
    Succeed();
    // Without a time in the answer the difference stays zero, both right after the success and a
    // hundred seconds later.
    EXPECT_EQ(KesGm::ServerTimeNow(), now);
    now = *now.AddSeconds(100);
    EXPECT_EQ(KesGm::ServerTimeNow(), now);
}

// The server time is optional, so one that cannot be used counts as absent: the install is
// still registered, and the device's clock stays the server's.
TEST_F(KesGmTest, AnUnusableServerTimeIsLeftOutWithAnError) {
    // 253402300800000 is the first moment of the year 10000, and the value after it does not fit
    // in 64 bits. The others are zero, negative or not a number at all.
    const char* values[] = {"0",    "-5",   "\"soon\"", "253402300800000", "100000000000000000000",
                            "true", "null", "{}"};
    for (const char* value : values) {
        SCOPED_TRACE(value);
        Relaunch();
        // The errors checked below must come from this value and not from the one before it.
        log.entries.clear();
        Start();
        Succeed(SuccessBody(std::string(R"("serverTime":)") + value));
        EXPECT_EQ(KesGm::Status(), Status::Initialized);
        EXPECT_EQ(KesGm::ServerTimeNow(), now);
        ASSERT_FALSE(Errors().empty());
        EXPECT_EQ(Errors().back(),
                  std::string("[KesGm] : The answer's \"serverTime\" is not a time in "
                              "milliseconds after 1970 (") +
                      nlohmann::ordered_json::parse(value).dump() +
                      "); the device's UTC time stays the server time.");
    }
}

TEST_F(KesGmTest, AnAdvertiserIdThatWasSentIsMarkedUpdatedAfterSuccessOnly) {
    // Stored before Start, so the configuration finds it and the first request carries it.
    prefs.SetString("gmAdvertisingId", "ad-5");
    Start();
    ASSERT_TRUE(WaitForPosts(1, 1.0));
    // The id has been sent by now, but the server refused the answer, so it must not count as
    // delivered.
    AnswerLast(200, R"({"ServerReturnCode":1})");
    EXPECT_FALSE(prefs.HasKey("gmAdvertisingIdUpdated"));
    Succeed();
    EXPECT_EQ(prefs.GetInt("gmAdvertisingIdUpdated"), 1);
}

TEST_F(KesGmTest, WithoutAnAdvertiserIdTheUpdatedFlagIsLeftAlone) {
    Start();
    Succeed();
    // The flag must stay absent, not be written as 0: no id was sent, so there is nothing to
    // record.
    EXPECT_FALSE(prefs.HasKey("gmAdvertisingIdUpdated"));
}

TEST_F(KesGmTest, DoAfterInitializedRunsOnceWhenRaisedOrAtOnceAfterwards) {
    int withArguments = 0;
    int withoutArguments = 0;
    std::string seenPlayerId;
    // Registered before the start, so both forms have to wait for the event.
    KesGm::DoAfterInitialized(
        [&](const KesGm::Parameters& parameters, KestrelGM::KesGmGameSettings&) {
            ++withArguments;
            seenPlayerId = parameters["playerId"].dump();
        });
    KesGm::DoAfterInitialized([&] { ++withoutArguments; });

    Start();
    ASSERT_TRUE(WaitForPosts(1, 1.0));
    FailLast("refused");
    // A failed attempt neither runs the waiting callbacks nor drops them; the success below still
    // finds both.
    EXPECT_EQ(withArguments + withoutArguments, 0);
    Succeed();
    EXPECT_EQ(withArguments, 1);
    EXPECT_EQ(withoutArguments, 1);
    EXPECT_EQ(seenPlayerId, "9001");

    bool ranAtOnce = false;
    KesGm::DoAfterInitialized([&] { ranAtOnce = true; });
    // After the success there is no event left to wait for, so the callback runs inside the call
    // itself.
    EXPECT_TRUE(ranAtOnce);
    // The waiting callbacks take themselves off the event once they have run.
    EXPECT_EQ(KesGm::Initialized().Count(), 1u);  // only the fixture's own handler
}

TEST_F(KesGmTest, InitializeAfterSuccessIsRefused) {
    auto config = Start();
    Succeed();
    KesGm::Initialize(config);
    // Long enough for a second handshake to send its request, had one been started.
    Seconds(20);
    EXPECT_EQ(Errors().back(), "[KesGm] [Initialize]: Already initialized!");
    EXPECT_EQ(http.Calls().size(), 1u);
    EXPECT_EQ(KesGm::Status(), Status::Initialized);
}

TEST_F(KesGmTest, ASecondStartWhileTheFirstRunsIsRefusedByTheController) {
    auto config = Start();
    // The first handshake is still waiting for its answer, so the facade is not initialized yet;
    // what stops the second is the routine's key, which is already in use.
    KesGm::Initialize(config);
    Seconds(2);
    EXPECT_EQ(http.Calls().size(), 1u);
    EXPECT_TRUE(log.Contains(platform::LogChannel::Error,
                             "Coroutine ALREADY exists! Key: KesGm<InitializeRoutine>"));
}

struct FailureCase {
    const char* name;
    long status;  // 0: a transport failure
    std::string body;
    // The reason expected after "error:". It is empty where the status or the result check rejects
    // the answer, and ends with a colon where the JSON reader adds words of its own.
    std::string error;
};

// Uses WithParamInterface because KesGmTest already derives from the test base class;
// TestWithParam would bring in a second one.
class KesGmFailureTest : public KesGmTest, public ::testing::WithParamInterface<FailureCase> {};

// Answers that the result check rejects, and accepted answers that cannot be taken whole:
// neither may leave the facade half initialized.
INSTANTIATE_TEST_SUITE_P(
    Answers, KesGmFailureTest,
    ::testing::Values(
        FailureCase{"TransportError", 0, "", "Could not connect to server"},
        FailureCase{"HttpError", 503, SuccessBody(), ""},
        FailureCase{"NotJson", 200, "<html>busy</html>", ""},
        FailureCase{"RefusedByServer", 200, R"({"ServerReturnCode":3})", ""},
        FailureCase{"NoPlayerId", 200, R"({"ServerReturnCode":0,"gameSettings":"{}"})",
                    "the answer has no whole, non-zero \"playerId\""},
        FailureCase{"ZeroPlayerId", 200,
                    R"({"ServerReturnCode":0,"playerId":0,"gameSettings":"{}"})",
                    "the answer has no whole, non-zero \"playerId\""},
        FailureCase{"PlayerIdAsText", 200,
                    R"({"ServerReturnCode":0,"playerId":"12","gameSettings":"{}"})",
                    "the answer has no whole, non-zero \"playerId\""},
        FailureCase{"FractionalPlayerId", 200,
                    R"({"ServerReturnCode":0,"playerId":1.5,"gameSettings":"{}"})",
                    "the answer has no whole, non-zero \"playerId\""},
        FailureCase{"AbTestIdOfLetters", 200, SuccessBody(R"("abTestId":"x","abTestGroup":1)"),
                    "the answer's \"abTestId\" and \"abTestGroup\" are not both 32-bit integers"},
        FailureCase{"AbTestIdWithoutGroup", 200, SuccessBody(R"("abTestId":4)"),
                    "the answer's \"abTestId\" and \"abTestGroup\" are not both 32-bit integers"},
        FailureCase{"NoGameSettings", 200, R"({"ServerReturnCode":0,"playerId":5})",
                    "the answer has no \"gameSettings\" text"},
        FailureCase{"GameSettingsNotJson", 200, SuccessBody("", "trackProgress=1"),
                    "the answer's \"gameSettings\" is not a JSON object: "},
        FailureCase{"GameSettingsArray", 200, SuccessBody("", "[1]"),
                    "the answer's \"gameSettings\" is not a JSON object: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(KesGmFailureTest, LeavesNothingHalfDoneAndIsRetried) {
    const FailureCase& c = GetParam();
    auto config = Start();
    ASSERT_TRUE(WaitForPosts(1, 1.0));
    // A transport failure has no answer to give, so it goes another way than a body with a status.
    if (c.status == 0) {
        FailLast(c.error);
    } else {
        AnswerLast(c.status, c.body);
    }

    EXPECT_EQ(KesGm::Status(), Status::Failed);
    EXPECT_FALSE(KesGm::IsInitialized());
    EXPECT_EQ(initializedRaised, 0);
    // SuccessBody turns progress tracking on, so these checks would catch an answer that was
    // applied in part before it was rejected.
    EXPECT_EQ(config->AbTestId, 0);
    EXPECT_FALSE(KesGm::GameSettings()->TrackProgress());
    // After a colon the JSON reader's own reason follows; everything else is exact.
    const std::string line = Errors().back();
    // The JSON reader's wording is left open: only the line up to its reason and the body at the
    // end are compared.
    if (c.error.ends_with(": ")) {
        const std::string head = FailedLine(c.status, c.error, "");
        EXPECT_TRUE(line.starts_with(head.substr(0, head.find("\ntext: ")))) << line;
        EXPECT_TRUE(line.ends_with("\ntext: " + c.body)) << line;
    } else {
        EXPECT_EQ(line, FailedLine(c.status, c.error, c.body));
    }

    // Covers the ten seconds before the retry. The good answer then has to succeed, so the failure
    // left nothing in its way.
    ASSERT_TRUE(WaitForPosts(2, 11.0));
    AnswerLast(200, SuccessBody());
    EXPECT_EQ(KesGm::Status(), Status::Initialized);
    EXPECT_EQ(initializedRaised, 1);
}

// Two different failures and a success with a server time make the client write many kinds of log
// line before the log and the store are searched for the key.
TEST_F(KesGmTest, TheSecretKeyIsSentButNeverLoggedOrStored) {
    Start();
    ASSERT_TRUE(WaitForPosts(1, 1.0));
    AnswerLast(200, "not json");
    ASSERT_TRUE(WaitForPosts(2, 11.0));
    AnswerLast(200, R"({"ServerReturnCode":0,"playerId":5,"gameSettings":"nope"})");
    ASSERT_TRUE(WaitForPosts(3, 11.0));
    AnswerLast(200, SuccessBody(R"("serverTime":1700000000000)"));
    ASSERT_EQ(KesGm::Status(), Status::Initialized);

    // Shows that the key was really in use; otherwise the searches below would prove nothing.
    EXPECT_EQ(http.Calls()[0].Field("secretKey"), SecretKey);
    // With an empty log the loop would pass without checking a single line.
    ASSERT_FALSE(log.entries.empty());
    for (const auto& entry : log.entries)
        EXPECT_EQ(entry.text.find(SecretKey), std::string::npos) << entry.text;
    for (const auto& [key, value] : prefs.Values()) {
        // Stored numbers are passed over, since only a text could hold the key.
        if (const auto* text = std::get_if<std::string>(&value)) {
            EXPECT_EQ(text->find(SecretKey), std::string::npos) << key;
        }
    }
}

TEST_F(KesGmTest, OnIosTheRequestWaitsUpToFiveGameSecondsForTheAdvertisingId) {
    facts.platform = platform::RuntimePlatform::IPhonePlayer;
    Start();
    // Well within the five seconds, so the request must still be held back.
    Seconds(2);
    EXPECT_TRUE(http.Calls().empty());
    advertising.Answer("ad-ios");
    // The answer ends the wait early: the request goes out within half a second, not after the
    // remaining three.
    ASSERT_TRUE(WaitForPosts(1, 0.5));
    EXPECT_EQ(http.Calls()[0].Field("advertiserId"), "ad-ios");
    EXPECT_EQ(http.Calls()[0].Field("platform"), "1");
}

TEST_F(KesGmTest, OnIosWithoutAnAnswerTheRequestGoesAfterFiveGameSeconds) {
    facts.platform = platform::RuntimePlatform::IPhonePlayer;
    // At half speed five game seconds take ten real ones: nothing is sent after 9.5 seconds, and
    // the request follows within the next second.
    engine->GetTime().SetTimeScale(0.5f);
    Start();
    Seconds(9.5);
    EXPECT_TRUE(http.Calls().empty());
    ASSERT_TRUE(WaitForPosts(1, 1.0));
    // The request goes out without the field when the wait has run out.
    EXPECT_FALSE(http.Calls()[0].Field("advertiserId").has_value());
}

TEST_F(KesGmTest, ElsewhereTheRequestDoesNotWaitForTheAdvertisingId) {
    facts.platform = platform::RuntimePlatform::Android;
    Start();
    // One frame is enough, although the request for the advertising id is still unanswered.
    ASSERT_TRUE(WaitForPosts(1, Dt));
    EXPECT_EQ(http.Calls()[0].Field("platform"), "2");
}

TEST_F(KesGmTest, NoHttpClientCountsAsATransportFailure) {
    // Taken away before Start, so the failure comes without any request and is logged with status
    // 0 like other transport failures.
    platform::Platform::Current().http = nullptr;
    Start();
    Frames(2);
    EXPECT_EQ(KesGm::Status(), Status::Failed);
    EXPECT_EQ(Errors().back(), FailedLine(0, "no HTTP client", ""));
}

TEST_F(KesGmTest, StorePageAddressPerPlatformWithTheIdEscaped) {
    struct Case {
        platform::RuntimePlatform runtime;
        const char* storeId;
        const char* url;
    };
    // The id is escaped as a single part of the address: & becomes %26, = becomes %3D and /
    // becomes %2F, while dots stay. The Linux row shows that a platform other than Android gets
    // the Apple page.
    const Case cases[] = {
        {platform::RuntimePlatform::Android, "com.example.farm",
         "https://play.google.com/store/apps/details?id=com.example.farm"},
        {platform::RuntimePlatform::Android, "a&b=c",
         "https://play.google.com/store/apps/details?id=a%26b%3Dc"},
        {platform::RuntimePlatform::IPhonePlayer, "123456", "https://apps.apple.com/app/id123456"},
        {platform::RuntimePlatform::LinuxPlayer, "1/../x",
         "https://apps.apple.com/app/id1%2F..%2Fx"},
    };
    for (const Case& c : cases) {
        facts.platform = c.runtime;
        // Building a facade installs its settings, and the static call below takes the store id
        // from them.
        KesGm facade(
            std::make_shared<KestrelGM::KesGmGameSettings>(c.storeId, false, false, false));
        KesGm::OpenStorePage();
        EXPECT_EQ(urlOpener.opened.back(), c.url);
    }
}

TEST_F(KesGmTest, ConstructionMakesTheSubObjectsInOrderAndRemoteSettingsOnFirstUse) {
    std::vector<std::string> made;
    // The factories must be in place before the facade is built, because its constructor calls
    // them.
    auto& factories = KesGm::Factories();
    factories.reporting = [&] {
        made.push_back("reporting");
        return std::make_shared<KestrelGM::KesGmReporting>();
    };
    factories.liveTune = [&] {
        made.push_back("liveTune");
        return std::make_shared<KestrelGM::KesGmLiveTune>();
    };
    factories.playerProgress = [&](bool persistent) {
        made.push_back("playerProgress");
        return std::make_shared<KestrelGM::KesGmPlayerProgress>(persistent);
    };
    factories.remoteSettings = [&] {
        made.push_back("remoteSettings");
        return std::make_shared<KestrelGM::KesRemoteSettingsProvider>();
    };

    // Asked for before the facade exists, so it comes first in the list; the constructor itself
    // makes only the other three.
    KestrelGM::KesRemoteSettingsProvider* remote = KesGm::RemoteSettings();
    KesGm facade(std::make_shared<KestrelGM::KesGmGameSettings>("id", false, false, true));

    EXPECT_EQ(made, (std::vector<std::string>{"remoteSettings", "reporting", "liveTune",
                                              "playerProgress"}));
    // The second request returns the same object, so the factory is used once.
    EXPECT_EQ(KesGm::RemoteSettings(), remote);
    ASSERT_NE(KesGm::PlayerProgress(), nullptr);
    // The flag comes from the last argument of the settings, passed on through the factory.
    EXPECT_TRUE(KesGm::PlayerProgress()->persistentProgressEnabled);
    EXPECT_NE(KesGm::Reporting(), nullptr);
    EXPECT_NE(KesGm::LiveTune(), nullptr);
}

TEST_F(KesGmTest, WithoutFactoriesTheSubObjectsStayAbsentAndTheHandshakeStillRuns) {
    // Without a factory the accessor returns null, so callers have to check.
    EXPECT_EQ(KesGm::RemoteSettings(), nullptr);
    Start();
    Succeed();
    EXPECT_EQ(KesGm::Reporting(), nullptr);
    EXPECT_EQ(KesGm::PlayerProgress(), nullptr);
}

// Check takes the scaled time of one frame, subtracts it from what is left and returns true when
// the wait is over, whether by the predicate or by the time.
TEST(WaitUntilWithTimeoutTest, EndsWhenThePredicateHoldsOrTheScaledTimeRunsOut) {
    bool ready = false;
    KestrelGM::KesGm::WaitUntilWithTimeout wait([&] { return ready; }, 1.0f);
    EXPECT_FALSE(wait.Check(0.25f));
    EXPECT_FALSE(wait.Check(0.0f));  // a paused frame takes nothing off
    ready = true;
    // Three quarters of a second were still left, so here it is the predicate that ends the wait.
    EXPECT_TRUE(wait.Check(0.25f));

    ready = false;
    KestrelGM::KesGm::WaitUntilWithTimeout timeout([&] { return ready; }, 0.5f);
    EXPECT_FALSE(timeout.Check(0.25f));
    // The predicate is still false: 0.5 less two steps of 0.25 leaves exactly 0, and that ends the
    // wait.
    EXPECT_TRUE(timeout.Check(0.25f));
    EXPECT_FLOAT_EQ(timeout.RemainingSeconds(), 0.0f);
}

}  // namespace
}  // namespace tests
