#include "tracker/protocol/FormBody.h"

#include <gtest/gtest.h>

namespace tracker {
namespace {

TEST(FormBody, ParsesFieldsInOrderAndDecodesThem) {
    struct Case {
        std::string body;
        FormFields expected;
    };
    const std::vector<Case> cases = {
        // Order is kept across different names, which a parameter map would lose.
        {"clientApiVersion=1.2&secretKey=s&gameId=42&b=2&a=1",
         {{"clientApiVersion", "1.2"},
          {"secretKey", "s"},
          {"gameId", "42"},
          {"b", "2"},
          {"a", "1"}}},
        {"x=1&y=2&x=3", {{"x", "1"}, {"y", "2"}, {"x", "3"}}},
        {"name=a+b%20c%2Bd%26e%3Df", {{"name", "a b c+d&e=f"}}},
        {"k%65y=%c3%a9", {{"key", "\xc3\xa9"}}},
        // Only the first '=' splits; the rest belongs to the value.
        {"a=b=c", {{"a", "b=c"}}},
        {"flag&empty=&=novalue", {{"flag", ""}, {"empty", ""}, {"", "novalue"}}},
        {"&&a=1&&", {{"a", "1"}}},
        {"", {}},
        // Broken escapes are kept as they were sent.
        {"a=100%&b=%zz&c=%4", {{"a", "100%"}, {"b", "%zz"}, {"c", "%4"}}},
        {"nul=%00end", {{"nul", std::string("\0end", 4)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(FormBody::Parse(c.body), c.expected);
    }
}

TEST(FormBody, EncodeRoundTripsEveryByte) {
    std::string allBytes;
    for (int b = 0; b < 256; ++b)
        allBytes.push_back(static_cast<char>(b));
    const FormFields fields = {{"a b&c=d", allBytes}, {"+", "%"}, {"", ""}};
    EXPECT_EQ(FormBody::Parse(FormBody::Encode(fields)),
              (FormFields{{"a b&c=d", allBytes}, {"+", "%"}, {"", ""}}));
}

TEST(FormBody, ReadsAtMostTheFieldsAskedForAndCountsTheRest) {
    std::size_t more = 99;
    EXPECT_EQ(FormBody::Parse("a=1&&b=2&c&d=4", 2, &more), (FormFields{{"a", "1"}, {"b", "2"}}));
    EXPECT_EQ(more, 2u);
    EXPECT_EQ(FormBody::Parse("a=1&b=2", 2, &more).size(), 2u);
    EXPECT_EQ(more, 0u);
}

}  // namespace
}  // namespace tracker
