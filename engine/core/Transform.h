#pragma once

#include <cstdint>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace engine {

class GameObject;

// Position, rotation and scale of a scene object relative to its parent, with the world
// values derived through the parent chain. Y is up; forward is +Z.
class Transform {
public:
    explicit Transform(GameObject& owner) : _owner(&owner) {}

    const glm::vec3& LocalPosition() const { return _localPosition; }
    void SetLocalPosition(const glm::vec3& position) {
        _localPosition = position;
        Moved();
    }
    const glm::quat& LocalRotation() const { return _localRotation; }
    void SetLocalRotation(const glm::quat& rotation) {
        _localRotation = rotation;
        Moved();
    }
    const glm::vec3& LocalScale() const { return _localScale; }
    void SetLocalScale(const glm::vec3& scale) {
        _localScale = scale;
        Moved();
    }

    glm::vec3 Position() const;
    void SetPosition(const glm::vec3& position);
    glm::quat Rotation() const;
    void SetRotation(const glm::quat& rotation);
    // Euler angles in degrees (pitch x, yaw y, roll z), as level designers write them.
    glm::vec3 EulerAngles() const;
    void SetEulerAngles(const glm::vec3& degrees);
    glm::vec3 LossyScale() const;

    glm::vec3 Forward() const;
    glm::vec3 Right() const;
    glm::vec3 Up() const;
    // Turns the object so its forward axis points at the target, keeping world up.
    void LookAt(const glm::vec3& target);

    glm::mat4 LocalToWorld() const;
    glm::vec3 TransformPoint(const glm::vec3& local) const;
    glm::vec3 InverseTransformPoint(const glm::vec3& world) const;

    GameObject& GetGameObject() const { return *_owner; }

private:
    friend class GameObject;
    friend class Engine;

    // Every setter tells the engine once, until it hands its list of moved objects over
    // (see Engine::TakeMovedObjects): physics then re-measures only what moved.
    static constexpr std::uint32_t NotMoved = 0xffffffffu;
    void Moved() {
        if (_movedIndex == NotMoved)
            NoteMoved();
    }
    void NoteMoved();

    GameObject* _owner;
    std::uint32_t _movedIndex = NotMoved;  // in the engine's list of moved objects
    glm::vec3 _localPosition{0.0f};
    glm::quat _localRotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 _localScale{1.0f};
};

}  // namespace engine
