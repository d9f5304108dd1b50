#pragma once

#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/Ref.h"

namespace engine {
class Engine;
class GameObject;
}  // namespace engine

class GroundData;

namespace app {

// A plot is bought only by walking in from the plot before it; from its other sides the
// farmer stops at the border. Each plot for sale gets a gate on the side it is bought
// from, and when the farmer pushes at another side of a plot, the plot's gate says "walk
// in from here" for a moment, and the player is told on which side of the screen that
// gate lies. The side is the one its sale zone reaches out of the plot
// towards. Gates belong to the plot's unbought look, so they go when the plot is bought.
class PlotGates {
public:
    static constexpr float HintSeconds = 3.0f;
    static constexpr const char* HintText = "walk in from here";

    explicit PlotGates(engine::Engine& engine) : _engine(engine) {}

    void SceneLoaded();
    // After a frame, with its unscaled time. When the farmer starts pushing at a side that
    // does not buy a plot, what to tell the player (the gate may lie off the screen);
    // empty otherwise.
    std::string Update(float realDeltaTime);
    // The name of the plot whose gate says "walk in from here" now; empty when none does.
    std::string Hinted() const;

private:
    struct Gate {
        engine::Ref<GroundData> plot;
        engine::Ref<engine::GameObject> hint;
        // From the plot's centre towards the side it is bought from (x, z).
        glm::vec2 entry{0.0f};
        float hintLeft = 0.0f;
    };

    engine::Engine& _engine;
    std::vector<Gate> _gates;
};

}  // namespace app
