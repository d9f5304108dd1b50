#pragma once

#include <optional>
#include <string>

namespace tracker {

// The PostgreSQL URI from a place other users cannot read, for a URI that holds a password:
// an environment variable, or a file of the tracker's own user that nobody else may read.
// The command line is no such place: every user of the machine can read it. Messages never
// show the URI.
class DatabaseUri {
public:
    [[nodiscard]] static std::optional<std::string> FromEnvironment(const std::string& name,
                                                                    std::string* error);
    // The file's first line; the file must be a regular file of this user with no access
    // for group or others (0600 or 0400).
    [[nodiscard]] static std::optional<std::string> FromFile(const std::string& path,
                                                             std::string* error);
};

}  // namespace tracker
