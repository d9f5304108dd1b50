/*
 * Changes a capsule's axis, reporting only accepted values to the physics world.
 */
#include "engine/physics/CapsuleCollider.h"

namespace engine {

bool CapsuleCollider::SetDirection(int axis) {
    if (axis < X || axis > Z)
        return false;
    _direction = axis;
    Changed();
    return true;
}

}  // namespace engine
