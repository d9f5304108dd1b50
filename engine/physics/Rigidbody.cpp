#include "engine/physics/Rigidbody.h"

#include "engine/core/Engine.h"
#include "engine/physics/PhysicsWorld.h"

namespace engine {

void Rigidbody::Awake() {
    PhysicsWorld::Of(GetEngine()).BodiesChanged();
}

void Rigidbody::OnDestroy() {
    if (PhysicsWorld* world = GetEngine().GetSystem<PhysicsWorld>())
        world->BodiesChanged();
}

}  // namespace engine
