/*
 * Passes an obstacle's enabling, box changes and removal on to the navigation world. Enabling
 * looks the world up through the engine; the other calls go through _world and do nothing while it
 * is null.
 */
#include "engine/nav/NavMeshObstacle.h"

#include "engine/core/Engine.h"
#include "engine/nav/NavigationWorld.h"

namespace engine {

// _world and _slot keep their defaults, so destroying the copy cannot remove the original's cut.
NavMeshObstacle::NavMeshObstacle(const NavMeshObstacle& other)
    : ComponentBase<NavMeshObstacle>(other), _center(other._center), _size(other._size) {}

NavMeshObstacle::~NavMeshObstacle() {
    if (_world != nullptr)
        _world->RemoveObstacle(*this);
}

void NavMeshObstacle::SetCenter(const glm::vec3& center) {
    _center = center;
    if (_world != nullptr)
        _world->RecarveObstacle(*this);
}

void NavMeshObstacle::SetSize(const glm::vec3& size) {
    _size = size;
    if (_world != nullptr)
        _world->RecarveObstacle(*this);
}

bool NavMeshObstacle::IsCarving() const {
    return _world != nullptr && _world->IsCarving(*this);
}

void NavMeshObstacle::OnEnable() {
    NavigationWorld::Of(GetEngine()).AddObstacle(*this);
}

void NavMeshObstacle::OnDisable() {
    if (_world != nullptr)
        _world->RemoveObstacle(*this);
}

}  // namespace engine
