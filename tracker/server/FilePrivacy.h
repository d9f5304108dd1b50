#pragma once

#include <string>
#include <string_view>

namespace tracker {

// Warns when a file that holds secrets (the configuration, the TLS key) can be read by
// users other than its owner, once per file for the life of the process, so that a reload
// does not repeat it.
class FilePrivacy {
public:
    // `what` names the file's role in the message ("configuration file").
    static void WarnIfReadableByOthers(const std::string& path, std::string_view what);
};

}  // namespace tracker
