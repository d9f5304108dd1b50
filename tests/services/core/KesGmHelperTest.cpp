/*
 * Checks how GetServerResult judges the body of an answer, and which fields stand at the head of a
 * request. The parameterized test feeds in one body at a time and compares the verdict, the object
 * handed over and the exact error lines. The request test builds a form while a decimal comma is
 * in force and expects the usual text.
 */
#include "services/core/KesGmHelper.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <optional>
#include <string>
#include <vector>

#include "foundation/log/KesLog.h"
#include "services/core/KesGm.h"
#include "services/core/KesGmConfig.h"
#include "tests/services/core/ServicesFixture.h"
#include "tests/support/LogCapture.h"

namespace tests {
namespace {

using KestrelGM::KesGmHelper;

// The verdict and the object are separate expectations, because a refused answer is still handed
// over if it is an object: code 5 gives false with an object, an array gives false with none.
struct ResultCase {
    const char* name;
    std::string body;
    bool success;
    bool hasResult;
    // The whole error line, or empty for none.
    std::string error;
};

class GetServerResultTest : public ::testing::TestWithParam<ResultCase> {
protected:
    // The members are built before this body runs, so the engine that holds the switch already
    // exists.
    GetServerResultTest() { KestrelLog::KesLog::IsDebugModeOn = true; }
    // Declared before the engine and so destroyed after it.
    LogCapture log;
    // Holds the helper's log at its own level and the debug switch, both gone with it.
    engine::Engine engine;
};

const std::string ServerError = "[KesGmHelper] : Server Error! ServerReturnCode: ";

// The error line gives the code as read and then the raw value. "abc" and 0.5 both read as 0 and
// are refused all the same, so the number alone does not decide. Without a code the line ends in
// -1.
INSTANTIATE_TEST_SUITE_P(
    Bodies, GetServerResultTest,
    ::testing::Values(
        ResultCase{"ZeroCode", R"({"ServerReturnCode":0,"a":{"b":[1,2]}})", true, true, ""},
        ResultCase{"ZeroAsText", R"({"ServerReturnCode":"0"})", true, true, ""},
        ResultCase{"ZeroWithBlanks", R"({"ServerReturnCode":" 0 "})", true, true, ""},
        ResultCase{"RefusedCode", R"({"ServerReturnCode":5,"reason":"x"})", false, true,
                   ServerError + "5 result[\"ServerReturnCode\"] = 5"},
        ResultCase{"CodeOfLetters", R"({"ServerReturnCode":"abc"})", false, true,
                   ServerError + "0 result[\"ServerReturnCode\"] = abc"},
        ResultCase{"FractionalCode", R"({"ServerReturnCode":0.5})", false, true,
                   ServerError + "0 result[\"ServerReturnCode\"] = 0.5"},
        ResultCase{"NoCode", R"({"other":1})", false, true, ServerError + "-1"},
        ResultCase{"Array", R"([{"ServerReturnCode":0}])", false, false, ServerError + "-1"},
        ResultCase{"BareNumber", "0", false, false, ServerError + "-1"},
        ResultCase{"Empty", "", false, false, ServerError + "-1"},
        ResultCase{"Broken", R"({"ServerReturnCode":0)", false, false,
                   "[KesGmHelper] : Response CAN NOT be parsed: {\"ServerReturnCode\":0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(GetServerResultTest, ReadsTheVerdictAndHandsOverTheObject) {
    const ResultCase& c = GetParam();
    // Starts out filled, so a body that yields no object must clear it.
    std::optional<nlohmann::ordered_json> result = nlohmann::ordered_json::object();

    EXPECT_EQ(KesGmHelper::GetServerResult(c.body, result), c.success);
    // Stops the test here on a mismatch, since the object is dereferenced next.
    ASSERT_EQ(result.has_value(), c.hasResult);
    if (c.hasResult) {
        EXPECT_EQ(*result, nlohmann::ordered_json::parse(c.body));
    }
    std::vector<std::string> errors;
    for (const auto& entry : log.entries) {
        if (entry.channel == platform::LogChannel::Error)
            errors.push_back(entry.text);
    }
    // Compares the full list: success may log no error, and a failure exactly one.
    EXPECT_EQ(errors, c.error.empty() ? std::vector<std::string>{} : std::vector{c.error});
}

// Uses the fixture without a parameter, so GetParam must not be called here.
TEST_F(GetServerResultTest, NestedObjectsStayMapsInDocumentOrder) {
    std::optional<nlohmann::ordered_json> result;
    ASSERT_TRUE(KesGmHelper::GetServerResult(
        R"({"ServerReturnCode":0,"z":1,"settings":{"b":2,"a":[true,null]}})", result));
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE((*result)["settings"].is_object());
    EXPECT_EQ(result->begin().key(), "ServerReturnCode");
    // A JSON type that sorts its keys would put "a" first.
    EXPECT_EQ((*result)["settings"].begin().key(), "b");
}

// A numeric facet with a decimal comma, installed as the global C++ locale; the C locale
// too when the machine has one.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

class RequestHeadTest : public ServicesFixture {};

TEST_F(RequestHeadTest, HeadIsVersionSecretAndGameIdInEveryCulture) {
    // The request takes its secret key and game id from this configuration.
    KesGm::Initialize(std::make_shared<KestrelGM::KesGmConfig>(42, SecretKey));
    const std::locale previous =
        std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "tr_TR.UTF-8", "fr_FR.UTF-8"}) {
        if (std::setlocale(LC_ALL, name) != nullptr)
            break;
    }

    // Built while the foreign locales are in force: a version number written by locale would come
    // out as "1,2".
    const platform::HttpForm form = KesGm::CreateRequest();

    std::locale::global(previous);
    std::setlocale(LC_ALL, "C");
    using Fields = std::vector<std::pair<std::string, std::string>>;
    // The fields are compared as a sequence, so their order counts as well.
    EXPECT_EQ(form.Fields(),
              (Fields{{"clientApiVersion", "1.2"}, {"secretKey", SecretKey}, {"gameId", "42"}}));
}

}  // namespace
}  // namespace tests
