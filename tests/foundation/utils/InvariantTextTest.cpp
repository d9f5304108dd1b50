/*
 * Pins the exact text InvariantText writes for numbers and JSON values, and which texts it accepts
 * as numbers or booleans. Most tests walk a table of inputs and expected results, where
 * std::nullopt marks an input that must be refused. The parsing tests preset their outputs, so a
 * refusal is also shown to leave the caller's variable alone. A random round trip ties the
 * formatters to the parsers, and one test switches the process-wide C locale and has to put it
 * back.
 */
#include "foundation/utils/InvariantText.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "foundation/utils/Json.h"

namespace {

using KestrelUtils::InvariantText;
using KestrelUtils::Json;

// Plain notation holds from 0.0001 up to just below 1e15; 0.00001 and 1e15 are the first powers of
// ten on either side that switch to an exponent. The exponent carries a sign and at least two
// digits, as in 1E-05 and 1E+100. The digits are the fewest that still identify the double, which
// is why 0.1 + 0.2 needs seventeen of them and denorm_min needs just one.
TEST(InvariantTextTest, FormatDoubleUsesShortestDigitsAndSwitchesToExponentOutsideItsRange) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {1.5, "1.5"},
        {-123.456, "-123.456"},
        {100000.0, "100000"},
        {0.1 + 0.2, "0.30000000000000004"},
        {0.0001, "0.0001"},
        {0.00012, "0.00012"},
        {0.00001, "1E-05"},
        {0.0000123, "1.23E-05"},
        {1e14, "100000000000000"},
        {123456789012345.6, "123456789012345.6"},
        {1e15, "1E+15"},
        {1.5e20, "1.5E+20"},
        {1e100, "1E+100"},
        {std::numeric_limits<double>::max(), "1.7976931348623157E+308"},
        {std::numeric_limits<double>::denorm_min(), "5E-324"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    // The comparison is between texts, which lets NaN match and keeps "-0" apart from "0";
    // comparing the doubles would do neither.
    for (const auto& c : cases) {
        EXPECT_EQ(InvariantText::FormatDouble(c.value), c.text) << c.text;
    }
}

// The upper switch comes at 1e7 instead of 1e15, while the lower one stays at 0.0001. So 1234567
// is written plainly, but 12345678 becomes 1.2345678E+07 without losing a digit. Widening to
// double first would write 0.1f as 0.10000000149011612, so the float needs its own digit search.
TEST(InvariantTextTest, FormatFloatUsesSinglePrecisionDigitsAndItsOwnExponentRange) {
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {1.4f, "1.4"},
        {0.1f, "0.1"},
        {-2.75f, "-2.75"},
        {1234567.0f, "1234567"},
        {1e6f, "1000000"},
        {1e7f, "1E+07"},
        {12345678.0f, "1.2345678E+07"},
        {0.0001f, "0.0001"},
        {0.00001f, "1E-05"},
        {std::numeric_limits<float>::max(), "3.4028235E+38"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InvariantText::FormatFloat(c.value), c.text) << c.text;
    }
}

TEST(InvariantTextTest, FormattedNumbersReadBackToTheSameBits) {
    // A fixed seed gives the same sequence on each run, so a failing value can be reproduced.
    std::mt19937_64 random(12345);
    for (int i = 0; i < 20000; ++i) {
        // Random bit patterns reach subnormals, both signs and the whole exponent range, which
        // evenly spread values would hardly touch.
        const double d = std::bit_cast<double>(random());
        const float f = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        // NaN and the infinities are passed over because the parsers refuse their names, so what
        // FormatDouble writes for them does not read back.
        if (std::isfinite(d)) {
            double back = 0;
            const std::string text = InvariantText::FormatDouble(d);
            ASSERT_TRUE(InvariantText::TryParseDouble(text, back)) << text;
            // Comparing bits also catches a lost sign on zero, which == on doubles would miss.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(d)) << text;
        }
        if (std::isfinite(f)) {
            float back = 0;
            const std::string text = InvariantText::FormatFloat(f);
            ASSERT_TRUE(InvariantText::TryParseFloat(text, back)) << text;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(f)) << text;
        }
    }
}

TEST(InvariantTextTest, NumbersIgnoreTheGlobalLocale) {
    // Any installed locale with a decimal comma will do; the C library's own functions would
    // then write and read "1,5".
    const char* chosen = nullptr;
    // setlocale returns null for a name that is not installed and leaves the locale as it was, so
    // the loop settles on the first name that works and a skipped test has nothing to restore.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            chosen = name;
            break;
        }
    }
    if (chosen == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    // Both results are stored first and checked after the locale is back to "C", so a failed
    // expectation cannot leave the comma locale active for later tests.
    double parsed = 0;
    const bool read = InvariantText::TryParseDouble("1.5", parsed);
    const std::string text = InvariantText::FormatDouble(1.5);
    std::setlocale(LC_ALL, "C");
    EXPECT_TRUE(read);
    EXPECT_EQ(parsed, 1.5);
    EXPECT_EQ(text, "1.5");
}

TEST(InvariantTextTest, FormatIntWritesPlainDigits) {
    EXPECT_EQ(InvariantText::FormatInt(0), "0");
    EXPECT_EQ(InvariantText::FormatInt(-42), "-42");
    // The minimum has no positive counterpart in 64 bits, so code that negates first and then
    // writes digits would overflow here.
    EXPECT_EQ(InvariantText::FormatInt(std::numeric_limits<std::int64_t>::min()),
              "-9223372036854775808");
}

// Surrounding whitespace, one sign and leading zeros are fine; the 25-character text for 12 shows
// that length alone does not count as overflow. Anything with a fraction or exponent is refused
// even when its value is whole, as with "1.0" and "1e3".
TEST(InvariantTextTest, TryParseIntAcceptsOnlyIntegerTextInRange) {
    const struct {
        const char* text;
        std::optional<int> value;
    } cases[] = {
        {"42", 42},
        {" -7 ", -7},
        {"+5", 5},
        {"\t12\r\n", 12},
        {"0000000000000000000000012", 12},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<int>::min()},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"1.5", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"1 2", std::nullopt},
        {"12a", std::nullopt},
        {"\xef\xbc\x91", std::nullopt},  // a full-width digit one
    };
    for (const auto& c : cases) {
        // No row expects -99, so finding it afterwards proves that a refused text wrote nothing.
        int value = -99;
        EXPECT_EQ(InvariantText::TryParseInt(c.text, value), c.value.has_value()) << c.text;
        EXPECT_EQ(value, c.value.value_or(-99)) << c.text;
    }
}

// Too large is refused, but too small is taken as a zero that keeps its sign. The limits are those
// of the target type: 1e39 fits a double but exceeds the largest float, about 3.4e38, and 1e-50 is
// a nonzero double that becomes 0 as a float. A comma is refused both as a decimal and as a
// thousands separator.
TEST(InvariantTextTest, TryParseFloatingAcceptsDecimalAndExponentForms) {
    const struct {
        const char* text;
        std::optional<double> asDouble;
        std::optional<float> asFloat;
    } cases[] = {
        {"1.5", 1.5, 1.5f},
        {" -2.25 ", -2.25, -2.25f},
        {"+3", 3.0, 3.0f},
        {"1e3", 1000.0, 1000.0f},
        {"1E-05", 1e-5, 1e-5f},
        {"2.5e+2", 250.0, 250.0f},
        {".5", 0.5, 0.5f},
        {"5.", 5.0, 5.0f},
        {"1.4", 1.4, 1.4f},
        {"1e39", 1e39, std::nullopt},
        {"1e400", std::nullopt, std::nullopt},
        {"-1e400", std::nullopt, std::nullopt},
        {"1e-400", 0.0, 0.0f},
        {"-1e-400", -0.0, -0.0f},
        {"1e-50", 1e-50, 0.0f},
        {"", std::nullopt, std::nullopt},
        {" ", std::nullopt, std::nullopt},
        {".", std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt},
        {"--1", std::nullopt, std::nullopt},
        {"+-1", std::nullopt, std::nullopt},
        {"1e", std::nullopt, std::nullopt},
        {"1.5.3", std::nullopt, std::nullopt},
        {"1,5", std::nullopt, std::nullopt},
        {"1,000", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"inf", std::nullopt, std::nullopt},
        {"-Infinity", std::nullopt, std::nullopt},
        {"nan", std::nullopt, std::nullopt},
        {"1 5", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        double d = -99;
        float f = -99;
        EXPECT_EQ(InvariantText::TryParseDouble(c.text, d), c.asDouble.has_value()) << c.text;
        EXPECT_EQ(InvariantText::TryParseFloat(c.text, f), c.asFloat.has_value()) << c.text;
        EXPECT_EQ(d, c.asDouble.value_or(-99)) << c.text;
        EXPECT_EQ(f, c.asFloat.value_or(-99)) << c.text;
        // 0.0 == -0.0 holds, so the sign of "-1e-400" needs this separate check.
        if (c.asDouble) {
            EXPECT_EQ(std::signbit(d), std::signbit(*c.asDouble)) << c.text;
        }
    }
}

TEST(InvariantTextTest, TryParseBoolAcceptsTrueAndFalseInAnyCase) {
    const struct {
        const char* text;
        std::optional<bool> value;
    } cases[] = {
        {"True", true},          {"false", false},      {" TRUE ", true},      {"fAlSe\n", false},
        {"1", std::nullopt},     {"0", std::nullopt},   {"yes", std::nullopt}, {"", std::nullopt},
        {"truee", std::nullopt}, {"tru", std::nullopt},
    };
    for (const auto& c : cases) {
        bool value = false;
        // The second variable starts as true because a parser that wrote false on refusal would go
        // unnoticed in the first, which is false already.
        bool untouched = true;
        const bool read = InvariantText::TryParseBool(c.text, value);
        InvariantText::TryParseBool(c.text, untouched);
        EXPECT_EQ(read, c.value.has_value()) << c.text;
        if (c.value) {
            EXPECT_EQ(value, *c.value) << c.text;
        } else {
            EXPECT_TRUE(untouched) << c.text;
        }
    }
}

// Integers keep their digits, even above the signed 64-bit range, while floating values take the
// FormatDouble form, so 3.0 becomes "3" and 1e-7 becomes "1E-07". Strings lose their quotes and
// escapes, and arrays and objects become compact JSON. Null and the empty string both give empty
// text, so the result cannot tell them apart.
TEST(InvariantTextTest, JsonValueTextFollowsTheValueKind) {
    const struct {
        const char* json;
        const char* text;
    } cases[] = {
        {"42", "42"},     {"-7", "-7"},       {"18446744073709551615", "18446744073709551615"},
        {"3.0", "3"},     {"1e3", "1000"},    {"2.5", "2.5"},
        {"0.1", "0.1"},   {"1e-7", "1E-07"},  {"1e20", "1E+20"},
        {"true", "True"}, {"false", "False"}, {"\"a \\\"text\\\"\"", "a \"text\""},
        {"\"\"", ""},     {"null", ""},       {"[1, {\"a\": null}]", "[1,{\"a\":null}]"},
    };
    for (const auto& c : cases) {
        const auto value = Json::Parse(c.json);
        ASSERT_TRUE(value) << c.json;
        EXPECT_EQ(InvariantText::JsonValueText(*value), c.text) << c.json;
    }
}

// Fractions round to the nearest integer and halves to the even one: 2.5 gives 2 and 3.5 gives 4.
// The range applies to the rounded value, so 2147483647.4 fits, 2147483647.5 rounds up out of
// range, and -2147483648.5 rounds to the even minimum and fits. Strings follow the stricter
// integer rules, so the text "1.5" is refused although the number 2.5 converts.
TEST(InvariantTextTest, TryConvertToIntConvertsNumbersAndIntegerText) {
    const struct {
        const char* json;
        std::optional<int> value;
    } cases[] = {
        {"5", 5},
        {"-5", -5},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<int>::min()},
        {"2147483648", std::nullopt},
        {"9223372036854775807", std::nullopt},
        {"18446744073709551615", std::nullopt},
        {"7.0", 7},
        {"2.5", 2},
        {"3.5", 4},
        {"-2.5", -2},
        {"-3.5", -4},
        {"2.4999", 2},
        {"2147483647.4", 2147483647},
        {"2147483647.5", std::nullopt},
        {"-2147483648.5", std::numeric_limits<int>::min()},
        {"1e10", std::nullopt},
        {"\"12\"", 12},
        {"\" -12 \"", -12},
        {"\"1.5\"", std::nullopt},
        {"\"abc\"", std::nullopt},
        {"\"99999999999\"", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {"[]", std::nullopt},
        {"{}", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto json = Json::Parse(c.json);
        ASSERT_TRUE(json) << c.json;
        int value = -99;
        EXPECT_EQ(InvariantText::TryConvertToInt(*json, value), c.value.has_value()) << c.json;
        EXPECT_EQ(value, c.value.value_or(-99)) << c.json;
    }
    // JSON text has no spelling for NaN or infinity, so these values are passed in directly
    // instead of being parsed.
    int value = -99;
    EXPECT_FALSE(InvariantText::TryConvertToInt(std::numeric_limits<double>::quiet_NaN(), value));
    EXPECT_FALSE(InvariantText::TryConvertToInt(std::numeric_limits<double>::infinity(), value));
    EXPECT_EQ(value, -99);
}

}  // namespace
