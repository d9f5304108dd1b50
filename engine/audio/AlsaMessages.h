#pragma once

#include <string>

namespace engine {

// The ALSA library writes its complaints straight to the terminal: eight lines at every
// start on a machine without a sound card, before SDL falls back to silence. Once caught,
// they go nowhere on their own; the sound player says what matters in one line of the
// game's log instead.
class AlsaMessages {
public:
    // Catches the library's messages from now on, where it is installed (SDL loads it
    // itself, so the game does not link it).
    static void Catch();
    // How many messages came since the last call, and the first of them.
    static int Take(std::string& first);
};

}  // namespace engine
