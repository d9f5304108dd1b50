#pragma once

#include "engine/core/Component.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/nav/NavigationWorld.h"

namespace tests {

// Walks like a slime: when it has arrived (or never had a destination) it picks a random
// mesh point within the square of the given half size and goes there.
class Wanderer : public engine::ComponentBase<Wanderer> {
public:
    explicit Wanderer(float halfSize = 10.0f) : _halfSize(halfSize) {}

    void Update() override {
        auto* agent = GetGameObject().GetComponent<engine::NavMeshAgent>();
        if (agent == nullptr || agent->PathPending() ||
            agent->RemainingDistance() > agent->StoppingDistance())
            return;
        engine::Random& random = GetEngine().GetRandom();
        const glm::vec3 pick(random.Range(-_halfSize, _halfSize), 0.0f,
                             random.Range(-_halfSize, _halfSize));
        auto& world = engine::NavigationWorld::Of(GetEngine());
        if (auto point = world.SamplePosition(pick, 2.0f)) {
            if (agent->SetDestination(*point))
                ++picks;
        }
    }

    int picks = 0;

private:
    float _halfSize;
};

}  // namespace tests
