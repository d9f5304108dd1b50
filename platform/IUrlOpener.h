#pragma once

#include <string>

namespace platform {

// Hands a web address to the system so the user's browser shows it (a store page, a help
// page). The call returns at once; it never waits for the browser.
class IUrlOpener {
public:
    virtual ~IUrlOpener() = default;

    // False when the address was refused or could not be handed over.
    [[nodiscard]] virtual bool OpenUrl(const std::string& url) = 0;
};

}  // namespace platform
