#include "tracker/dashboard/HttpArguments.h"

#include <charconv>

namespace tracker {

std::string HttpArgument(const HttpPairs& pairs, std::string_view name) {
    for (const auto& [key, value] : pairs) {
        if (key == name)
            return value;
    }
    return {};
}

std::optional<std::int64_t> HttpInteger(const std::string& text) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace tracker
