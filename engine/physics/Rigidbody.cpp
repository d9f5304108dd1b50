/*
 * Bumps the physics world's body version when a body wakes, is destroyed or switches detection, so
 * that no collider keeps using a cached body pointer or flag.
 */
#include "engine/physics/Rigidbody.h"

#include "engine/core/Engine.h"
#include "engine/physics/PhysicsWorld.h"

namespace engine {

void Rigidbody::Awake() {
    // Of creates the world if there is none yet.
    PhysicsWorld::Of(GetEngine()).BodiesChanged();
}

void Rigidbody::SetDetectCollisions(bool detect) {
    if (_detectCollisions == detect)
        return;
    _detectCollisions = detect;
    // Which pairs may start contacts is cached with the bodies.
    if (IsAwake() && !IsDestroyed())
        if (PhysicsWorld* world = GetEngine().GetSystem<PhysicsWorld>())
            world->BodiesChanged();
}

void Rigidbody::OnDestroy() {
    if (PhysicsWorld* world = GetEngine().GetSystem<PhysicsWorld>())
        world->BodiesChanged();
}

}  // namespace engine
