#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tracker {

// The common ground of the tracker's JSON files (configuration, answers): the first problem
// found is kept as "JSON path: what is wrong", every check returns false once it fails, and a
// file's root must be an object.
class JsonPathReader {
public:
    using Json = nlohmann::ordered_json;

    explicit JsonPathReader(std::string* error) : _error(error) {}

    bool Fail(const std::string& where, const std::string& what) {
        if (_error != nullptr)
            *_error = where + ": " + what;
        return false;
    }

    // The JSON reader keeps integers above the int64 range as unsigned; none of the numbers
    // of these files may be that large, and reading one as int64 would wrap it.
    static bool IsInt64(const Json& value) {
        return value.is_number_integer() && !value.is_number_unsigned();
    }

    // The file's text as a JSON object; std::nullopt (and the reason, under `what`) when it is
    // not JSON or not an object.
    std::optional<Json> ParseObject(std::string_view text, const std::string& what);

private:
    std::string* _error;
};

}  // namespace tracker
