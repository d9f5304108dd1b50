#include "foundation/utils/JsonUtility.h"

#include <charconv>

#include "foundation/utils/InvariantText.h"

namespace KestrelUtils {

void JsonUtility::WriteString(std::string& out, std::string_view text) {
    // The library's writer knows JSON's escapes. Bytes that are not UTF-8 cannot appear in
    // JSON at all, so they become U+FFFD rather than making the whole text invalid.
    out.append(Value(text).dump(-1, ' ', false, Value::error_handler_t::replace));
}

void JsonUtility::WriteInteger(std::string& out, std::int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void JsonUtility::WriteInteger(std::string& out, std::uint64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void JsonUtility::WriteFloat(std::string& out, float value) {
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    // The reader sees every number as a double and narrows it to float. For a few values
    // (7.038531E-26 is one) the shortest float digits round to a double that narrows to the
    // neighbouring float; those are written with the digits of the exact double instead.
    std::string text = InvariantText::FormatFloat(value);
    double asDouble = 0;
    std::from_chars(text.data(), text.data() + text.size(), asDouble);
    if (static_cast<float>(asDouble) != value)
        text = InvariantText::FormatDouble(value);
    out.append(text);
}

void JsonUtility::WriteDouble(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    out.append(InvariantText::FormatDouble(value));
}

}  // namespace KestrelUtils
