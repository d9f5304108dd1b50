#include "tracker/protocol/Answers.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/TempDir.h"

namespace tracker {
namespace {

TEST(Answers, ReadsTheExampleFile) {
    std::string error;
    // The path is a macro that the build has to define.
    const auto answers = Answers::Load(SLIMEFARM_TRACKER_ANSWERS_EXAMPLE, &error);
    ASSERT_TRUE(answers) << error;
    ASSERT_EQ(answers->games.size(), 1u);
    EXPECT_EQ(answers->games[0].gameId, "42");
    EXPECT_NE(answers->games[0].secretKey.find("dev"), std::string::npos)
        << "the example's secret should read as a development value";
    EXPECT_TRUE(answers->gameSettings && answers->gameSettings->is_object());
    ASSERT_TRUE(answers->settings);
    EXPECT_EQ(answers->qualitySetting, 7);
    // The example is what a developer plays against: nothing in it refuses.
    EXPECT_TRUE(answers->endpoints.empty());
}

TEST(Answers, KeepsForcedBodiesAndRawInitializeMembersAsWritten) {
    std::string error;
    const auto answers = Answers::Parse(R"({
        "games": [{"gameId": "7", "secretKey": "k"}],
        "endpoints": {"payment": {"body": "not json at all"},
                      "performance": {"body": {"ServerReturnCode": 9}}},
        "initializeAnswer": {"playerId": "abc", "serverTime": null,
                             "abTestId": 123456789012345678901234567890}
    })",
                                        &error);
    ASSERT_TRUE(answers) << error;
    EXPECT_EQ(answers->games[0].gameId, "7");
    // A body given as a string is used as it stands, without quotes. One given as an object is
    // written out as compact JSON, so the space after the colon is gone in the next check.
    EXPECT_EQ(answers->endpoints.at("payment").body, "not json at all");
    EXPECT_EQ(answers->endpoints.at("performance").body, R"({"ServerReturnCode":9})");
    EXPECT_EQ(answers->initializeAnswer.at("playerId"), "abc");
    // A null member is kept as null and not dropped; at() would throw if it were missing.
    EXPECT_TRUE(answers->initializeAnswer.at("serverTime").is_null());
    // Thirty digits do not fit a 64-bit integer, so the JSON library holds the number as a double.
    EXPECT_TRUE(answers->initializeAnswer.at("abTestId").is_number_float());
    // Members left out stay empty instead of getting a default, so a caller can tell them from
    // given ones.
    EXPECT_FALSE(answers->settings);
    EXPECT_FALSE(answers->qualitySetting);
}

TEST(Answers, RejectsBadDocumentsNamingTheEntry) {
    struct Case {
        std::string text;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"", "not JSON"},
        {"{\"games\": [", "not JSON"},
        {"[]", "must be a JSON object"},
        {R"({"games": {}})", "games: must be an array"},
        {R"({"games": [{"gameId": 42}]})", "games[0].secretKey"},
        {R"({"games": [{"gameId": 42, "secretKey": ""}]})", "games[0].secretKey"},
        {R"({"games": [{"gameId": 4.2, "secretKey": "k"}]})", "games[0].gameId"},
        {R"({"games": [{"gameId": 1, "secretKey": "k", "key": 2}]})", "games[0].key"},
        {R"({"gameSettings": "{}"})", "gameSettings: must be an object"},
        {R"({"qualitySetting": "7"})", "qualitySetting: must be an integer"},
        {R"({"abTestId": 18446744073709551615})", "abTestId: must be an integer"},
        {R"({"abTestId": 3})", "abTestId: needs abTestGroup beside it"},
        {R"({"abTestGroup": 3000000000})", "abTestGroup: must be a 32-bit integer"},
        {R"({"endpoints": {"initialise": {}}})", "endpoints.initialise"},
        {R"({"endpoints": {"payment": {"status": 99}}})", "endpoints.payment.status"},
        {R"({"endpoints": {"payment": {"code": 1}}})", "endpoints.payment.code"},
        {R"({"initializeAnswer": []})", "initializeAnswer"},
        {R"({"gamesettings": {}})", "gamesettings: unknown member"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_FALSE(Answers::Parse(c.text, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(Answers, LoadReportsUnreadableFiles) {
    tests::TempDir dir;
    std::string error;
    EXPECT_FALSE(Answers::Load(dir.File("missing.json"), &error));
    EXPECT_NE(error.find("cannot read answers file"), std::string::npos) << error;
    // A directory exists and on some systems can even be opened as a file, so the failure may only
    // show on reading; it must give the same message.
    EXPECT_FALSE(Answers::Load(dir.Path().string(), &error));
    EXPECT_NE(error.find("cannot read answers file"), std::string::npos) << error;

    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // Load reads it.
    std::ofstream(dir.File("bad.json")) << R"({"games": 1})";
    EXPECT_FALSE(Answers::Load(dir.File("bad.json"), &error));
    // Load puts the file's name before the message that Parse gives for the same text.
    EXPECT_NE(error.find("bad.json': games: must be an array"), std::string::npos) << error;
}

}  // namespace
}  // namespace tracker
