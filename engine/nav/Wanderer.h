#pragma once

#include <glm/glm.hpp>

#include "engine/core/Component.h"

namespace engine {

// Walks its object's navigation agent from one random reachable point to the next, the
// way idle creatures wander: whenever the agent has arrived (or never had a destination),
// it picks a point within `halfSize` of `center` in x and z and walks there. Test scenes
// and benchmarks use it to keep a crowd busy.
//
// With `tagByRegion` the object's tag tells where it last arrived ("Region0" to "Region3",
// by the quadrant around `center`), so a summary of tags shows where the crowd went.
class Wanderer : public ComponentBase<Wanderer> {
public:
    float halfSize = 10.0f;
    glm::vec3 center{0.0f};
    bool tagByRegion = false;

    void Update() override;
    int Picks() const { return _picks; }

private:
    int _picks = 0;
};

}  // namespace engine
