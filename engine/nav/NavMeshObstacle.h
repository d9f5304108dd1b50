#pragma once

#include <glm/glm.hpp>

#include "engine/core/Component.h"

namespace engine {

class NavigationWorld;

// A box around a centre in the object's local space that cuts the navigation mesh while the
// component is enabled and its object active: agents path around it. The cut is made where
// the object is when it switches on (or when the box changes); switching off restores the
// mesh. Either takes effect by the next navigation update, and agents replan.
class NavMeshObstacle : public ComponentBase<NavMeshObstacle> {
public:
    NavMeshObstacle() = default;
    // A copy takes the box, never the original's cut.
    NavMeshObstacle(const NavMeshObstacle& other);
    ~NavMeshObstacle() override;

    const glm::vec3& Center() const { return _center; }
    void SetCenter(const glm::vec3& center);
    // Full edge lengths; a negative length counts as its magnitude.
    const glm::vec3& Size() const { return _size; }
    void SetSize(const glm::vec3& size);

    // Whether the obstacle cuts the mesh now (switched on, in a scene with a mesh).
    bool IsCarving() const;

    void OnEnable() override;
    void OnDisable() override;

private:
    friend class NavigationWorld;

    glm::vec3 _center{0.0f};
    glm::vec3 _size{1.0f};
    NavigationWorld* _world = nullptr;
    int _slot = -1;
};

}  // namespace engine
