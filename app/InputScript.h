#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace app {

// Scripted input for headless runs, one event per line:
//   TIME down | TIME up | TIME stick H V | TIME press BUTTON | TIME pause|resume|focus|blur
//   TIME key escape|f11
// TIME is in simulated unscaled seconds; a key is a press of that key of the keyboard. Empty lines
// and lines starting with '#' are skipped.
struct InputEvent {
    enum class Kind { Down, Up, Stick, Press, Pause, Resume, Focus, Blur, Key };
    double time = 0.0;
    Kind kind = Kind::Down;
    float horizontal = 0.0f;
    float vertical = 0.0f;
    // The button's name (press) or the key's (key).
    std::string button;
};

class InputScript {
public:
    // Reads a script; on error returns false with "line N: ..." in error.
    [[nodiscard]] static bool Parse(std::string_view text, std::vector<InputEvent>& out,
                                    std::string& error);
    [[nodiscard]] static bool Load(const std::string& path, std::vector<InputEvent>& out,
                                   std::string& error);
    // The keys a script may press.
    static bool IsKnownKey(std::string_view name);
};

}  // namespace app
