#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace KestrelUtils {

// The JSON reader for server answers, stored records and files. It never throws: text that is
// not one complete JSON value (RFC 8259, UTF-8) gives std::nullopt and, when asked for, a
// readable reason.
//
// Numbers: an integer that fits 64 signed bits is stored as int64, a larger one up to 2^64-1
// as uint64, anything beyond that or with a fraction or exponent as a double; a number too
// large for a double is an error. Objects keep their members in document order, and a
// repeated member name keeps the last value.
//
// Nesting is limited to MaxDepth levels of arrays and objects. Copying, comparing and
// writing a value recurse through it, so deeper documents from outside would be a way to
// overflow the stack later on.
class Json {
public:
    static constexpr int MaxDepth = 512;

    [[nodiscard]] static std::optional<nlohmann::ordered_json> Parse(std::string_view text,
                                                                     std::string* error = nullptr);
};

}  // namespace KestrelUtils
