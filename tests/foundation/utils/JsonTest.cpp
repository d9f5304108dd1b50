/*
 * Checks which texts Json::Parse accepts, how it types numbers and orders members, and where it
 * stops nesting. The conformance files serve twice: once for the verdict their name prefix
 * promises, and once as raw input for the number, boolean and date readers, which only have to
 * return. Random text extends that second check beyond the prepared files.
 */
#include "foundation/utils/Json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "foundation/utils/DateTime.h"
#include "foundation/utils/InvariantText.h"

namespace {

using KestrelUtils::Json;
using nlohmann::ordered_json;

// Pairs the raw bytes of a file with its name, whose prefix carries the expected verdict.
struct CorpusFile {
    std::string name;
    std::string text;
};

// The JSON parsing conformance files: y_ must be accepted, n_ rejected, i_ either.
std::vector<CorpusFile> LoadConformanceFiles() {
    const auto dir =
        std::filesystem::path(SLIMEFARM_TESTDATA_DIR) / "JSONTestSuite" / "test_parsing";
    std::vector<CorpusFile> files;
    std::error_code error;
    // With an error_code, a missing directory gives an empty range instead of an exception; the
    // size check in MatchesTheConformanceSuite then reports it.
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        // Binary mode keeps the bytes as stored, which matters for files that test line endings,
        // control characters or broken encodings.
        std::ifstream in(entry.path(), std::ios::binary);
        files.push_back({entry.path().filename().string(),
                         std::string(std::istreambuf_iterator<char>(in), {})});
    }
    return files;
}

TEST(JsonTest, MatchesTheConformanceSuite) {
    const auto files = LoadConformanceFiles();
    ASSERT_GT(files.size(), 300u) << "conformance files not found under " SLIMEFARM_TESTDATA_DIR;
    int accepted = 0;
    int rejected = 0;
    for (const auto& file : files) {
        std::string error;
        const auto value = Json::Parse(file.text, &error);
        if (file.name.starts_with("y_")) {
            EXPECT_TRUE(value) << file.name << ": " << error;
            ++accepted;
        } else if (file.name.starts_with("n_")) {
            EXPECT_FALSE(value) << file.name;
            EXPECT_FALSE(error.empty()) << file.name;
            ++rejected;
        }
    }
    // The counters count files by prefix, whatever the verdict was, so these bounds guard against
    // a partial set of files and not against wrong answers.
    EXPECT_GT(accepted, 90);
    EXPECT_GT(rejected, 180);
}

// Every reader of outside text and values gives an answer, never a crash or an exception, on
// the conformance files, on what they parse to, and on their elements.
TEST(JsonTest, ReadersAreTotalOnTheConformanceFiles) {
    // The results are dropped on purpose: returning at all is what is tested.
    auto readAll = [](std::string_view text) {
        int i = 0;
        float f = 0;
        double d = 0;
        bool b = false;
        KestrelUtils::DateTime date;
        KestrelUtils::InvariantText::TryParseInt(text, i);
        KestrelUtils::InvariantText::TryParseFloat(text, f);
        KestrelUtils::InvariantText::TryParseDouble(text, d);
        KestrelUtils::InvariantText::TryParseBool(text, b);
        KestrelUtils::DateTime::TryParseInvariant(text, date);
    };
    for (const auto& file : LoadConformanceFiles()) {
        readAll(file.text);
        const auto value = Json::Parse(file.text);
        if (!value)
            continue;
        // An explicit stack visits nested values without recursion, so deep documents do not use
        // up the call stack. The pointers stay valid because value outlives the loop and is not
        // changed in it.
        std::vector<const ordered_json*> pending = {&*value};
        while (!pending.empty()) {
            const ordered_json* current = pending.back();
            pending.pop_back();
            int converted = 0;
            KestrelUtils::InvariantText::TryConvertToInt(*current, converted);
            readAll(KestrelUtils::InvariantText::JsonValueText(*current));
            if (current->is_structured()) {
                // Iterating an object yields its member values and not its keys, so keys are not
                // fed to the readers.
                for (const auto& element : *current)
                    pending.push_back(&element);
            }
        }
    }
}

TEST(JsonTest, ReadersAreTotalOnRandomBytes) {
    std::mt19937 random(7);
    // Drawing from characters found in numbers, dates and JSON gets further into the parsers than
    // uniform bytes would; \x80 and \xff add invalid UTF-8.
    const std::string alphabet = "0123456789+-.eE \t/:{}[]\",truefalsnDecmbJy\x80\xff";
    for (int round = 0; round < 20000; ++round) {
        std::string text(random() % 24, ' ');
        for (char& c : text)
            c = alphabet[random() % alphabet.size()];
        int i = 0;
        double d = 0;
        KestrelUtils::DateTime date;
        KestrelUtils::InvariantText::TryParseInt(text, i);
        KestrelUtils::InvariantText::TryParseDouble(text, d);
        KestrelUtils::DateTime::TryParseInvariant(text, date);
        const auto value = Json::Parse(text);
        if (value)
            KestrelUtils::InvariantText::JsonValueText(*value);
    }
}

// A plain 5 is stored as signed, where the library by itself would pick unsigned for a number
// without a minus. Unsigned begins at 9223372036854775808, one above INT64_MAX, and
// 18446744073709551616, one above the unsigned range, falls back to floating point.
TEST(JsonTest, IntegersAreSignedWhereTheyFit) {
    const auto value = Json::Parse(
        R"([5, -5, 9223372036854775807, 9223372036854775808, 18446744073709551616, 2.5])");
    ASSERT_TRUE(value);
    const auto& list = *value;
    EXPECT_EQ(list[0].type(), ordered_json::value_t::number_integer);
    EXPECT_EQ(list[0].get<std::int64_t>(), 5);
    EXPECT_EQ(list[1].get<std::int64_t>(), -5);
    EXPECT_EQ(list[2].type(), ordered_json::value_t::number_integer);
    EXPECT_EQ(list[2].get<std::int64_t>(), INT64_MAX);
    EXPECT_EQ(list[3].type(), ordered_json::value_t::number_unsigned);
    EXPECT_EQ(list[3].get<std::uint64_t>(), 9223372036854775808u);
    EXPECT_EQ(list[4].type(), ordered_json::value_t::number_float);
    EXPECT_EQ(list[5].get<double>(), 2.5);
}

// The repeated "z" keeps its first position but takes its last value, 4.
TEST(JsonTest, ObjectsKeepDocumentOrderAndTheLastOfRepeatedMembers) {
    const auto value = Json::Parse(R"({"z": 1, "a": {"y": 2, "b": 3}, "z": 4})");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->dump(), R"({"z":4,"a":{"y":2,"b":3}})");
}

// Besides broken syntax, this covers invalid UTF-8 inside a string, a number too large for a
// double and content after a complete value.
TEST(JsonTest, RejectsBadTextWithAReason) {
    for (const char* text :
         {"", "{", "[1,]", "{\"a\" 1}", "tru", "1 2", "\"\xff\"", "1e400", "{\"a\":1}x"}) {
        std::string error;
        EXPECT_FALSE(Json::Parse(text, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(JsonTest, LimitsNestingDepth) {
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(Json::Parse(nested(Json::MaxDepth)));
    std::string error;
    EXPECT_FALSE(Json::Parse(nested(Json::MaxDepth + 1), &error));
    EXPECT_NE(error.find("nesting"), std::string::npos) << error;
    // A depth this far past the limit must be refused without exhausting the call stack.
    EXPECT_FALSE(Json::Parse(nested(200000)));
    // Objects count towards the same limit as arrays: the outer object plus MaxDepth arrays is one
    // level too many.
    EXPECT_FALSE(Json::Parse("{\"a\":" + nested(Json::MaxDepth) + "}"));
}

}  // namespace
