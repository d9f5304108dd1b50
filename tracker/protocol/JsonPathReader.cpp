/*
 * Parses text as JSON and passes it on when its root is an object; otherwise the reason is kept
 * under the caller's label.
 */
#include "tracker/protocol/JsonPathReader.h"

#include "foundation/utils/Json.h"

namespace tracker {

std::optional<JsonPathReader::Json> JsonPathReader::ParseObject(std::string_view text,
                                                                const std::string& what) {
    std::string parseError;
    auto root = KestrelUtils::Json::Parse(text, &parseError);
    if (!root) {
        Fail(what, "not JSON (" + parseError + ")");
        return std::nullopt;
    }
    // Valid JSON such as [1] ends here.
    if (!root->is_object()) {
        Fail(what, "must be a JSON object");
        return std::nullopt;
    }
    return root;
}

}  // namespace tracker
