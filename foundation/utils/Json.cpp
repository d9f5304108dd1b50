#include "foundation/utils/Json.h"

#include <cstdint>
#include <exception>
#include <limits>
#include <string>

namespace KestrelUtils {

std::optional<nlohmann::ordered_json> Json::Parse(std::string_view text, std::string* error) {
    using Value = nlohmann::ordered_json;
    bool tooDeep = false;
    // Called for every event of the parse; returning false drops the element, which is how
    // an over-deep container is skipped before it is built.
    const Value::parser_callback_t callback = [&tooDeep](int depth, Value::parse_event_t event,
                                                         Value& parsed) {
        switch (event) {
            case Value::parse_event_t::object_start:
            case Value::parse_event_t::array_start:
                if (depth >= MaxDepth) {
                    tooDeep = true;
                    return false;
                }
                return true;
            case Value::parse_event_t::value:
                if (parsed.is_number_unsigned() &&
                    parsed.get<std::uint64_t>() <=
                        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                    parsed = static_cast<std::int64_t>(parsed.get<std::uint64_t>());
                }
                return true;
            default:
                return true;
        }
    };

    // The library takes a NUL byte for the end of the text and would accept "1\0garbage";
    // JSON text can never hold one, so it is an error wherever it is.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        if (error != nullptr)
            *error = "NUL byte at offset " + std::to_string(nul);
        return std::nullopt;
    }

    try {
        Value value = Value::parse(text.begin(), text.end(), callback);
        if (tooDeep) {
            if (error != nullptr) {
                *error = "nesting deeper than " + std::to_string(MaxDepth) + " levels";
            }
            return std::nullopt;
        }
        return value;
    } catch (const std::exception& e) {
        // Syntax errors, numbers out of a double's range and running out of memory all end
        // up here; none of them may leave this reader.
        if (error != nullptr)
            *error = e.what();
        return std::nullopt;
    }
}

}  // namespace KestrelUtils
