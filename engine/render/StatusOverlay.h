#pragma once

#include <string>

namespace engine {

// What the small status box of the windowed game shows: the services client's state, the
// player id the tracker gave, the rendering quality in use and the frame rate.
struct StatusOverlay {
    std::string status;
    std::string playerId;
    int qualitySetting = 0;
    float framesPerSecond = 0.0f;
    // A level the player fixed in the menu, which the world is drawn at instead; 0 none.
    int fixedQuality = 0;
};

}  // namespace engine
