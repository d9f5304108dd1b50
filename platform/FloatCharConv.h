#pragma once

// The browser build's C++ library (emscripten 3.1.6's libc++) has std::to_chars and
// std::from_chars for integers only. The tree relies on the floating-point forms for every
// number it writes or reads as invariant text, so the browser build includes this header
// in every source (see cmake/WebBuild.cmake) and gets them here, with the same results:
// the shortest digits that read back to the same value, '.' as the separator, no locale
// (the browser's C library has only the "C" locale). The digits come from the C library's
// correctly rounded printf and strtod. Where two numbers of the fewest digits both read back,
// the correctly rounded one is taken, which is the one the standard asks for; only at a
// power of two, whose rounding interval is lopsided, may this give one digit more than the
// standard's form (never a different value).

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace slimefarm_web_charconv {

// Shortest scientific digits that read back to `value` (finite, not zero), as printf's
// "%.*e" writes them: "1.5e+00".
template <class T>
int Shortest(T value, char* out, std::size_t size) {
    constexpr int MaxDigits = sizeof(T) == 4 ? 9 : 17;
    int length = 0;
    for (int digits = 1; digits <= MaxDigits; ++digits) {
        length = std::snprintf(out, size, "%.*e", digits - 1, static_cast<double>(value));
        const T back = sizeof(T) == 4 ? static_cast<T>(std::strtof(out, nullptr))
                                      : static_cast<T>(std::strtod(out, nullptr));
        if (back == value)
            break;
    }
    return length;
}

inline std::to_chars_result Copy(char* first, char* last, const std::string& text) {
    if (static_cast<std::size_t>(last - first) < text.size())
        return {last, std::errc::value_too_large};
    std::memcpy(first, text.data(), text.size());
    return {first + text.size(), std::errc()};
}

template <class T>
bool Special(T value, std::string& text) {
    if (std::isnan(value)) {
        text = std::signbit(value) ? "-nan" : "nan";
        return true;
    }
    if (std::isinf(value)) {
        text = value < 0 ? "-inf" : "inf";
        return true;
    }
    if (value == 0) {
        text = std::signbit(value) ? "-0" : "0";
        return true;
    }
    return false;
}

// The shortest form (`scientific` or the plain one: fixed where it is not longer).
template <class T>
std::to_chars_result ToChars(char* first, char* last, T value, bool scientificOnly) {
    std::string text;
    if (Special(value, text)) {
        if (scientificOnly && text.back() == '0')
            text += "e+00";
        return Copy(first, last, text);
    }
    char buffer[64];
    Shortest(value, buffer, sizeof buffer);
    const std::string scientific = buffer;
    if (scientificOnly)
        return Copy(first, last, scientific);
    // Digits and exponent of the scientific form, into the fixed form.
    const bool negative = scientific[0] == '-';
    const std::size_t e = scientific.find('e');
    std::string digits;
    for (std::size_t i = negative ? 1 : 0; i < e; ++i)
        if (scientific[i] != '.')
            digits.push_back(scientific[i]);
    const int exponent = std::atoi(scientific.c_str() + e + 1);
    std::string fixed = negative ? "-" : "";
    const int count = static_cast<int>(digits.size());
    if (exponent < 0) {
        fixed += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else if (exponent + 1 >= count) {
        // A whole number in the fixed form is written with all of its exact digits, as the
        // desktop's library does ("132774944", not "132774940").
        char whole[400];
        std::snprintf(whole, sizeof whole, "%.0f", static_cast<double>(value));
        fixed = whole;
    } else {
        fixed += digits.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
                 digits.substr(static_cast<std::size_t>(exponent + 1));
    }
    return Copy(first, last, fixed.size() <= scientific.size() ? fixed : scientific);
}

template <class T>
std::to_chars_result ToCharsFixed(char* first, char* last, T value, int precision) {
    std::string text;
    if (std::isnan(value) || std::isinf(value)) {
        Special(value, text);
        return Copy(first, last, text);
    }
    const int length = std::snprintf(nullptr, 0, "%.*f", precision, static_cast<double>(value));
    text.resize(static_cast<std::size_t>(length) + 1);
    std::snprintf(text.data(), text.size(), "%.*f", precision, static_cast<double>(value));
    text.pop_back();
    return Copy(first, last, text);
}

inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

inline bool StartsWithNoCase(const char* first, const char* last, const char* word) {
    for (; *word != '\0'; ++word, ++first) {
        if (first == last || (*first | 0x20) != *word)
            return false;
    }
    return true;
}

// What std::from_chars reads: an optional '-' (never '+' or blanks), then "inf",
// "infinity", "nan", or decimal digits with an optional point and, where the format allows
// one, an exponent (which the scientific format requires).
template <class T>
std::from_chars_result FromChars(const char* first, const char* last, T& value,
                                 std::chars_format format) {
    const char* p = first;
    if (p != last && *p == '-')
        ++p;
    const char* end = nullptr;
    if (StartsWithNoCase(p, last, "infinity"))
        end = p + 8;
    else if (StartsWithNoCase(p, last, "inf"))
        end = p + 3;
    else if (StartsWithNoCase(p, last, "nan"))
        end = p + 3;
    if (end == nullptr) {
        const char* q = p;
        bool digits = false;
        while (q != last && IsDigit(*q)) {
            ++q;
            digits = true;
        }
        if (q != last && *q == '.') {
            ++q;
            while (q != last && IsDigit(*q)) {
                ++q;
                digits = true;
            }
        }
        if (!digits)
            return {first, std::errc::invalid_argument};
        const bool mayHaveExponent =
            (format & std::chars_format::scientific) != std::chars_format{};
        const bool needsExponent = format == std::chars_format::scientific;
        const char* mantissaEnd = q;
        if (mayHaveExponent && q != last && (*q == 'e' || *q == 'E')) {
            const char* r = q + 1;
            if (r != last && (*r == '+' || *r == '-'))
                ++r;
            if (r != last && IsDigit(*r)) {
                while (r != last && IsDigit(*r))
                    ++r;
                q = r;
            }
        }
        if (needsExponent && q == mantissaEnd)
            return {first, std::errc::invalid_argument};
        end = q;
    }
    const std::string text(first, end);
    errno = 0;
    char* parsedEnd = nullptr;
    const T parsed = sizeof(T) == 4 ? static_cast<T>(std::strtof(text.c_str(), &parsedEnd))
                                    : static_cast<T>(std::strtod(text.c_str(), &parsedEnd));
    if (errno == ERANGE && (parsed == 0 || std::isinf(parsed)))
        return {end, std::errc::result_out_of_range};
    value = parsed;
    return {end, std::errc()};
}

}  // namespace slimefarm_web_charconv

// The desktop's library has its own; its tests compare the two.
#ifdef __EMSCRIPTEN__
namespace std {

inline to_chars_result to_chars(char* first, char* last, double value) {
    return slimefarm_web_charconv::ToChars(first, last, value, false);
}
inline to_chars_result to_chars(char* first, char* last, float value) {
    return slimefarm_web_charconv::ToChars(first, last, value, false);
}
inline to_chars_result to_chars(char* first, char* last, double value, chars_format format) {
    return slimefarm_web_charconv::ToChars(first, last, value, format == chars_format::scientific);
}
inline to_chars_result to_chars(char* first, char* last, float value, chars_format format) {
    return slimefarm_web_charconv::ToChars(first, last, value, format == chars_format::scientific);
}
inline to_chars_result to_chars(char* first, char* last, double value, chars_format,
                                int precision) {
    return slimefarm_web_charconv::ToCharsFixed(first, last, value, precision);
}
inline to_chars_result to_chars(char* first, char* last, float value, chars_format, int precision) {
    return slimefarm_web_charconv::ToCharsFixed(first, last, value, precision);
}
inline from_chars_result from_chars(const char* first, const char* last, double& value,
                                    chars_format format = chars_format::general) {
    return slimefarm_web_charconv::FromChars(first, last, value, format);
}
inline from_chars_result from_chars(const char* first, const char* last, float& value,
                                    chars_format format = chars_format::general) {
    return slimefarm_web_charconv::FromChars(first, last, value, format);
}

}  // namespace std
#endif
