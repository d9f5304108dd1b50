/*
 * Looks up an object's copy; one never added, null included, comes back unchanged.
 */
#include "engine/core/CloneMap.h"

namespace engine {

GameObject* CloneMap::Map(GameObject* original) const {
    auto it = _objects.find(original);
    return it == _objects.end() ? original : it->second;
}

}  // namespace engine
