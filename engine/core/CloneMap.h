#pragma once

#include <type_traits>
#include <unordered_map>

namespace engine {

class GameObject;
class Component;

// Maps the objects and components of a template to their copies while a copy is made, so
// references inside the copied hierarchy point into the copy; references to anything
// outside it stay as they were.
class CloneMap {
public:
    void Add(const GameObject* original, GameObject* copy) { _objects[original] = copy; }
    void Add(const Component* original, Component* copy) { _components[original] = copy; }

    GameObject* Map(GameObject* original) const;
    template <class T>
    T* MapComponent(T* original) const {
        auto it = _components.find(original);
        return it == _components.end() ? original : static_cast<T*>(it->second);
    }
    template <class T>
    T* MapAny(T* original) const {
        if constexpr (std::is_same_v<T, GameObject>) {
            return Map(original);
        } else {
            return MapComponent(original);
        }
    }

private:
    std::unordered_map<const GameObject*, GameObject*> _objects;
    std::unordered_map<const Component*, Component*> _components;
};

}  // namespace engine
