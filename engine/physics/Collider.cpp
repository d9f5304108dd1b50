/*
 * Ties a collider's life to the physics world. Awake registers it, disabling makes it leave, and
 * destruction removes it. In between, accepted setting changes are reported by slot.
 */
#include "engine/physics/Collider.h"

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"

namespace engine {

Rigidbody* Collider::AttachedRigidbody() const {
    for (const GameObject* o = &GetGameObject(); o != nullptr; o = o->Parent()) {
        if (Rigidbody* body = o->GetComponent<Rigidbody>())
            return body;
    }
    return nullptr;
}

bool Collider::SetLayer(int layer, std::uint32_t contactLayers) {
    // LayersMeet shifts a 32-bit mask by this number, so 32 or -1 would be undefined there.
    if (layer < 0 || layer >= LayerCount)
        return false;
    _layer = layer;
    _contactLayers = contactLayers;
    Changed();
    return true;
}

void Collider::Changed() {
    // A fresh copy has no slot, so its setters report nothing until it is registered.
    if (_slot == NoSlot)
        return;
    if (PhysicsWorld* world = GetEngine().GetSystem<PhysicsWorld>())
        world->SettingsChanged(_slot);
}

bool Collider::TakesPart() const {
    const GameObject& object = GetGameObject();
    return Enabled() && IsStarted() && !IsDestroyed() && !object.IsMarkedForDestroy() &&
           object.ActiveInHierarchy();
}

void Collider::Awake() {
    PhysicsWorld::Of(GetEngine()).Add(*this);
}

void Collider::OnDisable() {
    // Unlike Awake, leaving does nothing when the engine has no physics world.
    if (PhysicsWorld* world = GetEngine().GetSystem<PhysicsWorld>())
        world->Leave(*this);
}

void Collider::OnDestroy() {
    if (PhysicsWorld* world = GetEngine().GetSystem<PhysicsWorld>())
        world->Remove(*this);
}

}  // namespace engine
