#include "tracker/protocol/FieldReader.h"

#include <charconv>

namespace tracker {

// Searches from the front, so the first field of a given name wins. The pointer leads into _fields
// and holds only as long as that is unchanged.
const std::string* FieldReader::Find(std::string_view name) const {
    for (const auto& [fieldName, value] : _fields) {
        if (fieldName == name)
            return &value;
    }
    return nullptr;
}

void FieldReader::Fail(std::string_view name, std::string_view what) {
    if (_error.empty())
        _error = std::string(name) + " " + std::string(what);
}

// Walks the text one code point at a time and refuses a zero byte even though UTF-8 allows it.
bool FieldReader::IsCleanText(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead == 0)
            return false;
        std::size_t length = 0;
        std::uint32_t point = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            point = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            point = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            point = lead & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused here, before the loop below would
        // read past it.
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            // Each following byte adds six bits: E2 82 AC starts with 2, goes to 130 and ends at
            // 8364, which is U+20AC.
            point = (point << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and points beyond Unicode are not UTF-8.
        static constexpr std::uint32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // The table is indexed by sequence length. C0 AF decodes to 0x2F, below the 0x80 that two
        // bytes must reach, so it is refused.
        if (point < Smallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

std::optional<std::int64_t> FieldReader::ParseInt(std::string_view text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    // from_chars takes no '+' and no blanks, which is the strictness wanted here.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // All three tests count: a number too large for 64 bits sets ec, while "12x" sets no error and
    // shows only in ptr. A leading minus is accepted.
    if (text.empty() || ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

// An optional field that is absent gives std::nullopt without an error, so the result alone does
// not tell absence from failure. One that is present but empty gives an empty text.
std::optional<std::string> FieldReader::Text(std::string_view name, bool required) {
    if (Failed())
        return std::nullopt;
    const std::string* value = Find(name);
    if (value == nullptr) {
        if (required)
            Fail(name, "is missing");
        return std::nullopt;
    }
    if (required && value->empty()) {
        Fail(name, "is empty");
        return std::nullopt;
    }
    if (!IsCleanText(*value)) {
        Fail(name, "is not UTF-8 text");
        return std::nullopt;
    }
    return *value;
}

// The field is always required, and both bounds are included.
std::optional<std::int64_t> FieldReader::Int(std::string_view name, std::int64_t low,
                                             std::int64_t high) {
    if (Failed())
        return std::nullopt;
    const std::string* value = Find(name);
    if (value == nullptr) {
        Fail(name, "is missing");
        return std::nullopt;
    }
    const auto parsed = ParseInt(*value);
    if (!parsed || *parsed < low || *parsed > high) {
        Fail(name,
             "must be an integer from " + std::to_string(low) + " to " + std::to_string(high));
        return std::nullopt;
    }
    return parsed;
}

// Only the exact texts "0" and "1" pass; "true" or "01" fails.
std::optional<bool> FieldReader::Flag(std::string_view name) {
    if (Failed())
        return std::nullopt;
    const std::string* value = Find(name);
    if (value == nullptr || (*value != "0" && *value != "1")) {
        Fail(name, value == nullptr ? "is missing" : "must be 0 or 1");
        return std::nullopt;
    }
    return *value == "1";
}

std::optional<std::string> FieldReader::Decimal(std::string_view name, bool required) {
    if (Failed())
        return std::nullopt;
    const std::string* value = Find(name);
    if (value == nullptr && !required)
        return std::string();
    if (value == nullptr) {
        Fail(name, "is missing");
        return std::nullopt;
    }
    // What the client writes: an optional minus (a refund), up to 19 digits before the point
    // and up to 18 after it.
    std::string_view text = *value;
    if (text.starts_with('-'))
        text.remove_prefix(1);
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    const auto digits = [](std::string_view part, std::size_t most) {
        return !part.empty() && part.size() <= most &&
               part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (!digits(whole, MaxWholeDigits) ||
        (point != std::string_view::npos && !digits(fraction, MaxFractionDigits))) {
        Fail(name, "must be a decimal number such as 4.99 or -0.99");
        return std::nullopt;
    }
    return *value;
}

}  // namespace tracker
