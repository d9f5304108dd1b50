/*
 * Derives world placement from local position, rotation and scale by recursing through the
 * parents. Nothing is cached here, so a read walks up to the root and sees a parent's change at
 * once. The world setters convert into the parent's space, store the local value and then call
 * Moved.
 */
#include "engine/core/Transform.h"

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"

namespace engine {

namespace {
const Transform* ParentOf(const Transform& t) {
    const GameObject* parent = t.GetGameObject().Parent();
    return parent != nullptr ? &parent->GetTransform() : nullptr;
}
}  // namespace

void Transform::NoteMoved() {
    // A template has no engine; it joins one as a whole, which every system sees anyway.
    if (Engine* engine = _owner->GetEngine())
        engine->NoteMoved(*_owner);
}

glm::mat4 Transform::LocalToWorld() const {
    // Acts on a point from right to left: scale, rotation, translation. Unrotated, with scale 2
    // and position (5, 0, 0), the local point (1, 0, 0) lands at (7, 0, 0).
    glm::mat4 local = glm::translate(glm::mat4(1.0f), _localPosition) *
                      glm::mat4_cast(_localRotation) * glm::scale(glm::mat4(1.0f), _localScale);
    const Transform* parent = ParentOf(*this);
    return parent != nullptr ? parent->LocalToWorld() * local : local;
}

glm::vec3 Transform::Position() const {
    const Transform* parent = ParentOf(*this);
    return parent != nullptr ? parent->TransformPoint(_localPosition) : _localPosition;
}

void Transform::SetPosition(const glm::vec3& position) {
    const Transform* parent = ParentOf(*this);
    // The parent's scale counts too: under an unrotated root parent at x = 10 with scale 2, world
    // x = 14 is stored as local x = 2.
    _localPosition = parent != nullptr ? parent->InverseTransformPoint(position) : position;
    Moved();
}

glm::quat Transform::Rotation() const {
    const Transform* parent = ParentOf(*this);
    return parent != nullptr ? parent->Rotation() * _localRotation : _localRotation;
}

void Transform::SetRotation(const glm::quat& rotation) {
    const Transform* parent = ParentOf(*this);
    // Rotation() is parent * local, so the parent's inverse must multiply from the left;
    // quaternion products do not commute.
    _localRotation = parent != nullptr ? glm::inverse(parent->Rotation()) * rotation : rotation;
    Moved();
}

glm::vec3 Transform::EulerAngles() const {
    return glm::degrees(glm::eulerAngles(Rotation()));
}

void Transform::SetEulerAngles(const glm::vec3& degrees) {
    // Applied as yaw, then pitch, then roll, so a pure yaw stays a turn about world up.
    const glm::vec3 r = glm::radians(degrees);
    glm::quat q = glm::angleAxis(r.y, glm::vec3(0, 1, 0)) *
                  glm::angleAxis(r.x, glm::vec3(1, 0, 0)) * glm::angleAxis(r.z, glm::vec3(0, 0, 1));
    SetRotation(q);
}

glm::vec3 Transform::LossyScale() const {
    const Transform* parent = ParentOf(*this);
    // A product per axis that ignores rotation, so with a rotated child under an unevenly scaled
    // parent it differs from the scaling in LocalToWorld().
    return parent != nullptr ? parent->LossyScale() * _localScale : _localScale;
}

glm::vec3 Transform::Forward() const {
    return Rotation() * glm::vec3(0.0f, 0.0f, 1.0f);
}
glm::vec3 Transform::Right() const {
    return Rotation() * glm::vec3(1.0f, 0.0f, 0.0f);
}
glm::vec3 Transform::Up() const {
    return Rotation() * glm::vec3(0.0f, 1.0f, 0.0f);
}

void Transform::LookAt(const glm::vec3& target) {
    glm::vec3 direction = target - Position();
    // A target within about 1e-6 units gives no usable direction to normalize, so the rotation
    // stays as it is.
    if (glm::dot(direction, direction) < 1e-12f)
        return;
    direction = glm::normalize(direction);
    glm::vec3 up(0.0f, 1.0f, 0.0f);
    // Within about 0.8 degrees of straight up or down, world up is almost parallel to the
    // direction and cannot fix the roll, so the Z axis replaces it.
    if (std::fabs(glm::dot(direction, up)) > 0.9999f)
        up = glm::vec3(0.0f, 0.0f, 1.0f);
    // The left-handed form turns +Z towards the target, which matches Forward().
    SetRotation(glm::quatLookAtLH(direction, up));
}

glm::vec3 Transform::TransformPoint(const glm::vec3& local) const {
    return glm::vec3(LocalToWorld() * glm::vec4(local, 1.0f));
}

glm::vec3 Transform::InverseTransformPoint(const glm::vec3& world) const {
    return glm::vec3(glm::inverse(LocalToWorld()) * glm::vec4(world, 1.0f));
}

}  // namespace engine
