#pragma once

#include <functional>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace engine {

class Component;
class CloneMap;

// For each component type, the operations that point its reference fields at the copies
// when a hierarchy is copied. Scene-file registration fills it for every reference field
// it knows, so a copied template refers to its own parts without hand-written code; a
// component can still override Component::RemapReferences for anything else.
class ReferenceFields {
public:
    using Remap = std::function<void(Component&, const CloneMap&)>;

    static void Add(std::type_index type, Remap remap);
    static void Apply(Component& component, const CloneMap& map);
    // The one reset point for tests.
    static void Clear();
};

}  // namespace engine
