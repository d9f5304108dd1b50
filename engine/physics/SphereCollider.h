#pragma once

#include <glm/glm.hpp>

#include "engine/physics/Collider.h"

namespace engine {

// A sphere around a centre in the object's local space. A sphere stays a sphere under any
// scale, so its radius grows with the largest scale axis, the one that must still fit.
class SphereCollider : public ColliderBase<SphereCollider> {
public:
    const glm::vec3& Center() const { return _center; }
    void SetCenter(const glm::vec3& center) {
        _center = center;
        Changed();
    }
    // A negative radius counts as its magnitude.
    float Radius() const { return _radius; }
    void SetRadius(float radius) {
        _radius = radius;
        Changed();
    }

    LocalVolume Volume() const override {
        return {Shape::Kind::Sphere, 1, _center, {_radius, 0.0f, 0.0f}};
    }

private:
    glm::vec3 _center{0.0f};
    float _radius = 0.5f;
};

}  // namespace engine
