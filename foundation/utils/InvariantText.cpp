/*
 * Converts numbers and booleans to and from text without regard to the locale, and reads JSON
 * values as plain text or as an int. Formatting takes the digits from the standard library and
 * lays them out by hand; parsing trims blanks, checks the shape of the text and then lets
 * std::from_chars read the digits. The parsing and converting functions return false for input
 * they reject and write their output only on success, so a caller's default survives a failure.
 */
#include "foundation/utils/InvariantText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

#include <nlohmann/json.hpp>

namespace KestrelUtils {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Lays out the shortest round-trip digits of `value`. std::to_chars' scientific form gives
// exactly those digits and the decimal exponent, which we then place ourselves, because its
// own layout ("1e+05") is not the one stored and sent values use.
template <class T>
std::string FormatShortest(T value, int maxPlainExponent) {
    // NaN and the infinities must leave here: their std::to_chars text has no exponent part, which
    // the code below relies on finding.
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Infinity" : "-Infinity";

    // The longest double in this form takes 24 characters (sign, 17 digits, point, "e-308"), so
    // the conversion cannot run out of room and its error code needs no check.
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));

    std::string out;
    std::size_t i = 0;
    // Negative zero arrives as "-0e+00" and therefore comes out as "-0".
    if (text[i] == '-') {
        out.push_back('-');
        ++i;
    }
    std::string digits;
    while (i < text.size() && text[i] != 'e') {
        if (text[i] != '.')
            digits.push_back(text[i]);
        ++i;
    }
    int exponent = 0;
    // Skips the 'e' and the sign, which std::to_chars writes even for positive exponents. The sign
    // is applied separately because std::from_chars does not accept a '+'.
    std::from_chars(text.data() + i + 2, text.data() + text.size(), exponent);
    if (text[i + 1] == '-')
        exponent = -exponent;

    // Plain layout for exponents from -4 up to the caller's limit. 0.00012 has digits "12" and
    // exponent -4, giving "0." + "000" + "12"; 0.00001 has exponent -5 and becomes "1E-05".
    if (exponent >= -4 && exponent <= maxPlainExponent) {
        if (exponent < 0) {
            out.append("0.");
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out.append(digits);
        } else {
            const auto integerDigits = static_cast<std::size_t>(exponent) + 1;
            // 1200 has digits "12" and exponent 3, so four integer digits are needed and two zeros
            // are appended. 123.45 has more digits than its three integer places, so the point
            // goes after "123".
            if (digits.size() <= integerDigits) {
                out.append(digits);
                out.append(integerDigits - digits.size(), '0');
            } else {
                out.append(digits, 0, integerDigits);
                out.push_back('.');
                out.append(digits, integerDigits, std::string::npos);
            }
        }
        return out;
    }

    out.push_back(digits[0]);
    if (digits.size() > 1) {
        out.push_back('.');
        out.append(digits, 1, std::string::npos);
    }
    out.push_back('E');
    out.push_back(exponent < 0 ? '-' : '+');
    const int magnitude = exponent < 0 ? -exponent : exponent;
    // The exponent has at least two digits: "1E+07", but "1E+100".
    if (magnitude < 10)
        out.push_back('0');
    out.append(std::to_string(magnitude));
    return out;
}

// Tells whether decimal text that std::from_chars found out of range was too small (rather
// than too large) for the type. Out-of-range results only occur near the type's limits, so
// the sign of the rough decimal magnitude is enough to tell the two apart.
bool IsUnderflow(std::string_view body) {
    std::size_t i = 0;
    // Position of the first nonzero digit relative to the point: 2 for "12.5", 0 for "0.5", -2 for
    // "0.001". Adding the written exponent gives the real position, so "1e-400" yields 1 - 400 =
    // -399, an underflow, and "1e400" yields 401, an overflow.
    std::int64_t magnitude = 0;
    while (i < body.size() && body[i] == '0')
        ++i;
    while (i < body.size() && IsDigit(body[i])) {
        ++magnitude;
        ++i;
    }
    if (i < body.size() && body[i] == '.') {
        ++i;
        if (magnitude == 0) {
            while (i < body.size() && body[i] == '0') {
                --magnitude;
                ++i;
            }
        }
        // Later fraction digits do not move the first nonzero one; they are passed over only to
        // reach the exponent.
        while (i < body.size() && IsDigit(body[i]))
            ++i;
    }
    std::int64_t exponent = 0;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) {
            negative = body[i] == '-';
            ++i;
        }
        for (; i < body.size() && IsDigit(body[i]); ++i) {
            // Saturate: any exponent this large is far outside every floating type's range.
            if (exponent < 1'000'000'000)
                exponent = exponent * 10 + (body[i] - '0');
        }
        if (negative)
            exponent = -exponent;
    }
    return magnitude + exponent <= 0;
}

// Takes the sign off first, since std::from_chars rejects a leading '+', and puts it back at the
// end. Text too small for the type reads as zero, while text too large fails.
template <class T>
bool ParseFloating(std::string_view text, T& value) {
    std::string_view body = InvariantText::TrimBlanks(text);
    bool negative = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    // std::from_chars would also accept "inf", "nan" and a second sign; plain decimal text
    // starts with a digit or the point.
    if (body.empty() || !(IsDigit(body[0]) || body[0] == '.'))
        return false;

    T parsed{};
    const char* end = body.data() + body.size();
    const auto [ptr, ec] = std::from_chars(body.data(), end, parsed, std::chars_format::general);
    // Also holds for out-of-range numbers, where ptr still points past the matched text, so
    // trailing characters as in "1e400x" are rejected before the range is considered.
    if (ptr != end)
        return false;
    if (ec == std::errc::result_out_of_range) {
        if (!IsUnderflow(body))
            return false;
        // std::from_chars does not store a result when out of range, so the zero is set
        // explicitly.
        parsed = T(0);
    } else if (ec != std::errc{}) {
        return false;
    }
    value = negative ? -parsed : parsed;
    return true;
}

// Only `text` is folded, and only its ASCII letters, so `word` must be given in lower case.
bool EqualsIgnoringCase(std::string_view text, std::string_view word) {
    if (text.size() != word.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i])
            return false;
    }
    return true;
}

}  // namespace

std::string InvariantText::FormatDouble(double value) {
    // 1e14 is still written out in full as "100000000000000"; 1e15 becomes "1E+15".
    return FormatShortest(value, 14);
}

std::string InvariantText::FormatFloat(float value) {
    // 1000000 stays plain; 10000000 becomes "1E+07".
    return FormatShortest(value, 6);
}

std::string InvariantText::FormatInt(std::int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// The result is a view into the caller's characters, so it must not outlive them. Text of blanks
// alone gives an empty view.
std::string_view InvariantText::TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool InvariantText::TryParseInt(std::string_view text, int& value) {
    std::string_view body = TrimBlanks(text);
    bool negative = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (body.empty())
        return false;
    for (const char c : body) {
        if (!IsDigit(c))
            return false;
    }
    // Read the magnitude unsigned so that leading zeros and the most negative value work;
    // from_chars reports anything beyond 64 bits as out of range.
    std::uint64_t magnitude = 0;
    const auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), magnitude);
    if (ec != std::errc{} || ptr != body.data() + body.size())
        return false;
    // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is not.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
    if (magnitude > limit)
        return false;
    // Negated in 64 bits, because 2147483648 does not fit an int before its sign is applied.
    value = negative ? static_cast<int>(-static_cast<std::int64_t>(magnitude))
                     : static_cast<int>(magnitude);
    return true;
}

bool InvariantText::TryParseFloat(std::string_view text, float& value) {
    return ParseFloating(text, value);
}

bool InvariantText::TryParseDouble(std::string_view text, double& value) {
    return ParseFloating(text, value);
}

bool InvariantText::TryParseBool(std::string_view text, bool& value) {
    const std::string_view body = TrimBlanks(text);
    if (EqualsIgnoringCase(body, "true")) {
        value = true;
        return true;
    }
    if (EqualsIgnoringCase(body, "false")) {
        value = false;
        return true;
    }
    return false;
}

std::string InvariantText::JsonValueText(const nlohmann::ordered_json& value) {
    using Type = nlohmann::ordered_json::value_t;
    switch (value.type()) {
        case Type::null:
            return {};
        case Type::boolean:
            // Capitalised, unlike JSON's own "true" and "false"; TryParseBool reads either form.
            return value.get<bool>() ? "True" : "False";
        case Type::string:
            return value.get_ref<const std::string&>();
        case Type::number_integer:
            return FormatInt(value.get<std::int64_t>());
        case Type::number_unsigned:
            // Kept apart from the signed case because values above the signed 64-bit maximum would
            // not survive FormatInt.
            return std::to_string(value.get<std::uint64_t>());
        case Type::number_float: {
            const double number = value.get<double>();
            // A whole number within the 64-bit range reads as its digits, as it would have
            // had it been written without a fraction; anything larger keeps the short form.
            if (std::isfinite(number) && number == std::trunc(number) &&
                number >= -9223372036854775808.0 && number < 9223372036854775808.0) {
                // 5.0 gives "5", and 1e15 gives all its digits instead of FormatDouble's "1E+15".
                // The upper bound above is exclusive because 2^63 itself would overflow this cast.
                return FormatInt(static_cast<std::int64_t>(number));
            }
            return FormatDouble(number);
        }
        default:
            // Arrays and objects become compact one-line JSON. The replace handler substitutes
            // invalid UTF-8, where the default one would throw.
            return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
}

bool InvariantText::TryConvertToInt(const nlohmann::ordered_json& json, int& value) {
    using Type = nlohmann::ordered_json::value_t;
    constexpr auto min = std::numeric_limits<int>::min();
    constexpr auto max = std::numeric_limits<int>::max();
    switch (json.type()) {
        case Type::number_integer: {
            const auto number = json.get<std::int64_t>();
            if (number < min || number > max)
                return false;
            value = static_cast<int>(number);
            return true;
        }
        case Type::number_unsigned: {
            const auto number = json.get<std::uint64_t>();
            if (number > static_cast<std::uint64_t>(max))
                return false;
            value = static_cast<int>(number);
            return true;
        }
        case Type::number_float: {
            const double number = json.get<double>();
            // NaN would pass the range test below, since its comparisons are false, and then reach
            // the cast.
            if (!std::isfinite(number))
                return false;
            // The default rounding mode rounds halves to the even neighbour.
            const double rounded = std::nearbyint(number);
            // Tested after rounding, since rounding can cross the limit: 2147483647.4 is accepted,
            // but 2147483647.5 rounds to 2147483648 and fails.
            if (rounded < static_cast<double>(min) || rounded > static_cast<double>(max)) {
                return false;
            }
            value = static_cast<int>(rounded);
            return true;
        }
        case Type::string:
            // Strings must hold a whole number: the text "2.6" fails, although the JSON number 2.6
            // converts to 3.
            return TryParseInt(json.get_ref<const std::string&>(), value);
        default:
            return false;
    }
}

}  // namespace KestrelUtils
