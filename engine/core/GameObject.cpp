/*
 * Builds and changes trees of scene objects, and copies them. Each object owns its children and
 * components, while parent and engine are plain back pointers. Additions are linked into the tree
 * first and then offered to the engine, which either registers and wakes them or refuses them.
 * With no engine set, the same calls only build the tree, which is how templates are made. Cloning
 * copies the structure first and redirects references afterwards.
 */
#include "engine/core/GameObject.h"

#include "engine/core/CloneMap.h"
#include "engine/core/Engine.h"
#include "engine/core/ReferenceFields.h"

namespace engine {

GameObject::GameObject(std::string name)
    : _name(std::move(name)), _transform(*this), _life(std::make_shared<LifeToken>()) {}

GameObject::~GameObject() {
    if (_engine != nullptr) {
        // The engine's moved list holds raw pointers, so a listed object must leave it before its
        // memory goes.
        if (_transform._movedIndex != Transform::NotMoved)
            _engine->ForgetMoved(*this);
        _engine->ObjectLeft();
    }
}

bool GameObject::ActiveInHierarchy() const {
    for (const GameObject* o = this; o != nullptr; o = o->_parent) {
        if (!o->_activeSelf)
            return false;
    }
    return true;
}

void GameObject::SetActive(bool active) {
    if (_activeSelf == active)
        return;
    // Read before the flag changes, since afterwards the old state is lost. Under an inactive
    // parent it is false both before and after, so the engine can tell that nothing really
    // switched.
    const bool wasActive = ActiveInHierarchy();
    _activeSelf = active;
    if (_engine != nullptr)
        _engine->OnActiveChanged(*this, wasActive);
}

std::vector<GameObject*> GameObject::Children() const {
    std::vector<GameObject*> result;
    result.reserve(_children.size());
    for (const auto& child : _children)
        result.push_back(child.get());
    return result;
}

GameObject& GameObject::AddChild(std::unique_ptr<GameObject> child) {
    // Taken before the move below empties the pointer; the child must not be null.
    GameObject& result = *child;
    child->_parent = this;
    _children.push_back(std::move(child));
    if (_engine != nullptr && !_engine->Accepts(*this, result.Name())) {
        // Freed with this object, never run: registered, it would outlive its memory.
        _engine->Refuse(result);
        return result;
    }
    if (_engine != nullptr) {
        _engine->AttachHierarchy(result, this);
        if (result.ActiveInHierarchy())
            _engine->WakeHierarchy(result);
    }
    return result;
}

GameObject& GameObject::CreateChild(std::string name) {
    return AddChild(std::make_unique<GameObject>(std::move(name)));
}

GameObject* GameObject::FindChild(std::string_view name) const {
    for (const auto& child : _children) {
        if (child->_name == name)
            return child.get();
    }
    return nullptr;
}

GameObject& GameObject::Root() {
    GameObject* o = this;
    while (o->_parent != nullptr)
        o = o->_parent;
    return *o;
}

void GameObject::Attach(std::unique_ptr<Component> component) {
    Component& c = *component;
    c._gameObject = this;
    _components.push_back(std::move(component));
    if (_engine != nullptr && !_engine->Accepts(*this, c.TypeName())) {
        // The refused component stays owned here, so the caller's reference remains valid, but
        // lookups such as GetComponent skip it.
        c._destroyed = true;
        return;
    }
    if (_engine != nullptr) {
        _engine->Register(c);
        if (ActiveInHierarchy())
            _engine->Wake(c);
    }
}

std::unique_ptr<GameObject> GameObject::CloneDetached() const {
    CloneMap map;
    std::unique_ptr<GameObject> copy = CloneInto(map);
    std::vector<Component*> components;
    copy->CollectComponents(components);
    // Runs only once the whole copy exists, because a component may refer to an object or
    // component cloned after it.
    for (Component* c : components) {
        ReferenceFields::Apply(*c, map);
        c->RemapReferences(map);
    }
    return copy;
}

std::unique_ptr<GameObject> GameObject::CloneInto(CloneMap& map) const {
    auto copy = std::make_unique<GameObject>(_name);
    copy->_tag = _tag;
    copy->_activeSelf = _activeSelf;
    copy->_transform._localPosition = _transform._localPosition;
    copy->_transform._localRotation = _transform._localRotation;
    copy->_transform._localScale = _transform._localScale;
    // One map is shared by the whole recursion, so references between different branches can be
    // resolved too.
    map.Add(this, copy.get());
    for (const auto& c : _components) {
        if (c->IsDestroyed())
            continue;
        std::unique_ptr<Component> cc = c->Clone();
        cc->_gameObject = copy.get();
        map.Add(c.get(), cc.get());
        copy->_components.push_back(std::move(cc));
    }
    for (const auto& child : _children) {
        // Only descendants are checked: the object the clone starts from is copied even when
        // marked itself.
        if (child->_markedForDestroy)
            continue;
        std::unique_ptr<GameObject> childCopy = child->CloneInto(map);
        childCopy->_parent = copy.get();
        copy->_children.push_back(std::move(childCopy));
    }
    return copy;
}

void GameObject::CollectComponents(std::vector<Component*>& out) {
    for (auto& c : _components)
        out.push_back(c.get());
    for (auto& child : _children)
        child->CollectComponents(out);
}

}  // namespace engine
