#pragma once

#include <glm/glm.hpp>

#include "engine/physics/Collider.h"

namespace engine {

// A box around a centre in the object's local space, turned with the object's world
// rotation and stretched by its lossy scale.
class BoxCollider : public ColliderBase<BoxCollider> {
public:
    const glm::vec3& Center() const { return _center; }
    void SetCenter(const glm::vec3& center) {
        _center = center;
        Changed();
    }
    // Full edge lengths; a negative length counts as its magnitude.
    const glm::vec3& Size() const { return _size; }
    void SetSize(const glm::vec3& size) {
        _size = size;
        Changed();
    }

    LocalVolume Volume() const override { return {Shape::Kind::Box, 1, _center, _size}; }

private:
    glm::vec3 _center{0.0f};
    glm::vec3 _size{1.0f};
};

}  // namespace engine
