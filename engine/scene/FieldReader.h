/*
 * Converts JSON values to C++ fields through FieldReader specializations chosen at compile time
 * from the field's type. Plain values are checked and written at once, and compound ones such as
 * vectors, rotations and arrays hand their parts to the simpler readers. References have only
 * their form checked at once; the lookup is queued on the LoadContext and writes through a kept
 * reference, so the destination must not move or die before the queue has run. The detail helpers
 * recognise reference types and redirect references when objects are cloned.
 */
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <nlohmann/json.hpp>

#include "engine/core/CloneMap.h"
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Ref.h"
#include "engine/scene/LoadContext.h"

namespace engine {

// Reads one field value of a scene file into a C++ value. Read returns the empty text on
// success and otherwise what is wrong (the loader adds the JSON path). References are
// finished later, once every object of the file exists, through LoadContext::Defer; the
// target's address is stable because objects and components live on the heap.
template <class M, class Enable = void>
struct FieldReader;

namespace detail {
// Tells Ref<T> apart from other types and exposes its T as Target, which the Ref reader below
// needs.
template <class T>
struct IsRef : std::false_type {};
template <class T>
struct IsRef<Ref<T>> : std::true_type {
    using Target = T;
};
template <class T>
inline constexpr bool IsComponentPointer =
    std::is_pointer_v<T>&& std::is_base_of_v<Component, std::remove_pointer_t<T>>;

// Points a reference value at its copy; other values are left alone.
template <class M>
void RemapValue(M& value, const CloneMap& map) {
    // The branch is picked at compile time, and containers recurse into their elements, so a
    // vector of Refs is remapped one by one. A Ref is unwrapped, mapped as a plain pointer and
    // wrapped again.
    if constexpr (std::is_same_v<M, GameObject*> || IsComponentPointer<M>) {
        value = map.MapAny(value);
    } else if constexpr (IsRef<M>::value) {
        value = M(map.MapAny(value.Get()));
    } else if constexpr (requires { typename M::value_type; } && !std::is_same_v<M, std::string>) {
        for (auto& element : value)
            RemapValue(element, map);
    }
}

// True for a reference or a container of them, however deeply nested. A type with a value_type is
// judged by it: a vector of component pointers gives true, glm::vec3 leads to float and gives
// false. Strings are excluded by name. ComponentType uses the answer to decide whether a field
// needs remapping on cloning.
template <class M>
constexpr bool IsReference() {
    if constexpr (std::is_same_v<M, GameObject*> || IsComponentPointer<M> || IsRef<M>::value) {
        return true;
    } else if constexpr (requires { typename M::value_type; } && !std::is_same_v<M, std::string>) {
        return IsReference<typename M::value_type>();
    } else {
        return false;
    }
}
}  // namespace detail

using Json = nlohmann::ordered_json;

// Strict: the numbers 0 and 1 are not taken as booleans.
template <>
struct FieldReader<bool> {
    static std::string Read(const Json& v, bool& out, LoadContext&) {
        if (!v.is_boolean())
            return "expected true or false";
        out = v.get<bool>();
        return {};
    }
};

// A number written with a fraction, even 3.0, is refused. The range is checked before the cast, so
// nothing is cut off silently: for std::uint8_t 255 passes, and 300 and -1 are errors.
template <class M>
struct FieldReader<M, std::enable_if_t<std::is_integral_v<M> && !std::is_same_v<M, bool>>> {
    static std::string Read(const Json& v, M& out, LoadContext&) {
        if (!v.is_number_integer())
            return "expected a whole number";
        // Unsigned values are handled apart because those above the std::int64_t maximum would
        // turn negative if read as signed.
        if (v.is_number_unsigned()) {
            const auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<M>::max()))
                return "number out of range";
            out = static_cast<M>(u);
            return {};
        }
        const auto i = v.get<std::int64_t>();
        // The upper limit is compared as unsigned because the maximum of std::uint64_t does not
        // fit a signed value. The i > 0 test keeps negative numbers out of that cast. For unsigned
        // types the minimum is 0, which refuses every negative number.
        if (i < static_cast<std::int64_t>(std::numeric_limits<M>::min()) ||
            (i > 0 && static_cast<std::uint64_t>(i) >
                          static_cast<std::uint64_t>(std::numeric_limits<M>::max())))
            return "number out of range";
        out = static_cast<M>(i);
        return {};
    }
};

// Enums are written as numbers, not names, and any number that fits the underlying type is
// accepted.
template <class M>
struct FieldReader<M, std::enable_if_t<std::is_enum_v<M>>> {
    static std::string Read(const Json& v, M& out, LoadContext& ctx) {
        std::underlying_type_t<M> raw{};
        std::string error = FieldReader<std::underlying_type_t<M>>::Read(v, raw, ctx);
        if (error.empty())
            out = static_cast<M>(raw);
        return error;
    }
};

// Whole numbers are accepted too, so 2 reads as 2.0.
template <class M>
struct FieldReader<M, std::enable_if_t<std::is_floating_point_v<M>>> {
    static std::string Read(const Json& v, M& out, LoadContext&) {
        if (!v.is_number())
            return "expected a number";
        const double d = v.get<double>();
        // Checked as a double, before narrowing: 1e39 is a fine double but beyond the largest
        // float, about 3.4e38.
        if (std::is_same_v<M, float> &&
            (d > std::numeric_limits<float>::max() || d < -std::numeric_limits<float>::max()))
            return "number out of range";
        out = static_cast<M>(d);
        return {};
    }
};

template <>
struct FieldReader<std::string> {
    static std::string Read(const Json& v, std::string& out, LoadContext&) {
        if (!v.is_string())
            return "expected a text";
        out = v.get<std::string>();
        return {};
    }
};

template <glm::length_t N>
struct FieldReader<glm::vec<N, float, glm::defaultp>> {
    static std::string Read(const Json& v, glm::vec<N, float, glm::defaultp>& out,
                            LoadContext& ctx) {
        if (!v.is_array() || v.size() != static_cast<std::size_t>(N))
            return "expected an array of " + std::to_string(N) + " numbers";
        // Filled in a local, so a bad element leaves the field as it was. The error names the
        // element, such as "[1]: number out of range".
        glm::vec<N, float, glm::defaultp> value{};
        for (glm::length_t i = 0; i < N; ++i) {
            const Json& element = v[static_cast<std::size_t>(i)];
            if (!element.is_number())
                return "expected an array of " + std::to_string(N) + " numbers";
            // Element by element as a float field, so a number no float can hold is refused
            // here too instead of becoming an infinite coordinate.
            std::string error = FieldReader<float>::Read(element, value[i], ctx);
            if (!error.empty())
                return "[" + std::to_string(i) + "]: " + error;
        }
        out = value;
        return {};
    }
};

// Rotations are written as Euler angles in degrees, as level designers think of them.
template <>
struct FieldReader<glm::quat> {
    static std::string Read(const Json& v, glm::quat& out, LoadContext& ctx) {
        glm::vec3 degrees{};
        std::string error = FieldReader<glm::vec3>::Read(v, degrees, ctx);
        if (!error.empty())
            return error;
        const glm::vec3 r = glm::radians(degrees);
        // The rightmost rotation acts first: roll about z, then pitch about x, then yaw about y.
        // The array itself is in x, y, z order, so [0, 90, 0] is a quarter turn about y. Changing
        // the product order would change every rotation with more than one angle.
        out = glm::angleAxis(r.y, glm::vec3(0, 1, 0)) * glm::angleAxis(r.x, glm::vec3(1, 0, 0)) *
              glm::angleAxis(r.z, glm::vec3(0, 0, 1));
        return {};
    }
};

template <>
struct FieldReader<GameObject*> {
    static std::string Read(const Json& v, GameObject*& out, LoadContext& ctx) {
        GameObject* probe = nullptr;
        std::string error;
        // Check the form now, so a malformed value is reported where it stands.
        if (!v.is_null() &&
            !(v.is_object() && v.size() == 1 && (v.contains("ref") || v.contains("template"))))
            return "expected a reference {\"ref\": \"path\"} or {\"template\": \"path\"} or null";
        // The JSON is captured by value because it may be gone when this runs, while the field and
        // the context are captured by reference and must still exist. The field is written only if
        // the lookup succeeds.
        ctx.Defer([&out, v, &ctx, probe]() mutable {
            std::string e;
            if (!ctx.ResolveObject(v, probe, e))
                return e;
            out = probe;
            return std::string();
        });
        return error;
    }
};

// Works like the object reader, then looks up the component on the object found. A reference that
// resolves to no object gives a null pointer, but an object lacking the component is an error.
template <class M>
struct FieldReader<M, std::enable_if_t<detail::IsComponentPointer<M>>> {
    using Target = std::remove_pointer_t<M>;
    static std::string Read(const Json& v, M& out, LoadContext& ctx) {
        if (!v.is_null() &&
            !(v.is_object() && v.size() == 1 && (v.contains("ref") || v.contains("template"))))
            return "expected a reference {\"ref\": \"path\"} or {\"template\": \"path\"} or null";
        ctx.Defer([&out, v, &ctx]() {
            GameObject* object = nullptr;
            std::string e;
            if (!ctx.ResolveObject(v, object, e))
                return e;
            if (object == nullptr) {
                out = nullptr;
                return std::string();
            }
            Target* component = object->GetComponent<Target>();
            if (component == nullptr)
                return "the object \"" + object->Name() + "\" has no such component";
            out = component;
            return std::string();
        });
        return {};
    }
};

template <class M>
struct FieldReader<M, std::enable_if_t<detail::IsRef<M>::value>> {
    using Target = typename detail::IsRef<M>::Target;
    static std::string Read(const Json& v, M& out, LoadContext& ctx) {
        // Read as a plain pointer into a shared slot, then wrap it once it is resolved.
        auto slot = std::make_shared<Target*>(nullptr);
        std::string error = FieldReader<Target*>::Read(v, *slot, ctx);
        if (!error.empty())
            return error;
        // Must run after the step queued by the pointer reader, otherwise it would wrap the
        // initial null.
        ctx.Defer([&out, slot]() {
            out = M(*slot);
            return std::string();
        });
        return {};
    }
};

template <class E>
struct FieldReader<std::vector<E>> {
    static std::string Read(const Json& v, std::vector<E>& out, LoadContext& ctx) {
        if (!v.is_array())
            return "expected an array";
        out.clear();
        // Sized once before any element is read, because reference elements keep the address of
        // their place until the queue runs and growing the vector later would move them. Old
        // contents are dropped first, so after an error the vector holds the elements read so far
        // and defaults for the rest.
        out.resize(v.size());
        for (std::size_t i = 0; i < v.size(); ++i) {
            std::string error = FieldReader<E>::Read(v[i], out[i], ctx);
            if (!error.empty())
                return "[" + std::to_string(i) + "]: " + error;
        }
        return {};
    }
};

}  // namespace engine
