/*
 * Pins how JsonUtility turns records into JSON and back. A record lists its members in a Fields
 * template, and that one list drives both directions: the visitor passed in either writes each
 * member or fills it. FromJsonOverwrite merges what fits into an existing record, while
 * FromJsonExact refuses the whole text on the first misfit. The hook tests log through a global
 * pointer that their fixture must set before a hook runs.
 */
#include "foundation/utils/JsonUtility.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "foundation/utils/Json.h"

namespace {

using KestrelUtils::Json;
using KestrelUtils::JsonUtility;

// Stored as its number, so High is written as 2. The value 1 has no enumerator, which a later test
// uses to show that the reader does not check for one.
enum class Quality { Low = 0, High = 2 };

struct Position {
    float x = 0;
    float y = 0;

    template <class V>
    void Fields(V& v) {
        // The names given here are the JSON keys, and the order of these calls is the order of the
        // written members.
        v("x", x);
        v("y", y);
    }

    bool operator==(const Position&) const = default;
};

// Covers the supported member kinds in one record, including nested records, lists of lists and an
// optional list. A member added here but left out of Fields would be neither written nor read.
struct Everything {
    bool active = false;
    int count = 0;
    std::int64_t big = 0;
    float ratio = 0;
    double precise = 0;
    std::string name;
    Quality quality = Quality::Low;
    Position position;
    std::vector<int> numbers;
    std::vector<Position> path;
    std::vector<std::vector<std::string>> grid;
    // std::vector<bool> hands out proxy objects instead of bool references, so code that fills
    // elements by reference needs a separate path for it.
    std::vector<bool> flags;
    std::optional<std::vector<int>> extra;

    template <class V>
    void Fields(V& v) {
        v("active", active);
        v("count", count);
        v("big", big);
        v("ratio", ratio);
        v("precise", precise);
        v("name", name);
        v("quality", quality);
        v("position", position);
        v("numbers", numbers);
        v("path", path);
        v("grid", grid);
        v("flags", flags);
        v("extra", extra);
    }

    bool operator==(const Everything&) const = default;
};

// Each value differs from the member's default, so a field that was not read shows up when records
// are compared.
Everything Filled() {
    Everything e;
    e.active = true;
    e.count = -42;
    // This is 2^53 + 1, which a double cannot hold; a detour through floating point would change
    // it to 9007199254740992.
    e.big = 9007199254740993;
    e.ratio = 1.4f;
    e.precise = 0.1;
    e.name = "Slime \"King\"\n\\";
    e.quality = Quality::High;
    e.position = {1.5f, -2.0f};
    e.numbers = {1, 2, 3};
    e.path = {{0.5f, 0.25f}, {3.0f, 1e-7f}};
    e.grid = {{"a", "b"}, {}};
    e.flags = {true, false};
    e.extra = std::vector<int>{7};
    return e;
}

// Floats appear in their shortest single-precision form: 1.4f is written as 1.4 and not as its
// widened double, -2.0f loses its fraction and 1e-7f becomes 1E-07.
TEST(JsonUtilityTest, WritesCompactJsonInDeclarationOrder) {
    Everything e = Filled();
    EXPECT_EQ(JsonUtility::ToJson(e),
              R"({"active":true,"count":-42,"big":9007199254740993,"ratio":1.4,"precise":0.1,)"
              R"("name":"Slime \"King\"\n\\","quality":2,"position":{"x":1.5,"y":-2},)"
              R"("numbers":[1,2,3],"path":[{"x":0.5,"y":0.25},{"x":3,"y":1E-07}],)"
              R"("grid":[["a","b"],[]],"flags":[true,false],"extra":[7]})");
}

TEST(JsonUtilityTest, WrittenRecordsReadBackEqual) {
    const Everything original = Filled();
    Everything read;
    ASSERT_TRUE(JsonUtility::FromJsonOverwrite(JsonUtility::ToJson(original), read));
    EXPECT_EQ(read, original);

    // The reader narrows doubles to floats; 7.038531e-26f is a value whose shortest digits
    // would narrow to its neighbour.
    for (const Position p :
         {Position{std::numeric_limits<float>::max(), -std::numeric_limits<float>::denorm_min()},
          Position{7.038531e-26f, -7.038531e-26f}}) {
        Position back;
        ASSERT_TRUE(JsonUtility::FromJsonOverwrite(JsonUtility::ToJson(p), back));
        EXPECT_EQ(back, p) << JsonUtility::ToJson(p);
    }
}

// JSON cannot express NaN or infinity, so both become null, and the reader skips null. The round
// trip therefore keeps whatever the target held, here 1 and 2.
TEST(JsonUtilityTest, NonFiniteNumbersAreWrittenAsNullAndReadAsUnchanged) {
    Position p{std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()};
    const std::string text = JsonUtility::ToJson(p);
    EXPECT_EQ(text, R"({"x":null,"y":null})");
    EXPECT_TRUE(Json::Parse(text));
    Position kept{1, 2};
    ASSERT_TRUE(JsonUtility::FromJsonOverwrite(text, kept));
    EXPECT_EQ(kept, (Position{1, 2}));
}

struct Text {
    std::string value;

    template <class V>
    void Fields(V& v) {
        v("value", value);
    }
};

TEST(JsonUtilityTest, StringsAlwaysMakeValidJson) {
    // The explicit length of 13 is needed because building from the literal alone would stop at
    // the embedded NUL.
    for (const std::string& value : {std::string("nul\0tab\tbell\x07", 13), std::string("ünï ☃"),
                                     std::string("bad \xff\xfe utf-8")}) {
        Text t{value};
        const std::string text = JsonUtility::ToJson(t);
        Text back;
        ASSERT_TRUE(JsonUtility::FromJsonOverwrite(text, back)) << text;
        if (value.find('\xff') == std::string::npos) {
            EXPECT_EQ(back.value, value);
        } else {
            // Each invalid byte is replaced by one U+FFFD, whose UTF-8 form is EF BF BD, so such
            // strings do not come back as they were.
            EXPECT_EQ(back.value, "bad \xef\xbf\xbd\xef\xbf\xbd utf-8");
        }
    }
}

// A nested record is merged member by member: position.y becomes 9 while position.x keeps 1.5.
TEST(JsonUtilityTest, MissingMembersKeepTheirValues) {
    Everything e = Filled();
    ASSERT_TRUE(JsonUtility::FromJsonOverwrite(R"({"count": 5, "position": {"y": 9}})", e));
    Everything expected = Filled();
    expected.count = 5;
    expected.position.y = 9;
    expected.extra.reset();  // an optional array that is not there is absent
    EXPECT_EQ(e, expected);
}

// A misfit costs only its own member, and a list counts as one member: the "2" in [1, "2", 3]
// discards the whole new list and the old one stays. Unlike TryConvertToInt, the reader does not
// round, so 1.5 leaves count alone. The valid "extra" after each bad member proves that reading
// went on past it.
TEST(JsonUtilityTest, MembersThatDoNotFitTheirFieldAreSkipped) {
    const char* members[] = {
        R"("active": 1)",
        R"("active": "true")",
        R"("count": "5")",
        R"("count": 1.5)",
        R"("count": 2147483648)",
        R"("count": null)",
        R"("big": 9223372036854775808)",
        R"("big": 1e19)",
        R"("ratio": "1.4")",
        R"("ratio": 1e39)",
        R"("precise": true)",
        R"("name": 5)",
        R"("name": null)",
        R"("quality": "High")",
        R"("position": [1, 2])",
        R"("numbers": [1, "2", 3])",
        R"("numbers": 1)",
        R"("numbers": null)",
        R"("path": [{"x": 1}, 5])",
        R"("grid": [["a"], "b"])",
        R"("flags": [true, 0])",
    };
    for (const char* member : members) {
        Everything e = Filled();
        const std::string text = std::string("{") + member + R"(, "extra": [8]})";
        ASSERT_TRUE(JsonUtility::FromJsonOverwrite(text, e)) << text;
        Everything expected = Filled();
        expected.extra = std::vector<int>{8};
        EXPECT_EQ(e, expected) << text;
    }
}

// The error names the exact place, with dots for members and brackets for zero-based indexes, as
// in path[1].y. Even a misfit deep inside leaves the whole record as it was.
TEST(JsonUtilityTest, ExactReadingRefusesWholeWhatDoesNotFitAndNamesIt) {
    const struct {
        const char* text;
        const char* error;  // empty: the text is taken
    } cases[] = {
        {R"({"active": 1})", R"("active" is not of its stored type)"},
        {R"({"count": 1.5})", R"("count" is not of its stored type)"},
        {R"({"position": [1, 2]})", R"("position" is not of its stored type)"},
        {R"({"position": {"y": "9"}})", R"("position.y" is not of its stored type)"},
        {R"({"numbers": {}})", R"("numbers" is not of its stored type)"},
        {R"({"numbers": [1, "2", 3]})", R"("numbers[1]" is not of its stored type)"},
        {R"({"path": [{"x": 1}, 5]})", R"("path[1]" is not of its stored type)"},
        {R"({"path": [{"x": 1}, {"y": true}]})", R"("path[1].y" is not of its stored type)"},
        {R"({"grid": [["a"], [1]]})", R"("grid[1][0]" is not of its stored type)"},
        {R"({"extra": "x"})", R"("extra" is not of its stored type)"},
        // Missing and null members are what partial writers leave; they still read.
        {R"({"count": 5, "position": {"y": 9}})", ""},
        {R"({"count": null, "name": null, "numbers": null, "ratio": null})", ""},
        {R"({"unknown": [1]})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Everything e = Filled();
        std::string error;
        const bool taken = JsonUtility::FromJsonExact(c.text, e, &error);
        EXPECT_EQ(taken, c.error[0] == '\0');
        if (!taken) {
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(e, Filled());
        } else {
            // When a text is taken, the exact reader must agree with the lenient one, including
            // the clearing of an absent "extra".
            Everything lenient = Filled();
            ASSERT_TRUE(JsonUtility::FromJsonOverwrite(c.text, lenient));
            EXPECT_EQ(e, lenient);
        }
    }
    // The error argument may be omitted. Malformed text and a root that is not an object are
    // refused here too.
    Everything e;
    EXPECT_FALSE(JsonUtility::FromJsonExact("[1]", e));
    EXPECT_FALSE(JsonUtility::FromJsonExact("{", e));
}

// A whole number written as 3.0 fits an int, and integers fit floating fields; what counts is the
// value and not how it was spelled.
TEST(JsonUtilityTest, NumbersConvertToTheFieldTypeWhenExact) {
    Everything e;
    ASSERT_TRUE(JsonUtility::FromJsonOverwrite(
        R"({"count": 3.0, "big": -9223372036854775808, "ratio": 2, "precise": 7, "quality": 1})",
        e));
    EXPECT_EQ(e.count, 3);
    EXPECT_EQ(e.big, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(e.ratio, 2.0f);
    EXPECT_EQ(e.precise, 7.0);
    EXPECT_EQ(static_cast<int>(e.quality), 1);
}

// An absent list is written as [], but [] reads back as a present, empty list, so absence does not
// survive a round trip. Unlike other members, an optional list is cleared by null, a missing key
// or a misfit instead of keeping its old value.
TEST(JsonUtilityTest, OptionalArraysAreAbsentUnlessTheMemberIsAnArrayThatFits) {
    Everything e;
    EXPECT_TRUE(JsonUtility::ToJson(e).ends_with(R"(,"extra":[]})"));
    for (const char* text :
         {R"({"extra": null})", R"({})", R"({"extra": 5})", R"({"extra": ["x"]})"}) {
        // Filled again for each text, since the previous pass has already cleared it.
        e.extra = std::vector<int>{1};
        ASSERT_TRUE(JsonUtility::FromJsonOverwrite(text, e)) << text;
        EXPECT_FALSE(e.extra) << text;
    }
    ASSERT_TRUE(JsonUtility::FromJsonOverwrite(R"({"extra": []})", e));
    EXPECT_EQ(e.extra, std::vector<int>{});
}

// Two of these texts hold a usable "count" before the error, so the record must not be touched
// until the whole text has parsed.
TEST(JsonUtilityTest, TextThatIsNotAJsonObjectLeavesTheRecordUntouched) {
    for (const char* text : {"", "{\"count\": 5", "[1]", "5", "null", "{\"count\": 5} x"}) {
        Everything e = Filled();
        std::string error;
        EXPECT_FALSE(JsonUtility::FromJsonOverwrite(text, e, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        EXPECT_EQ(e, Filled()) << text;
    }
}

// Records that log their hook calls into one shared list.
std::vector<std::string>* hookLog = nullptr;

// OnBeforeSerialize changes the record, so it cannot be called on a const one. The serialized
// counter is not listed in Fields and stays out of the JSON. Both hooks use hookLog without
// checking it, so tests with this type belong on JsonUtilityHookTest.
struct Hooked {
    std::string name;
    int serialized = 0;

    template <class V>
    void Fields(V& v) {
        v("name", name);
        // Logged after the name has been visited, so during reading the entry already shows the
        // name just read.
        if (hookLog != nullptr)
            hookLog->push_back("fields " + name);
    }
    void OnBeforeSerialize() {
        ++serialized;
        hookLog->push_back("before " + name);
    }
    void OnAfterDeserialize() { hookLog->push_back("after " + name); }
};

struct HookedHolder {
    Hooked single;
    std::vector<Hooked> many;

    template <class V>
    void Fields(V& v) {
        v("single", single);
        v("many", many);
    }
    void OnBeforeSerialize() { hookLog->push_back("before holder"); }
    void OnAfterDeserialize() { hookLog->push_back("after holder"); }
};

// Points hookLog at a fresh list for each test and clears it afterwards, because the list is
// destroyed together with the fixture.
class JsonUtilityHookTest : public ::testing::Test {
protected:
    void SetUp() override { hookLog = &log; }
    void TearDown() override { hookLog = nullptr; }
    std::vector<std::string> log;
};

// When writing, a record's hook runs just before its own fields, so the holder comes first. When
// reading, the hook runs once the record is complete, so the children finish first and the holder
// comes last.
TEST_F(JsonUtilityHookTest, HooksRunAroundWritingAndReadingOfEveryRecord) {
    HookedHolder holder{{"a"}, {{"b"}, {"c"}}};
    const std::string text = JsonUtility::ToJson(holder);
    EXPECT_EQ(text, R"({"single":{"name":"a"},"many":[{"name":"b"},{"name":"c"}]})");
    EXPECT_EQ(log, (std::vector<std::string>{"before holder", "before a", "fields a", "before b",
                                             "fields b", "before c", "fields c"}));
    // The counter on the original shows that a non-const record runs its hook in place, exactly
    // once per write.
    EXPECT_EQ(holder.many[1].serialized, 1);

    log.clear();
    HookedHolder read;
    ASSERT_TRUE(JsonUtility::FromJsonOverwrite(text, read));
    EXPECT_EQ(read.many.size(), 2u);
    EXPECT_EQ(log, (std::vector<std::string>{"fields a", "after a", "fields b", "after b",
                                             "fields c", "after c", "after holder"}));
}

// The hook needs a mutable record, so it runs on a copy: the log shows that it ran, while the
// counter of the const original stays 0.
TEST_F(JsonUtilityHookTest, AConstRecordIsWrittenFromACopy) {
    const Hooked record{"x", 0};
    EXPECT_EQ(JsonUtility::ToJson(record), R"({"name":"x"})");
    EXPECT_EQ(record.serialized, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"before x", "fields x"}));
}

}  // namespace
