#pragma once

#include <cstdint>
#include <limits>
#include <typeinfo>

#include <glm/glm.hpp>

#include "engine/core/Component.h"
#include "engine/physics/Bounds.h"
#include "engine/physics/LocalVolume.h"
#include "engine/physics/Shape.h"

namespace engine {

class Rigidbody;
class PhysicsWorld;

// A volume of an object that takes part in trigger detection. Concrete colliders derive
// from ColliderBase<T>, which supplies the copy used by Instantiate.
//
// A collider takes part in a physics step only when it is enabled, its object is active in
// the hierarchy and not marked for destruction, and it has had its first frame; a pair of
// colliders produces contacts when at least one of them is a trigger and at least one has
// a body that detects collisions (see PhysicsWorld), and their layers make contacts.
//
// Layers say which pairs may make contacts at all, so that pairs no rule listens to cost
// nothing: a collider is in one of 32 layers and names the layers it makes contacts with,
// one bit each. Two colliders make contacts only when each names the other's layer. The
// scene file declares the layers and their pairs; loading it gives every collider its
// layer and that layer's row of the table. A collider nobody placed is in layer 0 and
// makes contacts with every layer.
class Collider : public Component {
public:
    static constexpr int LayerCount = 32;
    static constexpr std::uint32_t AllLayers = 0xffffffffu;

    bool IsTrigger() const { return _isTrigger; }
    void SetIsTrigger(bool isTrigger) {
        _isTrigger = isTrigger;
        Changed();
    }

    int Layer() const { return _layer; }
    std::uint32_t ContactLayers() const { return _contactLayers; }
    // Returns false (and changes nothing) for a layer outside 0..31. Pairs whose layers
    // no longer make contacts end silently at the next step, as if a collider had left.
    bool SetLayer(int layer, std::uint32_t contactLayers = AllLayers);
    // Whether the layers of two colliders let them make contacts.
    static bool LayersMeet(int layerA, std::uint32_t contactsA, int layerB,
                           std::uint32_t contactsB) {
        return ((contactsA >> layerB) & 1u) != 0 && ((contactsB >> layerA) & 1u) != 0;
    }

    // The body this collider belongs to: the Rigidbody on its own object, else on the
    // nearest parent that has one; nullptr when there is none.
    Rigidbody* AttachedRigidbody() const;

    // Whether the collider takes part in detection right now.
    bool TakesPart() const;

    // The collider's volume in its object's space.
    virtual LocalVolume Volume() const = 0;
    // The collider's volume in world space, from its object's current transform.
    Shape WorldShape() const { return Volume().InWorld(GetGameObject()); }
    Bounds WorldBounds() const { return WorldShape().WorldBounds(); }

    // Registration with the physics world is the collider's own business; subclasses that
    // could forget to call up must not take it over, hence final.
    void Awake() final;
    void OnDisable() final;
    void OnDestroy() final;

protected:
    Collider() = default;

    // Every setter of what the volume or its contacts depend on calls this: the world
    // measures a collider again only when it or its object changed.
    void Changed();
    // A copy takes the settings, never the original's place in the physics world.
    Collider(const Collider& other)
        : Component(other),
          _isTrigger(other._isTrigger),
          _layer(other._layer),
          _contactLayers(other._contactLayers) {}

private:
    friend class PhysicsWorld;

    static constexpr std::uint32_t NoSlot = std::numeric_limits<std::uint32_t>::max();

    bool _isTrigger = false;
    int _layer = 0;
    std::uint32_t _contactLayers = AllLayers;
    std::uint32_t _slot = NoSlot;  // index in the world's registry while registered
};

// The base of every concrete collider: supplies the copy used by Instantiate.
template <class T>
class ColliderBase : public Collider {
public:
    std::unique_ptr<Component> Clone() const override {
        return std::make_unique<T>(static_cast<const T&>(*this));
    }
    std::uint8_t TriggerHooks() const override {
        // A class derived from T without a base of its own may override more hooks.
        if (typeid(*this) != typeid(T))
            return AllTriggerHooks;
        return TriggerHooksOf<T>();
    }
};

}  // namespace engine
