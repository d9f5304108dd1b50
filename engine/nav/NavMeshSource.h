#pragma once

#include <glm/glm.hpp>

#include "engine/core/Component.h"

namespace engine {

// Walkable level geometry: a box around a centre in the object's local space, carried by
// the object's world transform, whose top face agents walk on. The navigation mesh is
// baked from every source in the scene, active or not, like the level's static geometry.
class NavMeshSource : public ComponentBase<NavMeshSource> {
public:
    static constexpr int MaxArea = 31;

    const glm::vec3& Center() const { return _center; }
    void SetCenter(const glm::vec3& center) { _center = center; }
    // Full edge lengths; a negative length counts as its magnitude.
    const glm::vec3& Size() const { return _size; }
    void SetSize(const glm::vec3& size) { _size = size; }
    // The navigation area of the walkable face, 0..MaxArea; area i is selected by bit i of
    // an area mask. Returns false and keeps the area for a value outside the range.
    int Area() const { return _area; }
    bool SetArea(int area);

private:
    glm::vec3 _center{0.0f};
    glm::vec3 _size{1.0f};
    int _area = 0;
};

}  // namespace engine
