#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/Ref.h"
#include "engine/core/StageHandler.h"
#include "engine/physics/Bounds.h"
#include "engine/physics/Broadphase.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Shape.h"

namespace engine {

class Engine;
class Collider;
class Component;
class GameObject;
class Rigidbody;

// Trigger detection for one engine. After the FixedUpdate calls of every physics step the
// world finds the overlapping pairs of colliders and tells their objects:
//  - a pair counts when at least one collider is a trigger and at least one has a body
//    that detects collisions, the two do not belong to the same body, and their layers
//    make contacts (see Collider); pairs whose layers make none are never tested;
//  - a new pair gets OnTriggerEnter, a pair that still overlaps OnTriggerStay every step,
//    a pair that stops overlapping OnTriggerExit, each on both sides;
//  - a pair whose collider stops taking part (switched off, object deactivated or
//    destroyed) or stops qualifying (trigger flag or body lost) ends silently, and enters
//    again when it comes back while overlapping.
// Contacts go to every started, non-destroyed component of the collider's object and of
// its body's object when the body sits on a parent, in the order of collider
// registration, so a run is reproducible. A step's events are collected before any is
// delivered; hooks may switch colliders, deactivate, destroy or create objects meanwhile,
// and an event whose collider stopped taking part is skipped.
//
// Pairs come from the Broadphase, which sweeps rows of the ground plane and keeps the
// colliders' order from step to step, so the cost grows with the colliders and their
// contacts.
class PhysicsWorld {
public:
    // The engine's world, created and hooked into the physics step on first use.
    static PhysicsWorld& Of(Engine& engine);
    // Called by Engine::SetSystem: plugs the system into the frame.
    void Install(Engine& engine);

    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // One step's detection and delivery; the engine runs it at the end of every physics
    // step. Refused (with an error) from inside a delivery.
    void Step();

    // The colliders taking part whose volume overlaps the sphere, in registration order.
    // Measured on the colliders' current transforms, not those of the last step.
    std::vector<Collider*> OverlapSphere(const glm::vec3& center, float radius) const;

    // Registered colliders (awake and not destroyed), whether or not they take part.
    std::size_t ColliderCount() const { return _slots.size() - _freeSlots.size(); }
    // Pairs in contact after the last step.
    std::size_t ContactCount() const { return _contacts.size(); }

private:
    friend class Collider;
    friend class Rigidbody;

    // A registered collider. The collider unregisters in OnDestroy, before it is freed, so
    // the pointer is valid for as long as the slot holds it.
    // Every step reads all of them in order, so they are laid out to fill one cache line
    // each.
    struct alignas(64) Slot {
        Collider* collider = nullptr;
        const GameObject* object = nullptr;  // the collider's, which never changes
        std::uint64_t id = 0;                // registration order; orders delivery
        Ref<Rigidbody> body;                 // cached body, valid while bodyVersion is current
        // The versions are 32 bits to keep a slot in one cache line. Both caches are
        // dropped whenever the collider is not gathered, so a stale one would have to
        // survive 2^32 changes within one step to be taken for current.
        std::uint32_t bodyVersion = 0;
        // The HooksStamp() the hooks were found at; they are looked for again only when
        // a component or a body came or went since.
        std::uint32_t hooksStamp = 0;
        std::uint32_t epoch = 0;  // bumped whenever the collider stops taking part
        bool hasBody = false;
        bool reportedBadShape = false;
        // The trigger hooks (Component::TriggerHooks bits) of the components that could
        // receive this collider's contacts in this step: those started and not destroyed
        // when it was gathered. A hook can neither start a component nor bring one back.
        std::uint8_t hooks = 0;
    };
    static_assert(sizeof(Slot) == 64);

    // A collider taking part in this step; its box for the broadphase and its volume sit in
    // _boxes and _shapes at the same index.
    struct Proxy {
        const Rigidbody* body;  // identity only, for the same-body rule
        std::uint64_t id;
        std::uint32_t slot;
        std::uint32_t epoch;
    };

    // A pair in contact, ids ascending; the epochs tell whether either collider left
    // since.
    struct Contact {
        std::uint64_t idA;
        std::uint64_t idB;
        std::uint32_t slotA;
        std::uint32_t slotB;
        std::uint32_t epochA;
        std::uint32_t epochB;
    };

    // Colliders are named by slot and id, which stay valid (or visibly stale) whatever
    // the hooks do, and cost nothing to copy.
    enum class EventKind : std::uint8_t { Enter, Stay, Exit };
    struct PendingEvent {
        EventKind kind;
        std::uint32_t slotA;
        std::uint32_t slotB;
        std::uint64_t idA;
        std::uint64_t idB;
    };

    PhysicsWorld() = default;

    void Add(Collider& collider);
    // The collider stopped taking part (OnDisable): its contacts end silently.
    void Leave(Collider& collider);
    void Remove(Collider& collider);
    // 0 stands for "not known", so the versions skip it when they wrap.
    void BodiesChanged() { _bodyVersion = _bodyVersion == 0xffffffffu ? 1 : _bodyVersion + 1; }
    // Changes whenever what HooksOf finds may have changed; 0 when it cannot tell.
    std::uint32_t HooksStamp() const;

    bool Qualify(std::uint32_t p, std::uint32_t q) const;
    Rigidbody* BodyOf(Slot& slot);
    static std::uint8_t HooksOf(const GameObject& object, const Rigidbody* body);
    Collider* Live(std::uint32_t slot, std::uint64_t id) const;
    void GatherProxies();
    void Gather(std::uint32_t slot);
    void FindPairs();
    void AddIfOverlapping(std::uint32_t p, std::uint32_t q);
    void CollectEvents();
    void DeliverSide(EventKind kind, std::uint32_t selfSlot, std::uint64_t selfId,
                     std::uint32_t otherSlot, std::uint64_t otherId);
    bool IsCurrent(const Contact& contact) const;
    bool StillQualifies(const Contact& contact) const;

    static constexpr std::uint32_t NoProxy = Broadphase::NoBox;
    std::vector<Slot> _slots;
    std::vector<std::uint32_t> _freeSlots;
    std::uint64_t _nextId = 0;
    std::uint32_t _bodyVersion = 1;
    std::vector<Contact> _contacts;
    bool _delivering = false;

    // Per-step scratch, kept to reuse its memory.
    Broadphase _broadphase;
    std::vector<Proxy> _proxies;
    // Per slot, its index in this step's proxies (and boxes and shapes), or NoProxy.
    std::vector<std::uint32_t> _proxyOfSlot;
    std::vector<Broadphase::Box> _boxes;
    std::vector<Shape> _shapes;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> _pairs;
    std::vector<Contact> _current;
    std::vector<PendingEvent> _events;
    std::vector<Ref<Component>> _receivers;
    StageHandler _stage;
    const Engine* _engine = nullptr;
};

}  // namespace engine
