#include "tracker/protocol/TrackerService.h"

#include <gtest/gtest.h>

#include "foundation/utils/Json.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tracker/protocol/FormBody.h"
#include "tracker/storage/TrackerStore.h"

namespace tracker {
namespace {

using Json = nlohmann::ordered_json;

// A fixed clock, in milliseconds, so that serverTime in an answer can be compared exactly.
constexpr std::int64_t Now = 1'790'000'000'123;

// The fields each endpoint form here starts with. The order matters: a later test expects the
// masked secretKey at index 1 of a recorded request.
FormFields Head(const std::string& secret = "good", const std::string& gameId = "42") {
    return {{"clientApiVersion", "1.2"}, {"secretKey", secret}, {"gameId", gameId}};
}

// Puts the extra fields after the head. It does not replace head fields, so a case that needs one
// missing or malformed encodes its whole list with FormBody instead.
std::string Form(const FormFields& extra, const std::string& secret = "good",
                 const std::string& gameId = "42") {
    FormFields fields = Head(secret, gameId);
    fields.insert(fields.end(), extra.begin(), extra.end());
    return FormBody::Encode(fields);
}

// A body that is not JSON is reported here and becomes a null value. A caller's at() on that null
// then throws, which ends the test rather than comparing against nothing.
Json Body(const Outcome& reply) {
    auto parsed = KestrelUtils::Json::Parse(reply.body);
    EXPECT_TRUE(parsed) << reply.body;
    return parsed.value_or(Json());
}

// Group 1 overrides one of the two remote settings and group 0 none, so the settings in an answer
// show whether the group's values were merged over the game's. The second game has only its
// credentials, for checking what is left out when nothing is configured.
constexpr const char* BaseConfig = R"({"games": [
    {"gameId": 42, "secretKey": "good",
     "gameSettings": {"trackProgress": true, "minClientVersion": 1.2},
     "remoteSettings": {"idfaAuthorizationEnabled": true, "idfaAuthorizationInterval": 1},
     "abTests": [{"id": 3, "groups": [
         {"id": 0, "weight": 1},
         {"id": 1, "weight": 1, "settings": {"idfaAuthorizationInterval": 5}}]}],
     "quality": {"default": 7, "byDeviceModel": {"Slow Phone": 3}}},
    {"gameId": 7, "secretKey": "other"}]})";

class TrackerServiceTest : public ::testing::Test {
protected:
    void SetUp() override { Use(BaseConfig, "{}"); }

    // Can be called again within a test: the store is opened only the first time, so the new
    // service works on the rows the old one wrote. The ASSERT macros return from this function
    // only, not from the test that called it. With failFirst above 0 the new service answers that
    // many endpoint requests with an injected failure.
    void Use(const std::string& config, const std::string& answers, int failFirst = 0) {
        std::string error;
        if (!_store) {
            _store = TrackerStore::Open(_dir.File("t.db"), false, 1, &error);
            ASSERT_TRUE(_store) << error;
        }
        auto parsedConfig = TrackerConfig::Parse(config, &error);
        ASSERT_TRUE(parsedConfig) << error;
        auto parsedAnswers = Answers::Parse(answers, &error);
        ASSERT_TRUE(parsedAnswers) << error;
        _service = std::make_unique<TrackerService>(std::move(*parsedConfig),
                                                    std::move(*parsedAnswers), *_store, failFirst);
    }

    Outcome Post(const std::string& endpoint, const std::string& body) {
        return _service->Handle("POST", "/tracker/" + endpoint, body, Now);
    }
    // Expects acceptance; tests of refusals call Post themselves so that they can look at the
    // status.
    Json Initialize(const std::string& device, const FormFields& extra = {}) {
        FormFields fields = {{"deviceId", device}};
        fields.insert(fields.end(), extra.begin(), extra.end());
        const auto reply = Post("initialize", Form(fields));
        EXPECT_EQ(reply.status, 200) << reply.body;
        return Body(reply);
    }
    std::vector<RecordedRequest> Recorded() {
        std::string error;
        auto all = _store->ReadRequests(&error);
        EXPECT_TRUE(all) << error;
        return all.value_or(std::vector<RecordedRequest>{});
    }
    // A failed count gives -1, so an error cannot pass for an empty table where 0 is expected.
    std::int64_t Count(const char* table) {
        std::string error;
        return _store->CountRows(table, &error).value_or(-1);
    }

    // Members are destroyed in reverse order: the service goes before the store it was given, and
    // the store before the directory that holds its database file.
    tests::TempDir _dir;
    std::unique_ptr<TrackerStore> _store;
    std::unique_ptr<TrackerService> _service;
};

TEST_F(TrackerServiceTest, InitializeAnswersWhatTheConfigurationSaysForTheDevice) {
    const Json answer = Initialize("dev-1", {{"deviceModel", "Fast Phone"}});
    EXPECT_EQ(answer.at("ServerReturnCode"), 0);
    const auto first = answer.at("playerId").get<std::int64_t>();
    EXPECT_GT(first, 0);
    EXPECT_EQ(answer.at("serverTime"), Now);
    EXPECT_EQ(answer.at("abTestId"), 3);
    EXPECT_EQ(answer.at("qualitySetting"), 7);
    // Both settings travel as JSON text inside strings, in the file's member order.
    EXPECT_EQ(answer.at("gameSettings"), R"({"trackProgress":true,"minClientVersion":1.2})");
    const int group = answer.at("abTestGroup").get<int>();
    EXPECT_EQ(answer.at("settings"),
              group == 1 ? R"({"idfaAuthorizationEnabled":true,"idfaAuthorizationInterval":5})"
                         : R"({"idfaAuthorizationEnabled":true,"idfaAuthorizationInterval":1})");

    const auto second = Initialize("dev-2").at("playerId").get<std::int64_t>();
    EXPECT_NE(second, first);
    EXPECT_EQ(Initialize("slow", {{"deviceModel", "Slow Phone"}}).at("qualitySetting"), 3);
    const Json again = Initialize("dev-1");
    EXPECT_EQ(again.at("playerId"), first);
    EXPECT_EQ(again.at("abTestGroup"), group);
    EXPECT_EQ(Count("devices"), 3);

    // A game without tests, settings or rules answers none of them.
    const auto other = Body(Post("initialize", Form({{"deviceId", "dev-1"}}, "other", "7")));
    EXPECT_NE(other.at("playerId"), first);
    EXPECT_NE(other.at("playerId"), second);
    EXPECT_EQ(other.at("gameSettings"), "{}");
    for (const char* absent : {"settings", "qualitySetting", "abTestId", "abTestGroup"})
        EXPECT_FALSE(other.contains(absent)) << absent;
}

TEST_F(TrackerServiceTest, AnAbGroupOnceGivenSurvivesAChangedConfiguration) {
    const int group = Initialize("dev-1").at("abTestGroup").get<int>();
    // Gives the device's present group weight 0 and the other one weight 1. If dev-1 is in group
    // 0, the weights become 0 and 1, so a fresh pick could only land in group 1.
    const std::string onlyTheOther = std::string(R"({"games": [{"gameId": 42, "secretKey": "good",
        "abTests": [{"id": 3, "groups": [{"id": 0, "weight": )") +
                                     (group == 0 ? "0" : "1") + R"(}, {"id": 1, "weight": )" +
                                     (group == 1 ? "0" : "1") + "}]}]}]}";
    // The store survives this call; it is where the group given to dev-1 has to come from.
    Use(onlyTheOther, "{}");
    EXPECT_EQ(Initialize("dev-1").at("abTestGroup"), group);
    // A device not seen before follows the new weights. With groups 0 and 1, 1 - group is the
    // other one.
    EXPECT_EQ(Initialize("dev-new").at("abTestGroup"), 1 - group);
}

TEST_F(TrackerServiceTest, HeadAndCredentialsAreChecked) {
    struct Case {
        std::string body;
        int status;
        int code;
        const char* why;
    };
    const FormFields device = {{"deviceId", "d"}};
    const std::vector<Case> cases = {
        {Form(device, "bad"), 403, 3, "wrong secret"},
        {Form(device, "goo"), 403, 3, "prefix of the secret"},
        {Form(device, "goodX"), 403, 3, "secret with a suffix"},
        {Form(device, "other"), 403, 3, "another game's secret"},
        {Form(device, "good", "43"), 403, 3, "unknown game"},
        {FormBody::Encode({{"clientApiVersion", "1.2"}, {"gameId", "42"}}), 403, 3, "no secret"},
        {FormBody::Encode({{"secretKey", "good"}, {"gameId", "42"}, {"deviceId", "d"}}), 400, 2,
         "no api version"},
        {FormBody::Encode({{"clientApiVersion", "x"}, {"secretKey", "good"}, {"gameId", "42"}}),
         400, 2, "api version not a number"},
        {Form({}), 400, 2, "no device id"},
        {Form({{"deviceId", ""}}), 400, 2, "empty device id"},
        {Form({{"deviceId", std::string("a\0b", 3)}}), 400, 2, "device id with NUL"},
        {Form({{"deviceId", "d"}, {"platform", "android"}}), 400, 2, "platform not a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto reply = Post("initialize", c.body);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(Body(reply), Json({{"ServerReturnCode", c.code}}));
    }
    const auto recorded = Recorded();
    ASSERT_EQ(recorded.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(recorded[i].code, cases[i].code);
        EXPECT_EQ(recorded[i].status, cases[i].status);
        for (const auto& [name, value] : recorded[i].fields) {
            if (name == "secretKey") {
                EXPECT_EQ(value, "***");
            }
        }
    }
    EXPECT_EQ(recorded[0].secretMatched, false);
    EXPECT_EQ(recorded[8].secretMatched, true);
    // A refused device gets no player id; the first accepted one is the only player.
    EXPECT_EQ(Count("players"), 0);
    EXPECT_GT(Initialize("d").at("playerId").get<std::int64_t>(), 0);
    EXPECT_EQ(Count("players"), 1);
}

TEST_F(TrackerServiceTest, EachReportIsCheckedAndStoredInItsTable) {
    const std::string player = std::to_string(Initialize("d").at("playerId").get<std::int64_t>());
    const std::string queue =
        R"({"impressionDataList":[{"k":")" + player + R"(_5","d":30,"i":"{}"}]})";
    struct Case {
        const char* endpoint;
        FormFields fields;
        int code;
        const char* table;
    };
    const std::vector<Case> cases = {
        {"updateSessionData", {{"playerId", player}, {"sessionData", queue}}, 0, "session_entries"},
        {"updateSessionData", {{"playerId", player}, {"sessionData", "{}"}}, 2, nullptr},
        {"updateSessionData",
         {{"playerId", player}, {"sessionData", R"({"impressionDataList":{}})"}},
         2,
         nullptr},
        // An entry that can never be stored is left out; the report is served all the same.
        {"updateSessionData",
         {{"playerId", player},
          {"sessionData", R"({"impressionDataList":[{"k":"x","d":-1,"i":"{}"}]})"}},
         0,
         nullptr},
        {"updateSessionData", {{"playerId", "abc"}, {"sessionData", queue}}, 2, nullptr},
        {"updateSessionData", {{"playerId", "999"}, {"sessionData", queue}}, 4, nullptr},
        {"updateSessionDataSuccess",
         {{"keys", player + "_5," + player + "_6"}},
         0,
         "confirmations"},
        {"updateSessionDataSuccess", {{"keys", "a,,b"}}, 0, "confirmations"},
        {"updateSession",
         {{"playerId", player},
          {"duration", "30"},
          {"rewardedWatched", "1"},
          {"interstitialWatched", "0"},
          {"bannerWatched", "2"}},
         0,
         "legacy_sessions"},
        {"updateSession", {{"playerId", player}, {"duration", "1.5"}}, 2, nullptr},
        {"updatePlayerProgress",
         {{"playerId", player},
          {"progress", R"([{"stepName":"L001","stepCount":1,"stepDuration":3,"status":1}])"}},
         0,
         "progress_steps"},
        {"updatePlayerProgress",
         {{"playerId", player}, {"progress", R"({"stepName":"L001"})"}},
         2,
         nullptr},
        {"updatePlayerProgress",
         {{"playerId", player}, {"progress", R"([{"stepName":"L001","stepCount":"1"}])"}},
         2,
         nullptr},
        {"payment",
         {{"playerId", player},
          {"isSubscription", "0"},
          {"receipt", "r"},
          {"price", "4.99"},
          {"currency", "USD"},
          {"userInitiated", "1"}},
         0,
         "payments"},
        // The client sends no price when it has none; the payment is kept all the same.
        {"payment",
         {{"playerId", player}, {"isSubscription", "0"}, {"receipt", "r2"}, {"userInitiated", "1"}},
         0,
         "payments"},
        {"payment", {{"playerId", player}, {"receipt", "r"}, {"userInitiated", "1"}}, 2, nullptr},
        // A refund has a sign; every price the client can write is taken, nothing beyond it.
        {"payment",
         {{"playerId", player},
          {"isSubscription", "0"},
          {"receipt", "r3"},
          {"price", "-9223372036854775808"},
          {"userInitiated", "1"}},
         0,
         "payments"},
        {"payment",
         {{"playerId", player},
          {"isSubscription", "0"},
          {"receipt", "r4"},
          {"price", "-9.223372036854775808"},
          {"userInitiated", "1"}},
         0,
         "payments"},
        {"payment",
         {{"playerId", player},
          {"isSubscription", "0"},
          {"receipt", "r5"},
          {"price", "0.000000000000000001"},
          {"userInitiated", "1"}},
         0,
         "payments"},
        {"payment",
         {{"playerId", player},
          {"isSubscription", "0"},
          {"receipt", "r6"},
          {"price", "0.0000000000000000001"},
          {"userInitiated", "1"}},
         2,
         nullptr},
        {"payment",
         {{"playerId", player},
          {"isSubscription", "0"},
          {"receipt", "r6"},
          {"price", "+1"},
          {"userInitiated", "1"}},
         2,
         nullptr},
        {"updatePlayerPushAttributes",
         {{"playerId", player}, {"pushToken", "t"}},
         0,
         "push_attributes"},
        {"updatePlayerPushAttributes", {{"playerId", player}}, 2, nullptr},
        {"updatePlayerAbTestAttributes",
         {{"playerId", player}, {"abTestId", "3"}, {"abTestGroup", "2"}},
         0,
         "ab_attributes"},
        {"updatePlayerAbTestAttributes",
         {{"playerId", player}, {"abTestId", "99999999999"}, {"abTestGroup", "2"}},
         2,
         nullptr},
        {"updatePlayerAdvertiserId",
         {{"playerId", player}, {"advertiserId", "ad"}},
         0,
         "advertiser_ids"},
        {"performance",
         {{"deviceModel", "m"},
          {"deviceOs", "o"},
          {"qualitySetting", "7"},
          {"initialFps", "-1"},
          {"finalFps", "55"}},
         0,
         "performance_reports"},
        {"performance", {{"deviceModel", "m"}, {"qualitySetting", "7"}}, 2, nullptr},
        // The tuning chooses a level from 1 to 10.
        {"performance",
         {{"qualitySetting", "0"}, {"initialFps", "30"}, {"finalFps", "55"}},
         2,
         nullptr},
        {"performance",
         {{"qualitySetting", "11"}, {"initialFps", "30"}, {"finalFps", "55"}},
         2,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.endpoint) + " " + FormBody::Encode(c.fields));
        const std::int64_t before = c.table ? Count(c.table) : 0;
        const auto reply = Post(c.endpoint, Form(c.fields));
        EXPECT_EQ(Body(reply), Json({{"ServerReturnCode", c.code}}));
        EXPECT_EQ(reply.status, ReturnCode::StatusOf(c.code));
        if (c.table) {
            EXPECT_GT(Count(c.table), before);
        }
        EXPECT_EQ(Recorded().back().code, c.code);
    }
    // Refused forms left nothing behind but their raw requests.
    EXPECT_EQ(Count("session_entries"), 1);
    EXPECT_EQ(Count("payments"), 5);
    EXPECT_EQ(Count("progress_steps"), 1);
}

TEST_F(TrackerServiceTest, AResentQueueIsStoredOnce) {
    const std::string player = std::to_string(Initialize("d").at("playerId").get<std::int64_t>());
    const std::string queue = R"({"impressionDataList":[{"k":")" + player +
                              R"(_5","d":30,"i":"{}"},{"k":")" + player +
                              R"(_6","d":4,"i":"{}"}]})";
    // Stands for a client that sends its queue again because it never saw the answer. Each copy
    // must be accepted, or the client would have no reason to stop.
    for (int copy = 0; copy < 3; ++copy) {
        EXPECT_EQ(
            Post("updateSessionData", Form({{"playerId", player}, {"sessionData", queue}})).status,
            200);
    }
    // The two entries differ in their keys, 1000_5 and 1000_6, and the repeats add nothing.
    EXPECT_EQ(Count("session_entries"), 2);
    // The raw log does not drop repeats: one initialize and three copies make 4.
    EXPECT_EQ(Count("requests"), 4);
}

// A raw member written over the answer is what the device got; its row records it when the
// client can read it as a 32-bit integer, and as no value otherwise.
TEST_F(TrackerServiceTest, TheDeviceRowFollowsRawMembersOfTheAnswer) {
    struct Case {
        const char* member;
        std::optional<std::string> recorded;
    };
    const std::vector<Case> cases = {
        {"5", "5"},
        {R"("5")", "5"},
        {R"("high")", std::nullopt},
        {"5.5", std::nullopt},
        {"1e20", std::nullopt},
        {"null", std::nullopt},
    };
    int device = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        Use(BaseConfig, std::string(R"({"initializeAnswer": {"qualitySetting": )") + c.member +
                            R"(, "abTestGroup": )" + c.member + "}}");
        const std::int64_t player =
            Initialize("raw-" + std::to_string(++device)).at("playerId").get<std::int64_t>();
        std::string error;
        const auto rows = _store->Query(
            "SELECT quality_setting, ab_test_group, ab_test_id FROM devices WHERE player_id = $1",
            {player}, &error);
        ASSERT_TRUE(rows && rows->size() == 1) << error;
        EXPECT_EQ(rows->front()[0], c.recorded);
        EXPECT_EQ(rows->front()[1], c.recorded);
        // The configured test stays as it was assigned.
        EXPECT_EQ(rows->front()[2], "3");
    }
}

TEST_F(TrackerServiceTest, TheAnswersFileForcesAnswersOverTheRealLogic) {
    Use(BaseConfig, R"({
        "games": [{"gameId": 9, "secretKey": "test-only"}],
        "gameSettings": {"b": 1}, "settings": {"speed": 1.5}, "qualitySetting": 2,
        "abTestId": 8, "abTestGroup": 5,
        "endpoints": {"updateSessionData": {"status": 500, "body": "busy"},
                      "updatePlayerProgress": {"body": "[1,2]"},
                      "payment": {"status": 503}},
        "initializeAnswer": {"serverTime": 1e300, "extra": null}})");
    const Json answer = Body(Post("initialize", Form({{"deviceId", "d"}}, "test-only", "9")));
    EXPECT_GT(answer.at("playerId").get<std::int64_t>(), 0);
    EXPECT_EQ(answer.at("gameSettings"), R"({"b":1})");
    EXPECT_EQ(answer.at("settings"), R"({"speed":1.5})");
    EXPECT_EQ(answer.at("qualitySetting"), 2);
    EXPECT_EQ(answer.at("abTestId"), 8);
    EXPECT_EQ(answer.at("abTestGroup"), 5);
    EXPECT_EQ(answer.at("serverTime"), 1e300);
    EXPECT_TRUE(answer.at("extra").is_null());

    const std::string player = std::to_string(answer.at("playerId").get<std::int64_t>());
    const std::string queue =
        R"({"impressionDataList":[{"k":")" + player + R"(_5","d":30,"i":"{}"}]})";
    const auto busy = Post("updateSessionData",
                           Form({{"playerId", player}, {"sessionData", queue}}, "test-only", "9"));
    EXPECT_EQ(busy.status, 500);
    EXPECT_EQ(busy.body, "busy");
    // A forced refusal takes nothing, as a refusing server would.
    EXPECT_EQ(Count("session_entries"), 0);
    const auto progress = Post(
        "updatePlayerProgress",
        Form({{"playerId", player},
              {"progress", R"([{"stepName":"L001","stepCount":1,"stepDuration":3,"status":1}])"}},
             "test-only", "9"));
    EXPECT_EQ(progress.status, 200);
    EXPECT_EQ(progress.body, "[1,2]");
    EXPECT_EQ(Count("progress_steps"), 1);
    // Forced answers never hide a refusal of bad credentials.
    EXPECT_EQ(Post("updateSessionData", Form({}, "bad", "9")).status, 403);
}

TEST_F(TrackerServiceTest, FailFirstInjectsFailuresIntoTheFirstEndpointRequests) {
    Use(BaseConfig, "{}", 2);
    // An unknown path does not use up one of the two failures: both are still there for the next
    // two requests.
    EXPECT_EQ(_service->Handle("POST", "/tracker/nothing", Form({}), Now).status, 404);
    const auto first = Post("initialize", Form({{"deviceId", "d"}}));
    EXPECT_EQ(first.status, 500);
    EXPECT_EQ(first.body, "injected failure");
    // The injected failure comes ahead of the refusal a bad secret would get, so this is 500 and
    // not 403.
    EXPECT_EQ(Post("initialize", Form({{"deviceId", "d"}}, "bad")).status, 500);
    // The third endpoint request is past the limit of 2 and is served normally.
    EXPECT_EQ(Post("initialize", Form({{"deviceId", "d"}})).status, 200);

    const auto recorded = Recorded();
    ASSERT_EQ(recorded.size(), 4u);
    // Whether the secret matched is still worked out and recorded for requests that were failed on
    // purpose.
    EXPECT_EQ(recorded[1].secretMatched, true);
    EXPECT_EQ(recorded[2].secretMatched, false);
    EXPECT_EQ(recorded[3].status, 200);
}

TEST_F(TrackerServiceTest, AnythingOutsideTheTenEndpointsIsNotFoundButRecorded) {
    // Covers near misses of the prefix, a missing or extra path segment, and a real endpoint
    // called with the wrong method.
    const std::vector<std::pair<std::string, std::string>> requests = {
        {"POST", "/tracker/unknown"},   {"POST", "/tracker/"},
        {"POST", "/tracker"},           {"POST", "/initialize"},
        {"POST", "/trackerinitialize"}, {"POST", "/tracker/initialize/x"},
        {"GET", "/tracker/initialize"},
    };
    for (const auto& [method, path] : requests) {
        SCOPED_TRACE(method + " " + path);
        EXPECT_EQ(_service->Handle(method, path, Form({}), Now).status, 404);
    }
    const auto recorded = Recorded();
    ASSERT_EQ(recorded.size(), requests.size());
    // With no endpoint to name, the record keeps the whole path.
    EXPECT_EQ(recorded[0].endpoint, "/tracker/unknown");
    // Index 1 because Head puts secretKey second; it is masked on unknown paths too.
    EXPECT_EQ(recorded[0].fields[1], (std::pair<std::string, std::string>("secretKey", "***")));
}

TEST_F(TrackerServiceTest, AFailedRecordIsAnsweredAsAServerError) {
    const std::string player = std::to_string(Initialize("d").at("playerId").get<std::int64_t>());
    // The raw log's table is gone: nothing can be committed.
    auto db = TrackerStore::Open(_dir.File("t.db"), false, 1, nullptr);
    ASSERT_TRUE(db);
    // Closes this second handle before another process changes the schema.
    db.reset();
    // Needs the sqlite3 command-line tool on the machine. A result of 0 means that the shell ran
    // it and the table was dropped.
    ASSERT_EQ(system(("sqlite3 '" + _dir.File("t.db") + "' 'DROP TABLE request_fields'").c_str()),
              0);

    // Has to exist before the request, since the error is logged while Post runs.
    tests::LogCapture log;
    const auto reply = Post("updateSession", Form({{"playerId", player},
                                                   {"duration", "3"},
                                                   {"rewardedWatched", "0"},
                                                   {"interstitialWatched", "0"},
                                                   {"bannerWatched", "0"}}));
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(Body(reply), Json({{"ServerReturnCode", -1}}));
    EXPECT_TRUE(log.Contains(platform::LogChannel::Error, "cannot record"));
    // The form itself was valid, so a row here would mean that the report was kept without its
    // request. Both have to be committed together or not at all.
    EXPECT_EQ(Count("legacy_sessions"), 0);
}

TEST_F(TrackerServiceTest, AReloadTakesTheNewConfiguration) {
    // Refused before the reload, which shows that the later acceptance comes from the new
    // configuration.
    EXPECT_EQ(Post("initialize", Form({{"deviceId", "d"}}, "new-secret")).status, 403);
    std::string error;
    auto config =
        TrackerConfig::Parse(R"({"games": [{"gameId": 42, "secretKey": "new-secret"}]})", &error);
    ASSERT_TRUE(config) << error;
    // The same service object carries on with the new games and with empty answers, so nothing is
    // forced.
    _service->Reload(std::move(*config), Answers{});
    EXPECT_EQ(Post("initialize", Form({{"deviceId", "d"}}, "new-secret")).status, 200);
    // The old secret stops working at once; the new one replaces it rather than being added.
    EXPECT_EQ(Post("initialize", Form({{"deviceId", "d"}}, "good")).status, 403);
}

}  // namespace
}  // namespace tracker
