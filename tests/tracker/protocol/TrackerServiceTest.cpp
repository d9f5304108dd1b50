#include "tracker/protocol/TrackerService.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "foundation/utils/Json.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tracker/storage/RequestStore.h"

namespace tracker {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::int64_t Now = 1'790'000'000'123;

std::string Form(const std::string& secret, const FormFields& extra = {},
                 const std::string& gameId = "42") {
    FormFields fields = {{"clientApiVersion", "1.2"}, {"secretKey", secret}, {"gameId", gameId}};
    fields.insert(fields.end(), extra.begin(), extra.end());
    return FormBody::Encode(fields);
}

Answers ParseAnswers(const std::string& text) {
    std::string error;
    auto answers = Answers::Parse(text, &error);
    EXPECT_TRUE(answers) << error;
    return answers.value_or(Answers{});
}

Json Body(const TrackerReply& reply) {
    auto parsed = KestrelUtils::Json::Parse(reply.body);
    EXPECT_TRUE(parsed) << reply.body;
    return parsed.value_or(Json());
}

class TrackerServiceTest : public ::testing::Test {
protected:
    static constexpr const char* BaseAnswers = R"({
        "games": [{"gameId": 42, "secretKey": "good"}, {"gameId": 7, "secretKey": "other"}],
        "gameSettings": {"b": 1, "a": [true, "x"]},
        "settings": {"speed": 1.5},
        "qualitySetting": 7, "abTestId": 3, "abTestGroup": 1,
        "endpoints": {"updateSessionData": {"status": 500, "body": "busy"},
                      "updatePlayerProgress": {"body": "[1,2]"},
                      "payment": {"status": 503},
                      "initialize": {"status": 200}}
    })";

    void Use(const std::string& answers, int failFirst = 0) {
        std::string error;
        _store = RequestStore::Open(_dir.File("t.db"), &error);
        ASSERT_TRUE(_store) << error;
        _service = std::make_unique<TrackerService>(ParseAnswers(answers), *_store, failFirst);
    }
    void SetUp() override { Use(BaseAnswers); }

    TrackerReply Post(const std::string& endpoint, const std::string& body) {
        return _service->Handle("POST", "/tracker/" + endpoint, body, Now);
    }
    std::vector<RecordedRequest> Recorded() {
        std::string error;
        auto all = _store->ReadAll(&error);
        EXPECT_TRUE(all) << error;
        return all.value_or(std::vector<RecordedRequest>{});
    }

    tests::TempDir _dir;
    std::unique_ptr<RequestStore> _store;
    std::unique_ptr<TrackerService> _service;
};

TEST_F(TrackerServiceTest, InitializeAnswerHoldsSettingsAsJsonTextAndAStablePlayerId) {
    const auto reply = Post("initialize", Form("good", {{"deviceId", "dev-1"}}));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.contentType, "application/json");
    const Json answer = Body(reply);
    EXPECT_EQ(answer.at("ServerReturnCode"), 0);
    EXPECT_EQ(answer.at("playerId"), 1000);
    EXPECT_EQ(answer.at("abTestId"), 3);
    EXPECT_EQ(answer.at("abTestGroup"), 1);
    EXPECT_EQ(answer.at("serverTime"), Now);
    EXPECT_EQ(answer.at("qualitySetting"), 7);
    ASSERT_TRUE(answer.at("gameSettings").is_string());
    ASSERT_TRUE(answer.at("settings").is_string());
    // Member order survives, so the client sees the file's text as written.
    EXPECT_EQ(answer.at("gameSettings"), R"({"b":1,"a":[true,"x"]})");
    EXPECT_EQ(answer.at("settings"), R"({"speed":1.5})");

    EXPECT_EQ(Body(Post("initialize", Form("good", {{"deviceId", "dev-2"}}))).at("playerId"), 1001);
    EXPECT_EQ(Body(Post("initialize", Form("good", {{"deviceId", "dev-1"}}))).at("playerId"), 1000);
}

TEST_F(TrackerServiceTest, InitializeLeavesOutWhatTheAnswersDoNotHave) {
    Use(R"({"games": [{"gameId": 42, "secretKey": "good"}]})");
    const Json answer = Body(Post("initialize", Form("good", {{"deviceId", "d"}})));
    EXPECT_EQ(answer.at("gameSettings"), "{}");
    for (const char* absent : {"settings", "qualitySetting", "abTestId", "abTestGroup"})
        EXPECT_FALSE(answer.contains(absent)) << absent;
}

TEST_F(TrackerServiceTest, InitializeWithoutDeviceIdIsRefusedAsMalformed) {
    for (const auto& extra : {FormFields{}, FormFields{{"deviceId", ""}}}) {
        const auto reply = Post("initialize", Form("good", extra));
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(Body(reply).at("ServerReturnCode"), TrackerService::MalformedCode);
    }
}

TEST_F(TrackerServiceTest, WrongCredentialsAreRefusedAndRecordedMasked) {
    struct Case {
        std::string body;
        const char* why;
    };
    const std::vector<Case> cases = {
        {Form("bad", {{"deviceId", "d"}}), "wrong secret"},
        {Form("goo", {{"deviceId", "d"}}), "prefix of the secret"},
        {Form("goodX", {{"deviceId", "d"}}), "secret with a suffix"},
        {Form("other", {{"deviceId", "d"}}), "another game's secret"},
        {Form("good", {{"deviceId", "d"}}, "43"), "unknown game"},
        {FormBody::Encode({{"clientApiVersion", "1.2"}, {"gameId", "42"}}), "no secret"},
        {FormBody::Encode({{"secretKey", "good"}}), "no game id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto reply = Post("initialize", c.body);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(Body(reply), Json::parse(R"({"ServerReturnCode":3})"));
    }
    const auto recorded = Recorded();
    ASSERT_EQ(recorded.size(), cases.size());
    for (const auto& request : recorded) {
        EXPECT_EQ(request.secretMatched, false);
        for (const auto& [name, value] : request.fields) {
            if (name == "secretKey") {
                EXPECT_EQ(value, "***");
            }
        }
    }
    // A refused device gets no player id, so the first accepted one still starts the count.
    EXPECT_EQ(Body(Post("initialize", Form("good", {{"deviceId", "d"}}))).at("playerId"), 1000);
}

TEST_F(TrackerServiceTest, ForcedAnswersReplaceStatusAndOrBody) {
    struct Case {
        std::string endpoint;
        int status;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"updateSessionData", 500, "busy"},
        {"updatePlayerProgress", 200, "[1,2]"},
        {"payment", 503, R"({"ServerReturnCode":0})"},
        {"updateSession", 200, R"({"ServerReturnCode":0})"},
        {"performance", 200, R"({"ServerReturnCode":0})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endpoint);
        const auto reply = Post(c.endpoint, Form("good"));
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.body);
    }
    // The refusal of bad credentials is not overridden by a forced answer.
    const auto refused = Post("updateSessionData", Form("bad"));
    EXPECT_EQ(refused.status, 200);
    EXPECT_EQ(Body(refused).at("ServerReturnCode"), 3);

    const auto recorded = Recorded();
    ASSERT_EQ(recorded.size(), cases.size() + 1);
    EXPECT_EQ(recorded[0].status, 500);
    EXPECT_EQ(recorded[2].status, 503);
}

TEST_F(TrackerServiceTest, RawInitializeMembersOverrideTheNormalAnswer) {
    Use(R"({"games": [{"gameId": 42, "secretKey": "good"}],
            "initializeAnswer": {"playerId": "abc", "serverTime": 1e300, "extra": null,
                                 "ServerReturnCode": "0"}})");
    const Json answer = Body(Post("initialize", Form("good", {{"deviceId", "d"}})));
    EXPECT_EQ(answer.at("playerId"), "abc");
    EXPECT_EQ(answer.at("serverTime"), 1e300);
    EXPECT_TRUE(answer.at("extra").is_null());
    EXPECT_EQ(answer.at("ServerReturnCode"), "0");
    // Overridden members keep their place; the rest stay as they were.
    EXPECT_EQ(answer.begin().key(), "ServerReturnCode");
    EXPECT_EQ(answer.at("gameSettings"), "{}");
}

TEST_F(TrackerServiceTest, FailFirstInjectsFailuresIntoTheFirstEndpointRequests) {
    Use(BaseAnswers, 2);
    EXPECT_EQ(_service->Handle("POST", "/tracker/nothing", Form("good"), Now).status, 404);
    const auto first = Post("updateSession", Form("good"));
    EXPECT_EQ(first.status, 500);
    EXPECT_EQ(first.body, "injected failure");
    EXPECT_EQ(Post("initialize", Form("bad", {{"deviceId", "d"}})).status, 500);
    EXPECT_EQ(Post("updateSession", Form("good")).status, 200);

    const auto recorded = Recorded();
    ASSERT_EQ(recorded.size(), 4u);
    EXPECT_EQ(recorded[1].status, 500);
    EXPECT_EQ(recorded[1].secretMatched, true);
    EXPECT_EQ(recorded[2].status, 500);
    EXPECT_EQ(recorded[2].secretMatched, false);
    EXPECT_EQ(recorded[3].status, 200);
}

TEST_F(TrackerServiceTest, AnythingOutsideTheTenEndpointsIsNotFoundButRecorded) {
    const std::vector<std::pair<std::string, std::string>> requests = {
        {"POST", "/tracker/unknown"},   {"POST", "/tracker/"},
        {"POST", "/tracker"},           {"POST", "/initialize"},
        {"POST", "/trackerinitialize"}, {"POST", "/tracker/initialize/x"},
        {"GET", "/tracker/initialize"},
    };
    for (const auto& [method, path] : requests) {
        SCOPED_TRACE(method + " " + path);
        const auto reply = _service->Handle(method, path, Form("good"), Now);
        EXPECT_EQ(reply.status, 404);
    }
    const auto recorded = Recorded();
    ASSERT_EQ(recorded.size(), requests.size());
    EXPECT_EQ(recorded[0].endpoint, "/tracker/unknown");
    EXPECT_EQ(recorded[0].fields[1], (std::pair<std::string, std::string>("secretKey", "***")));
}

TEST_F(TrackerServiceTest, AFailedRecordIsNotAnsweredAsSuccess) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(_dir.File("t.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE request_fields", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    tests::LogCapture log;
    const auto reply = Post("updateSession", Form("good"));
    EXPECT_EQ(reply.status, 500);
    EXPECT_TRUE(log.Contains(platform::LogChannel::Error, "cannot record request"));

    // The request row written before the failure must have been rolled back.
    ASSERT_EQ(sqlite3_open(_dir.File("t.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* count = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM requests", -1, &count, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(count, 0), 0);
    sqlite3_finalize(count);
    sqlite3_close(db);
}

}  // namespace
}  // namespace tracker
