#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tracker {

// Reads one of the tracker's files whole; `what` names it in the error ("configuration
// file"). A folder or a file that cannot be read is an error, never an empty text.
class TextFile {
public:
    [[nodiscard]] static std::optional<std::string> Read(const std::string& path,
                                                         std::string_view what, std::string* error);
};

}  // namespace tracker
