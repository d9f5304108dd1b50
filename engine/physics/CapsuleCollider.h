#pragma once

#include <glm/glm.hpp>

#include "engine/physics/Collider.h"

namespace engine {

// A capsule around a centre in the object's local space, lying along one local axis. The
// height is the full length, caps included; a height below twice the radius leaves a
// sphere. Along the axis the capsule stretches with the scale of that axis; its radius
// grows with the larger of the two other axes, the one that must still fit.
class CapsuleCollider : public ColliderBase<CapsuleCollider> {
public:
    enum Axis : int { X = 0, Y = 1, Z = 2 };

    const glm::vec3& Center() const { return _center; }
    void SetCenter(const glm::vec3& center) {
        _center = center;
        Changed();
    }
    // Negative lengths count as their magnitude.
    float Radius() const { return _radius; }
    void SetRadius(float radius) {
        _radius = radius;
        Changed();
    }
    float Height() const { return _height; }
    void SetHeight(float height) {
        _height = height;
        Changed();
    }
    // The local axis the capsule lies along: 0 = X, 1 = Y, 2 = Z.
    int Direction() const { return _direction; }
    // Refuses (returns false, keeps the old axis) anything but 0, 1 or 2.
    bool SetDirection(int axis);

    LocalVolume Volume() const override {
        return {Shape::Kind::Capsule,
                static_cast<std::uint8_t>(_direction),
                _center,
                {_radius, _height, 0.0f}};
    }

private:
    glm::vec3 _center{0.0f};
    float _radius = 0.5f;
    float _height = 2.0f;
    int _direction = Y;
};

}  // namespace engine
