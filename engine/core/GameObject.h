#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/Transform.h"

namespace engine {

class Engine;

// A scene object: a name, a tag, an active flag, a transform, a parent and children, and
// components. An object either lives in an engine's scene or is a detached template that
// only serves to be copied; a template's components never run.
class GameObject {
public:
    explicit GameObject(std::string name = "GameObject");
    ~GameObject();
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    const std::string& Name() const { return _name; }
    void SetName(std::string name) { _name = std::move(name); }
    const std::string& Tag() const { return _tag; }
    void SetTag(std::string tag) { _tag = std::move(tag); }
    bool CompareTag(std::string_view tag) const { return _tag == tag; }

    bool ActiveSelf() const { return _activeSelf; }
    // Active and all its parents active.
    bool ActiveInHierarchy() const;
    // Activating an object whose components never ran gives them their creation step
    // inside this call, so the caller may use them on the next line.
    void SetActive(bool active);

    Transform& GetTransform() { return _transform; }
    const Transform& GetTransform() const { return _transform; }

    GameObject* Parent() const { return _parent; }
    std::size_t ChildCount() const { return _children.size(); }
    GameObject& Child(std::size_t index) const { return *_children.at(index); }
    std::vector<GameObject*> Children() const;
    // Makes a detached object a child of this one. Returns the child.
    GameObject& AddChild(std::unique_ptr<GameObject> child);
    // Creates a new child object.
    GameObject& CreateChild(std::string name);
    // Finds a direct child by name, or nullptr.
    GameObject* FindChild(std::string_view name) const;
    // The root of this object's hierarchy.
    GameObject& Root();

    template <class T, class... A>
    T& AddComponent(A&&... args) {
        auto component = std::make_unique<T>(std::forward<A>(args)...);
        T& result = *component;
        Attach(std::move(component));
        return result;
    }

    template <class T>
    T* GetComponent() const {
        for (const auto& c : _components) {
            if (auto* t = dynamic_cast<T*>(c.get()); t != nullptr && !c->IsDestroyed())
                return t;
        }
        return nullptr;
    }

    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> result;
        for (const auto& c : _components) {
            if (auto* t = dynamic_cast<T*>(c.get()); t != nullptr && !c->IsDestroyed())
                result.push_back(t);
        }
        return result;
    }

    // This object's component of the type, else the first in its children, depth first.
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        if (includeInactive || ActiveInHierarchy()) {
            if (T* t = GetComponent<T>())
                return t;
        }
        for (const auto& child : _children) {
            if (T* t = child->GetComponentInChildren<T>(includeInactive))
                return t;
        }
        return nullptr;
    }

    const std::vector<std::unique_ptr<Component>>& Components() const { return _components; }

    // The engine whose scene holds this object; nullptr for a template.
    Engine* GetEngine() const { return _engine; }
    bool IsTemplate() const { return _engine == nullptr; }
    bool IsMarkedForDestroy() const { return _markedForDestroy; }

    // A deep copy of this object and its children and components, detached (a template),
    // with references inside the hierarchy pointing into the copy.
    std::unique_ptr<GameObject> CloneDetached() const;

    const std::shared_ptr<LifeToken>& Life() const { return _life; }

private:
    friend class Engine;
    friend class PhysicsWorld;

    void Attach(std::unique_ptr<Component> component);
    std::unique_ptr<GameObject> CloneInto(class CloneMap& map) const;
    void CollectComponents(std::vector<Component*>& out);

    std::string _name;
    std::string _tag = "Untagged";
    bool _activeSelf = true;
    bool _markedForDestroy = false;
    bool _keptAcrossLoads = false;
    Transform _transform;
    // The first of the object's colliders in its engine's physics world, which chains the
    // rest, so an object that moved finds its colliders without a look at its components.
    std::uint32_t _firstColliderSlot = 0xffffffffu;
    GameObject* _parent = nullptr;
    std::vector<std::unique_ptr<GameObject>> _children;
    std::vector<std::unique_ptr<Component>> _components;
    Engine* _engine = nullptr;
    std::shared_ptr<LifeToken> _life;
};

}  // namespace engine
