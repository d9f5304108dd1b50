#pragma once

#include <sys/types.h>

#include <string>

namespace tests {

// A private X server without a screen (Xvfb) for tests that open the game's window. Xvfb
// picks a free display number itself (-displayfd), so tests running side by side never
// share one. The server is stopped when the object goes away.
class VirtualDisplay {
public:
    VirtualDisplay(int width, int height);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N", or empty when the server did not start (the reason is in Error()).
    const std::string& Name() const { return _name; }
    const std::string& Error() const { return _error; }

private:
    pid_t _pid = -1;
    std::string _name;
    std::string _error;
};

}  // namespace tests
