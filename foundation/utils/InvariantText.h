#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace KestrelUtils {

// Culture-invariant number and truth-value texts. Wire and stored values must read the same on
// every machine, so nothing here looks at the global locale: digits come from std::to_chars
// and std::from_chars, the separator is always '.'.
//
// Every Try* reader is total: it never throws, accepts any bytes, and leaves its output
// argument untouched when it returns false, so a caller's default survives bad input.
class InvariantText {
public:
    // Shortest digits that read back to the same double. Plain layout for decimal exponents
    // from -4 to 14 ("100000", "0.0001", "1.5"), otherwise mantissa, 'E', sign and at least
    // two exponent digits ("1E+20", "1E-05"). Non-finite values give "NaN", "Infinity" and
    // "-Infinity".
    static std::string FormatDouble(double value);
    // The same for single precision, with plain layout for decimal exponents from -4 to 6;
    // 1.4f gives "1.4".
    static std::string FormatFloat(float value);
    static std::string FormatInt(std::int64_t value);

    // Integer text: optional surrounding blanks, an optional sign, decimal digits only.
    // Fractions, exponents and values outside the 32-bit range are rejected.
    static bool TryParseInt(std::string_view text, int& value);
    // Decimal text with optional sign, fraction and exponent ("-1.5", ".5", "2E-05"),
    // surrounding blanks allowed. Rejects empty text, words such as "inf" or "nan",
    // thousands separators and values too large for the type; values too small for it read
    // as zero of the same sign.
    static bool TryParseFloat(std::string_view text, float& value);
    static bool TryParseDouble(std::string_view text, double& value);
    // "True" or "False" in any case, surrounding blanks allowed.
    static bool TryParseBool(std::string_view text, bool& value);

    // The text of a JSON value: numbers without a fractional part as their digits, other
    // numbers in the shortest round-trip form, true/false as "True"/"False", strings as
    // themselves, null as empty text. Objects and arrays give their compact JSON.
    static std::string JsonValueText(const nlohmann::ordered_json& value);
    // Converts a JSON value to a 32-bit integer: a whole number as it is, a fractional number
    // rounded to the nearest with halves to the even neighbour, a string only when it is
    // integer text. Fails, leaving `value` untouched, on overflow and for any other kind of
    // value (bool, null, object, array).
    static bool TryConvertToInt(const nlohmann::ordered_json& json, int& value);

    // The blank characters the readers skip around a value: space, tab, line feed, vertical
    // tab, form feed and carriage return.
    static bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    static std::string_view TrimBlanks(std::string_view text);
};

}  // namespace KestrelUtils
