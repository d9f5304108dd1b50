#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace app {

// Scripted input for headless runs, one event per line:
//   TIME down | TIME up | TIME stick H V | TIME press BUTTON | TIME pause|resume|focus|blur
// TIME is in simulated unscaled seconds. Empty lines and lines starting with '#' are skipped.
struct InputEvent {
    enum class Kind { Down, Up, Stick, Press, Pause, Resume, Focus, Blur };
    double time = 0.0;
    Kind kind = Kind::Down;
    float horizontal = 0.0f;
    float vertical = 0.0f;
    std::string button;
};

class InputScript {
public:
    // Reads a script; on error returns false with "line N: ..." in error.
    static bool Parse(std::string_view text, std::vector<InputEvent>& out, std::string& error);
    static bool Load(const std::string& path, std::vector<InputEvent>& out, std::string& error);
};

}  // namespace app
