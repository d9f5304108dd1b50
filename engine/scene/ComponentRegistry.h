#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/ReferenceFields.h"
#include "engine/scene/FieldReader.h"
#include "engine/scene/LoadContext.h"

namespace engine {

// One component type that scene files may name: how to add it to an object and how to set
// each of its fields by name.
class ComponentTypeInfo {
public:
    using Setter = std::function<std::string(Component&, const Json&, LoadContext&)>;

    explicit ComponentTypeInfo(std::string name) : _name(std::move(name)) {}
    virtual ~ComponentTypeInfo() = default;

    const std::string& Name() const { return _name; }
    virtual Component& Create(GameObject& object) const = 0;
    // Sets one field; returns what is wrong, or the empty text.
    std::string SetField(Component& component, const std::string& field, const Json& value,
                         LoadContext& context) const;

protected:
    std::map<std::string, Setter, std::less<>> _fields;

private:
    std::string _name;
};

template <class T>
class ComponentType final : public ComponentTypeInfo {
public:
    using ComponentTypeInfo::ComponentTypeInfo;

    Component& Create(GameObject& object) const override { return object.AddComponent<T>(); }

    // A public data member, read according to its C++ type.
    template <class M>
    ComponentType& Field(std::string name, M T::*member) {
        _fields[std::move(name)] = [member](Component& c, const Json& v, LoadContext& ctx) {
            return FieldReader<M>::Read(v, static_cast<T&>(c).*member, ctx);
        };
        if constexpr (detail::IsReference<M>()) {
            ReferenceFields::Add(std::type_index(typeid(T)),
                                 [member](Component& c, const CloneMap& map) {
                                     detail::RemapValue(static_cast<T&>(c).*member, map);
                                 });
        }
        return *this;
    }

    // A value passed to a setter operation of the type or of a base class (not for
    // references).
    template <class V, class B, class R>
    ComponentType& Property(std::string name, R (B::*setter)(V)) {
        static_assert(std::is_base_of_v<B, T>, "the setter belongs to the component's class");
        using Value = std::remove_cvref_t<V>;
        static_assert(!detail::IsReference<Value>(), "references are fields, not properties");
        _fields[std::move(name)] = [setter](Component& c, const Json& v, LoadContext& ctx) {
            Value value{};
            std::string error = FieldReader<Value>::Read(v, value, ctx);
            if (error.empty())
                (static_cast<T&>(c).*setter)(value);
            return error;
        };
        return *this;
    }

    // Any other reading, written by the caller.
    ComponentType& Custom(std::string name,
                          std::function<std::string(T&, const Json&, LoadContext&)> read) {
        _fields[std::move(name)] = [read = std::move(read)](Component& c, const Json& v,
                                                            LoadContext& ctx) {
            return read(static_cast<T&>(c), v, ctx);
        };
        return *this;
    }
};

// Maps the type names of scene files to component types. The application fills it at
// start-up with every component the scene files may use.
class ComponentRegistry {
public:
    template <class T>
    ComponentType<T>& Add(std::string name) {
        auto type = std::make_unique<ComponentType<T>>(name);
        ComponentType<T>& result = *type;
        _types[std::move(name)] = std::move(type);
        return result;
    }

    const ComponentTypeInfo* Find(std::string_view name) const {
        auto it = _types.find(name);
        return it == _types.end() ? nullptr : it->second.get();
    }

private:
    std::map<std::string, std::unique_ptr<ComponentTypeInfo>, std::less<>> _types;
};

}  // namespace engine
