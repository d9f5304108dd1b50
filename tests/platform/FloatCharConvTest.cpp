#include "platform/FloatCharConv.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

// The browser build's floating-point conversions must write and read every number as the
// desktop's C++ library does, or a save or a report would differ between the two.

namespace {

namespace conv = slimefarm_web_charconv;

template <class T>
std::string Ours(T value, bool scientific) {
    char buffer[64];
    const auto result = conv::ToChars(buffer, buffer + sizeof buffer, value, scientific);
    EXPECT_EQ(result.ec, std::errc());
    return std::string(buffer, result.ptr);
}

template <class T>
std::string Library(T value, bool scientific) {
    char buffer[64];
    const auto result = scientific ? std::to_chars(buffer, buffer + sizeof buffer, value,
                                                   std::chars_format::scientific)
                                   : std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

template <class T, class Bits>
T FromBits(Bits bits) {
    T value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

TEST(FloatCharConvTest, WritesTheShortestFormsAsTheLibraryDoes) {
    const double doubles[] = {0.0,
                              -0.0,
                              1.0,
                              1.5,
                              0.1,
                              1.4,
                              100000.0,
                              1e15,
                              1e16,
                              123456789012.0,
                              0.0001,
                              1e-5,
                              1e-7,
                              5e-324,
                              1.7976931348623157e308,
                              -2.5e-3,
                              3.141592653589793,
                              1e21,
                              12345.678};
    for (double d : doubles) {
        EXPECT_EQ(Ours(d, false), Library(d, false)) << d;
        EXPECT_EQ(Ours(d, true), Library(d, true)) << d;
    }
    const float floats[] = {0.0f,        1.4f, 0.1f, 3.4028235e38f, 1e-45f,
                            16777216.0f, 1e7f, 0.3f, -7.25f,        1.17549435e-38f};
    for (float f : floats) {
        EXPECT_EQ(Ours(f, false), Library(f, false)) << f;
        EXPECT_EQ(Ours(f, true), Library(f, true)) << f;
    }
}

TEST(FloatCharConvTest, RandomBitPatternsReadBackAndMostlyMatchTheLibrary) {
    // Every form must read back to the same value; it may have one digit more than the
    // library's only at a power of two (see the header), never fewer.
    std::mt19937_64 random(7);
    int differing = 0;
    for (int i = 0; i < 20000; ++i) {
        const double d = FromBits<double>(random());
        const float f = FromBits<float>(static_cast<std::uint32_t>(random()));
        for (bool scientific : {false, true}) {
            if (std::isfinite(d)) {
                const std::string ours = Ours(d, scientific);
                EXPECT_EQ(std::strtod(ours.c_str(), nullptr), d) << ours;
                const std::string theirs = Library(d, scientific);
                if (ours != theirs) {
                    ++differing;
                    EXPECT_EQ(ours.size(), theirs.size() + 1) << ours << " " << theirs;
                }
            }
            if (std::isfinite(f)) {
                const std::string ours = Ours(f, scientific);
                EXPECT_EQ(std::strtof(ours.c_str(), nullptr), f) << ours;
                const std::string theirs = Library(f, scientific);
                if (ours != theirs) {
                    ++differing;
                    EXPECT_EQ(ours.size(), theirs.size() + 1) << ours << " " << theirs;
                }
            }
        }
    }
    EXPECT_LT(differing, 20);
}

TEST(FloatCharConvTest, ReadsWhatTheLibraryReadsAndStopsWhereItStops) {
    struct Case {
        const char* text;
        std::chars_format format;
    };
    const Case cases[] = {
        {"1.5", std::chars_format::general},
        {"-0.25e-3x", std::chars_format::general},
        {"+1", std::chars_format::general},
        {" 1", std::chars_format::general},
        {".5", std::chars_format::general},
        {"5.", std::chars_format::general},
        {".", std::chars_format::general},
        {"-", std::chars_format::general},
        {"1e", std::chars_format::general},
        {"1e+", std::chars_format::general},
        {"2e3", std::chars_format::fixed},
        {"2.5", std::chars_format::scientific},
        {"2.5e1", std::chars_format::scientific},
        {"inf", std::chars_format::general},
        {"-Infinity!", std::chars_format::general},
        {"nan", std::chars_format::general},
        {"0x10", std::chars_format::general},
        {"1e400", std::chars_format::general},
        {"1e-400", std::chars_format::general},
        {"123456789012345678901234567890", std::chars_format::general},
    };
    for (const Case& c : cases) {
        const char* end = c.text + std::strlen(c.text);
        double ours = -1.0, theirs = -1.0;
        const auto a = conv::FromChars(c.text, end, ours, c.format);
        const auto b = std::from_chars(c.text, end, theirs, c.format);
        EXPECT_EQ(a.ec, b.ec) << c.text;
        EXPECT_EQ(a.ptr - c.text, b.ptr - c.text) << c.text;
        if (b.ec == std::errc() && !std::isnan(theirs)) {
            EXPECT_EQ(ours, theirs) << c.text;
        }
        float oursF = -1.0f, theirsF = -1.0f;
        const auto af = conv::FromChars(c.text, end, oursF, c.format);
        const auto bf = std::from_chars(c.text, end, theirsF, c.format);
        EXPECT_EQ(af.ec, bf.ec) << c.text;
        EXPECT_EQ(af.ptr - c.text, bf.ptr - c.text) << c.text;
        if (bf.ec == std::errc() && !std::isnan(theirsF)) {
            EXPECT_EQ(oursF, theirsF) << c.text;
        }
    }
}

TEST(FloatCharConvTest, FixedPrecisionAndSmallBuffers) {
    char buffer[32];
    const auto fixed = conv::ToCharsFixed(buffer, buffer + sizeof buffer, 2.25f, 1);
    EXPECT_EQ(std::string(buffer, fixed.ptr), "2.2");
    char tiny[3];
    const auto full = conv::ToChars(tiny, tiny + sizeof tiny, 1.25, false);
    EXPECT_EQ(full.ec, std::errc::value_too_large);
    EXPECT_EQ(full.ptr, tiny + sizeof tiny);
}

}  // namespace
