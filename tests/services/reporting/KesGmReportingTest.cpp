#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/ITrackingPermission.h"
#include "services/core/KesGmTracker.h"
#include "tests/services/reporting/ReportingFixture.h"
#include "tests/support/FakeTrackingPermission.h"

namespace tests {
namespace {

using platform::LogChannel;
using Price = KestrelGM::KesGmReporting::Price;
using AnswerMap = KestrelGM::KesGmReporting::Answer;

// Adds a recorder for payment callbacks to the shared fixture; the other reports are checked with
// small lambdas.
class ReportingTest : public ReportingFixture {
protected:
    // The call count separates a callback that was not run (0) from one that ran and reported
    // failure (1 with success false). The other two fields hold the latest call only.
    struct Outcome {
        int calls = 0;
        bool success = false;
        std::optional<AnswerMap> answer;
    };
    // The returned callback holds a reference to the outcome, so the outcome must outlive every
    // answer a test delivers. The answer itself is copied and stays readable afterwards.
    KestrelGM::KesGmReporting::PaymentCallback Record(Outcome& outcome) {
        return [&outcome](bool success, const std::optional<AnswerMap>& answer) {
            ++outcome.calls;
            outcome.success = success;
            outcome.answer = answer;
        };
    }
};

TEST(PriceTest, KeepsItsOwnDecimalPlaces) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"4.99", "4.99"}, {"5.00", "5.00"}, {"0.5", "0.5"}, {"12", "12"}, {"-0.05", "-0.05"}};
    for (const auto& [text, expected] : cases) {
        const auto price = Price::Parse(text);
        ASSERT_TRUE(price) << text;
        EXPECT_EQ(price->ToString(), expected);
    }
    for (const char* bad :
         {"", "4.", ".5", "4,99", "1e3", "abc", "99999999999999999999", "0.0000000000000000001"})
        EXPECT_FALSE(Price::Parse(bad)) << bad;
    // The extremes of the type are written whole; the tracker takes every one of them.
    EXPECT_EQ((Price{INT64_MIN, 0}).ToString(), "-9223372036854775808");
    EXPECT_EQ((Price{INT64_MIN, Price::MaxScale}).ToString(), "-9.223372036854775808");
    EXPECT_EQ((Price{1, Price::MaxScale}).ToString(), "0.000000000000000001");
}

TEST_F(ReportingTest, APriceOfMorePlacesThanTheTrackerTakesIsNotSent) {
    StartClient();
    for (const std::int32_t scale : {Price::MaxScale + 1, -1}) {
        Outcome outcome;
        Rep().Payment(false, "receipt", true, Price{499, scale}, "USD", Record(outcome));
        Frames(2);
        EXPECT_EQ(outcome.calls, 1) << scale;
        EXPECT_FALSE(outcome.success) << scale;
    }
    EXPECT_TRUE(PostsTo("/payment").empty());
}

TEST_F(ReportingTest, PaymentSendsItsFieldsAndHandsTheAnswerOver) {
    StartClient();
    Outcome outcome;
    Rep().Payment(false, "receipt-text-1234", true, Price::Parse("4.99"), "USD", Record(outcome));
    Frames(2);
    const auto posts = PostsTo("/payment");
    ASSERT_EQ(posts.size(), 1u);
    // The vectors are compared in order, so an extra, missing or moved field fails here. The three
    // head fields are skipped by the helper.
    EXPECT_EQ(FieldNamesAfterHead(*posts[0]),
              (std::vector<std::string>{"playerId", "isSubscription", "receipt", "price",
                                        "currency", "userInitiated"}));
    EXPECT_EQ(posts[0]->Field("playerId"), "9001");
    // Booleans go out as "0" and "1", not as words.
    EXPECT_EQ(posts[0]->Field("isSubscription"), "0");
    EXPECT_EQ(posts[0]->Field("receipt"), "receipt-text-1234");
    EXPECT_EQ(posts[0]->Field("price"), "4.99");
    EXPECT_EQ(posts[0]->Field("currency"), "USD");
    EXPECT_EQ(posts[0]->Field("userInitiated"), "1");
    // No time-out on the wire, yet the request still ends.
    EXPECT_EQ(posts[0]->options.timeoutSeconds, KestrelGM::KesGmTracker::FireOnceTimeoutSeconds);
    // The flag is up from the post until the answer is delivered, and it is what makes a second
    // payment in that window be refused.
    EXPECT_TRUE(Rep().IsPaymentInProgress());

    // Success takes both HTTP 200 and a ServerReturnCode of 0; the remaining fields reach the
    // callback as parsed values.
    Answer("/payment", 200, R"({"ServerReturnCode":0,"valid":true})");
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_TRUE(outcome.success);
    ASSERT_TRUE(outcome.answer);
    EXPECT_EQ((*outcome.answer)["valid"], true);
    EXPECT_TRUE(log.Contains(LogChannel::Info, "Payment APPROVED!"));
    EXPECT_FALSE(Rep().IsPaymentInProgress());
}

TEST_F(ReportingTest, PaymentLogLineShowsOnlyTheReceiptsLengthAndEnd) {
    StartClient();
    Rep().Payment(true, "SECRET-RECEIPT-abcd", false, std::nullopt, std::nullopt, {});
    Frames(2);
    // Searches every entry on every channel, because a receipt leaked by some other log line would
    // be just as bad.
    for (const auto& entry : log.entries)
        EXPECT_EQ(entry.text.find("SECRET-RECEIPT"), std::string::npos) << entry.text;
    // Absent price and currency leave their labels with nothing behind them. SECRET-RECEIPT-abcd
    // has 19 characters, of which only the last four are shown.
    EXPECT_TRUE(log.Contains(LogChannel::Warning,
                             "Payment:\nIsSubscription: True\nPrice: \nCurrency: \n"
                             "IsNewPayment: False\nReceipt: (19 characters, ending \"abcd\")"));
}

TEST_F(ReportingTest, PaymentLeavesOutAbsentPriceAndCurrency) {
    StartClient();
    // No callback is passed, so the answer below has to be handled without one.
    Rep().Payment(false, "r", false, std::nullopt, std::nullopt, {});
    Frames(2);
    ASSERT_EQ(PostsTo("/payment").size(), 1u);
    EXPECT_EQ(FieldNamesAfterHead(*PostsTo("/payment")[0]),
              (std::vector<std::string>{"playerId", "isSubscription", "receipt", "userInitiated"}));
    // Ends the first payment. While it is still in flight the next call would be refused and no
    // second post would appear.
    Answer("/payment", 200, "{}");

    // An empty currency is still a currency.
    Rep().Payment(false, "r", false, Price::Parse("5.00"), std::string(), {});
    Frames(2);
    ASSERT_EQ(PostsTo("/payment").size(), 2u);
    EXPECT_EQ(PostsTo("/payment")[1]->Field("price"), "5.00");
    EXPECT_EQ(PostsTo("/payment")[1]->Field("currency"), "");
}

struct PaymentFailureCase {
    long status;
    std::string body;
    // Whether the callback receives a parsed answer along with the failure.
    bool answerHandedOver;
};

// All rows share one client, so each failure must also release the in-progress flag; otherwise the
// next row would post nothing and its callback count would stay 0.
TEST_F(ReportingTest, RefusedPaymentsReportFailure) {
    // The first row is an HTTP success that the server still refuses with code 3, and its answer
    // is handed over so the caller can read the error. A body that is not JSON, a 500 and a status
    // of 0 give no answer.
    const std::vector<PaymentFailureCase> cases = {
        {200, R"({"ServerReturnCode":3,"error":"bad receipt"})", true},
        {200, "not json", false},
        {500, "oops", false},
        {0, "", false},
    };
    StartClient();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        Outcome outcome;
        Rep().Payment(false, "r", true, std::nullopt, std::nullopt, Record(outcome));
        Frames(2);
        Answer("/payment", c.status, c.body);
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_FALSE(outcome.success);
        EXPECT_EQ(outcome.answer.has_value(), c.answerHandedOver);
    }
    // For the 500 the raw body, "oops", is what appears as the errorCode.
    EXPECT_TRUE(
        log.Contains(LogChannel::Error, "Payment REJECTED! responseCode: 500 errorCode: oops"));
}

TEST_F(ReportingTest, PaymentWithEmptyReceiptSendsNothing) {
    StartClient();
    Outcome outcome;
    Rep().Payment(false, "", true, std::nullopt, std::nullopt, Record(outcome));
    Frames(2);
    EXPECT_TRUE(PostsTo("/payment").empty());
    // The caller is told at once, with a failure, although no request was made.
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.success);
    EXPECT_TRUE(log.Contains(LogChannel::Error, "Receipt is EMPTY!"));
}

TEST_F(ReportingTest, PaymentBeforeInitializationWaitsForIt) {
    BuildFacade();
    Outcome outcome;
    Rep().Payment(false, "r", true, std::nullopt, std::nullopt, Record(outcome));
    Frames(2);
    // A payment waiting for the handshake does not count as in progress; the flag goes up only
    // once it is sent.
    EXPECT_FALSE(Rep().IsPaymentInProgress());
    // Completing the handshake releases the waiting call, which then posts without being repeated
    // by the caller.
    Handshake();
    Frames(2);
    EXPECT_EQ(PostsTo("/payment").size(), 1u);
    EXPECT_TRUE(Rep().IsPaymentInProgress());
}

TEST_F(ReportingTest, SecondPaymentWhileOneRunsIsRefused) {
    StartClient();
    Outcome first;
    Outcome second;
    Rep().Payment(false, "r1", true, std::nullopt, std::nullopt, Record(first));
    Frames(2);
    Rep().Payment(false, "r2", true, std::nullopt, std::nullopt, Record(second));
    Frames(2);
    EXPECT_EQ(PostsTo("/payment").size(), 1u);
    Answer("/payment", 200, R"({"ServerReturnCode":0})");
    EXPECT_EQ(first.calls, 1);
    // A refused second payment gets no callback at all, not even a failure, so callers can't wait
    // for one.
    EXPECT_EQ(second.calls, 0);
}

TEST_F(ReportingTest, PushTokenGoesOncePerInstallAndIsRetried) {
    StartClient();
    Rep().UpdatePushToken("", "os-1");
    Frames(2);
    EXPECT_TRUE(log.Contains(LogChannel::Error, "Push token can NOT be empty"));
    EXPECT_TRUE(PostsTo("/updatePlayerPushAttributes").empty());

    Rep().UpdatePushToken("tok-1", "os-1");
    Frames(2);
    ASSERT_EQ(PostsTo("/updatePlayerPushAttributes").size(), 1u);
    // The second argument, "os-1", is not among the posted fields.
    EXPECT_EQ(FieldNamesAfterHead(*PostsTo("/updatePlayerPushAttributes")[0]),
              (std::vector<std::string>{"playerId", "pushToken"}));
    EXPECT_EQ(PostsTo("/updatePlayerPushAttributes")[0]->options.timeoutSeconds, 10);
    Answer("/updatePlayerPushAttributes", 500, "no");
    // Nine seconds after the refusal the retry is still waiting; the next 1.5 bring the total to
    // 10.5 and past the ten-second delay.
    Seconds(9);
    EXPECT_EQ(PostsTo("/updatePlayerPushAttributes").size(), 1u);
    Seconds(1.5);
    ASSERT_EQ(PostsTo("/updatePlayerPushAttributes").size(), 2u);
    Answer("/updatePlayerPushAttributes", 200, R"({"ServerReturnCode":0})");
    EXPECT_TRUE(config->IsPushTokenSent());

    // Even a different token is refused once one has been accepted, because the check looks at the
    // sent flag and not at the token.
    Rep().UpdatePushToken("tok-2", "os-1");
    Frames(2);
    EXPECT_TRUE(log.Contains(LogChannel::Error, "PushToken is ALREADY updated!"));
    EXPECT_EQ(PostsTo("/updatePlayerPushAttributes").size(), 2u);
}

TEST_F(ReportingTest, AbTestReportsOnceWithoutRetry) {
    StartClient();
    std::vector<bool> results;
    Rep().UpdateAbTestAttributes(3, 2, [&results](bool ok) { results.push_back(ok); });
    Frames(2);
    const auto posts = PostsTo("/updatePlayerAbTestAttributes");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(FieldNamesAfterHead(*posts[0]),
              (std::vector<std::string>{"playerId", "abTestId", "abTestGroup"}));
    EXPECT_EQ(posts[0]->Field("abTestId"), "3");
    EXPECT_EQ(posts[0]->Field("abTestGroup"), "2");
    Answer("/updatePlayerAbTestAttributes", 500);
    EXPECT_EQ(results, std::vector<bool>{false});
    // Fifteen seconds is longer than the ten-second retry delay of the push token, so a retry
    // would have shown up by now.
    Seconds(15);
    EXPECT_EQ(PostsTo("/updatePlayerAbTestAttributes").size(), 1u);
}

TEST_F(ReportingTest, AbTestBeforeInitializationIsRefused) {
    BuildFacade();
    int calls = 0;
    // Unlike a payment, this call does not wait for the handshake: it is dropped with an error and
    // its callback is not run.
    Rep().UpdateAbTestAttributes(3, 2, [&calls](bool) { ++calls; });
    Frames(2);
    EXPECT_TRUE(log.Contains(LogChannel::Error, "Kestrel GM is NOT initialized yet!"));
    EXPECT_EQ(calls, 0);
}

TEST_F(ReportingTest, AdvertisingIdGoesInTheFirstSessionAndIsRetried) {
    StartClient();
    config->OnAdvertisingIdReceived("1111-2222", true, "");
    Frames(2);
    ASSERT_EQ(PostsTo("/updatePlayerAdvertiserId").size(), 1u);
    EXPECT_EQ(PostsTo("/updatePlayerAdvertiserId")[0]->Field("advertiserId"), "1111-2222");
    Answer("/updatePlayerAdvertiserId", 0, "");
    EXPECT_TRUE(
        log.Contains(LogChannel::Error, "Player Advertising Id could NOT be updated! Retrying..."));
    // A status of 0 counts as a failure too, and 10.5 seconds take the clock past the retry delay.
    Seconds(10.5);
    ASSERT_EQ(PostsTo("/updatePlayerAdvertiserId").size(), 2u);
    Answer("/updatePlayerAdvertiserId", 200);
    EXPECT_TRUE(config->IsAdvertisingIdUpdated());
}

TEST_F(ReportingTest, AllZeroAdvertisingIdIsNeverSent) {
    StartClient();
    // The id is stored directly and the events are raised by hand, so the refusal must come from
    // the reporter's own check of the id.
    config->SetAdvertisingId(std::string(KestrelGM::KesGmConfig::ZeroAdvertisingId));
    KestrelGM::KesGmConfig::AdvertisingIdReceived().Raise();
    Idfa::AuthorizationStatusChanged().Raise(
        KestrelGM::Models::IDFAAuthorizationStatus::Authorized);
    Frames(4);
    EXPECT_TRUE(PostsTo("/updatePlayerAdvertiserId").empty());
}

TEST_F(ReportingTest, LaterSessionSendsTheIdOnlyAfterTrackingIsAuthorized) {
    // A phone whose user has not decided yet when the client starts.
    facts.platform = platform::RuntimePlatform::IPhonePlayer;
    // The status must be undecided before the client starts, because a later authorization is
    // acted on only in that case.
    FakeTrackingPermission permission(platform::ITrackingPermission::NotDetermined);
    platform::Platform::Current().trackingPermission = &permission;
    ASSERT_TRUE(Idfa::IsAuthorizationNeeded());
    // Has to be stored before StartClient; the assertion below confirms that the config then sees
    // a later session.
    prefs.SetInt("gmIsFirstTime", 0);
    StartClient();
    ASSERT_FALSE(config->IsFirstSession());
    config->SetAdvertisingId(std::string("1111-2222"));
    // Marks the id as already delivered, so the post further down shows that this flag does not
    // block a send after authorization.
    config->SetIsAdvertisingIdUpdated(true);

    KestrelGM::KesGmConfig::AdvertisingIdReceived().Raise();
    Frames(2);
    EXPECT_TRUE(log.Contains(LogChannel::Warning, "Not First Session, Skip Advertiser Id Update"));
    EXPECT_TRUE(PostsTo("/updatePlayerAdvertiserId").empty());

    // Sent although it was sent before; only the first answer counts.
    Idfa::AuthorizationStatusChanged().Raise(
        KestrelGM::Models::IDFAAuthorizationStatus::Authorized);
    Frames(2);
    ASSERT_EQ(PostsTo("/updatePlayerAdvertiserId").size(), 1u);
    EXPECT_EQ(PostsTo("/updatePlayerAdvertiserId")[0]->Field("advertiserId"), "1111-2222");
    Answer("/updatePlayerAdvertiserId", 200);
    // A repeated authorization must not post the id again.
    Idfa::AuthorizationStatusChanged().Raise(
        KestrelGM::Models::IDFAAuthorizationStatus::Authorized);
    Frames(2);
    EXPECT_EQ(PostsTo("/updatePlayerAdvertiserId").size(), 1u);
}

// Counterpart of the test above: again a later session with an id at hand, but the tracking status
// was settled at start, so the Authorized event changes nothing.
TEST_F(ReportingTest, TrackingAnswerIsIgnoredWhenTheStatusWasDecidedAtStart) {
    prefs.SetInt("gmIsFirstTime", 0);
    StartClient();  // off iOS the status is NotNecessary
    config->SetAdvertisingId(std::string("1111-2222"));
    Idfa::AuthorizationStatusChanged().Raise(
        KestrelGM::Models::IDFAAuthorizationStatus::Authorized);
    Frames(2);
    EXPECT_TRUE(PostsTo("/updatePlayerAdvertiserId").empty());
}

}  // namespace
}  // namespace tests
