#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/IUrlOpener.h"

namespace engine {

// Opens web addresses with the desktop's opener program (xdg-open, found on PATH). The
// address is passed as one argument of its own and no shell ever sees it, so no character
// in it can become a command. Only http and https addresses are opened: anything else
// (file:, a custom scheme, a bare path) could start a local program.
class LinuxUrlOpener final : public platform::IUrlOpener {
public:
    explicit LinuxUrlOpener(std::string program = "xdg-open");
    ~LinuxUrlOpener() override;
    LinuxUrlOpener(const LinuxUrlOpener&) = delete;
    LinuxUrlOpener& operator=(const LinuxUrlOpener&) = delete;

    bool OpenUrl(const std::string& url) override;

    // True for an address this opener hands over: http:// or https:// (any case) followed
    // by something.
    static bool IsWebAddress(const std::string& url);

private:
    // Collects, without waiting, the children whose reaper thread could not be started.
    void ReapFinished();

    std::string _program;
    // Used from the main thread only, like the rest of the platform services.
    std::vector<pid_t> _unreaped;
};

}  // namespace engine
