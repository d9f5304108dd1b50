/*
 * Keeps one process-wide table from a component's exact type to its remap operations, which Add
 * fills and Apply runs on a copied component.
 */
#include "engine/core/ReferenceFields.h"

#include <typeinfo>

#include "engine/core/Component.h"

namespace engine {
namespace {
std::unordered_map<std::type_index, std::vector<ReferenceFields::Remap>>& Table() {
    static std::unordered_map<std::type_index, std::vector<ReferenceFields::Remap>> table;
    return table;
}
}  // namespace

void ReferenceFields::Add(std::type_index type, Remap remap) {
    Table()[type].push_back(std::move(remap));
}

void ReferenceFields::Apply(Component& component, const CloneMap& map) {
    // typeid looks at the object behind the reference, so operations registered for a base class
    // do not run for a derived one.
    auto it = Table().find(std::type_index(typeid(component)));
    if (it == Table().end())
        return;
    for (const auto& remap : it->second)
        remap(component, map);
}

void ReferenceFields::Clear() {
    Table().clear();
}

}  // namespace engine
