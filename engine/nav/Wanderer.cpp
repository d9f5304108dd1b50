/*
 * Polls the agent on each update and picks a new destination only once no path is pending and the
 * remaining distance is within the stopping distance.
 */
#include "engine/nav/Wanderer.h"

#include <string>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/nav/NavigationWorld.h"

namespace engine {

void Wanderer::Update() {
    auto* agent = GetGameObject().GetComponent<NavMeshAgent>();
    if (agent == nullptr || !agent->IsActiveAndEnabled() || agent->PathPending() ||
        agent->RemainingDistance() > agent->StoppingDistance())
        return;
    // Until a destination has been accepted, standing still is no arrival, so no tag is set.
    if (tagByRegion && _picks > 0) {
        const glm::vec3 p = GetTransform().Position() - center;
        // Offset (-3, 5) in x and z gives 0 + 2, so "Region2".
        const int region = (p.x >= 0.0f ? 1 : 0) + (p.z >= 0.0f ? 2 : 0);
        GetGameObject().SetTag("Region" + std::to_string(region));
    }
    Random& random = GetEngine().GetRandom();
    const glm::vec3 pick = center + glm::vec3(random.Range(-halfSize, halfSize), 0.0f,
                                              random.Range(-halfSize, halfSize));
    // On failure _picks stays put and the next update draws again.
    if (auto point = NavigationWorld::Of(GetEngine()).SamplePosition(pick, 2.0f)) {
        if (agent->SetDestination(*point))
            ++_picks;
    }
}

}  // namespace engine
