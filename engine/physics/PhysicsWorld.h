#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/Ref.h"
#include "engine/core/StageHandler.h"
#include "engine/physics/Bounds.h"
#include "engine/physics/Broadphase.h"
#include "engine/physics/Collider.h"
#include "engine/physics/LocalVolume.h"
#include "engine/physics/Shape.h"

namespace engine {

class Engine;
class Collider;
class Component;
class GameObject;
class Rigidbody;
class WorkerPool;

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
// colliders' boxes and order from step to step. A collider is measured again only when its
// object or a parent moved, one of its settings changed, or something changed what takes
// part (see Engine::SceneVersion), so colliders that stand still cost almost nothing and
// the cost grows with what moves and the contacts.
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

    // Measures what moved on this pool's threads too, when much moved (a big crowd): the
    // volumes are worked out on any thread, the rest of the step stays on the caller's, so
    // the outcome is the same for any number of threads. None (the default): all on the
    // caller's thread.
    void SetWorkerPool(std::shared_ptr<WorkerPool> pool) { _pool = std::move(pool); }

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

    static constexpr std::uint32_t NoSlot = 0xffffffffu;

    // A registered collider. The collider unregisters in OnDestroy, before it is freed, so
    // the pointer is valid for as long as the slot holds it.
    // A step reads the slots of what changed, scattered over the registry, so each fills
    // one cache line.
    struct alignas(64) Slot {
        Collider* collider = nullptr;
        GameObject* object = nullptr;  // the collider's, which never changes
        // The cached body, valid while bodyVersion is current: a body going away changes
        // the version before it is freed.
        Rigidbody* body = nullptr;
        // The versions are 32 bits to keep a slot in one cache line. Every slot is measured
        // again whenever either changes, so a stale one would have to survive 2^32
        // changes within one step to be taken for current.
        std::uint32_t bodyVersion = 0;
        // The HooksStamp() the collider was last measured taking part at, with its body,
        // what that detects and its hooks; 0 when it was not. They are looked for again
        // only when something came, went or switched since.
        std::uint32_t hooksStamp = 0;
        std::uint32_t nextOnObject = NoSlot;  // the next collider of the same object
        bool hasBody = false;
        bool detects = false;  // the body detects collisions
        bool reportedBadShape = false;
    };
    static_assert(sizeof(Slot) == 64);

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
    // Measure the slot's collider again at the next step.
    void MarkDirty(std::uint32_t slot) {
        if (slot < _slots.size())
            _dirty[slot / 64] |= std::uint64_t{1} << (slot % 64);
    }
    // The slot's collider changed a setting: it is read again at the next step.
    void SettingsChanged(std::uint32_t slot) {
        if (slot < _slots.size()) {
            _settings[slot].known = false;
            MarkDirty(slot);
        }
    }
    // 0 stands for "not known", so the versions skip it when they wrap.
    void BodiesChanged() { _bodyVersion = _bodyVersion == 0xffffffffu ? 1 : _bodyVersion + 1; }
    // Changes whenever what takes part, the bodies or what HooksOf finds may have
    // changed; 0 when it cannot tell.
    std::uint32_t HooksStamp() const;

    bool Qualify(std::uint32_t a, std::uint32_t b) const;
    Rigidbody* BodyOf(Slot& slot);
    static std::uint8_t HooksOf(const GameObject& object, const Rigidbody* body);
    Collider* Live(std::uint32_t slot, std::uint64_t id) const;
    void MarkMoved(const GameObject& object);
    void Refresh();
    // Measures the slot's collider; `stamp` is this step's HooksStamp().
    void Gather(std::uint32_t slot, std::uint32_t stamp);
    // Whether the slot's collider was measured taking part at this very stamp: nothing that
    // decides whether it takes part, which body it has or what that detects changed since.
    static bool TookPartAt(const Slot& slot, std::uint32_t stamp);
    // The body cached when the slot was last measured taking part.
    static const Rigidbody* CachedBody(const Slot& slot) {
        return slot.hasBody ? slot.body : nullptr;
    }
    // Whether the slot's collider took part at this very stamp with its settings as last
    // read, so that only its volume needs measuring.
    bool OnlyMoved(std::uint32_t slot, std::uint32_t stamp) const;
    // Works out the volumes of the colliders that only moved on the pool's threads, into
    // _shapes and _measured; returns false when it left all to Gather.
    bool MeasureMovedInParallel(std::uint32_t stamp);
    // Hands the slot's measured volume, with these bounds, to the broadphase.
    void Place(std::uint32_t slot, const Bounds& bounds, const Rigidbody* body);
    void FindPairs();
    void AddIfOverlapping(std::uint32_t a, std::uint32_t b);
    void CollectEvents();
    void DeliverSide(EventKind kind, std::uint32_t selfSlot, std::uint64_t selfId,
                     std::uint32_t otherSlot, std::uint64_t otherId);
    bool IsCurrent(const Contact& contact) const;
    bool StillQualifies(const Contact& contact) const;

    std::vector<Slot> _slots;
    // What contacts and their events read of a slot, by slot, apart from the rest: they
    // read it for slots all over the registry.
    struct alignas(32) Entry {
        // The collider's registration order, which orders delivery; 0 for a free slot.
        std::uint64_t id = 0;
        // Its body when it was last measured, for the same-body rule (identity only).
        const Rigidbody* body = nullptr;
        // Bumped whenever the collider stops taking part.
        std::uint32_t epoch = 0;
        // The trigger hooks (Component::TriggerHooks bits) of the components that could
        // receive its contacts: those started and not destroyed when it was measured. A
        // hook can neither start a component nor bring one back.
        std::uint8_t hooks = 0;
    };
    std::vector<Entry> _entries;
    std::vector<std::uint32_t> _freeSlots;
    std::uint64_t _nextId = 0;
    std::uint32_t _bodyVersion = 1;
    std::vector<Contact> _contacts;
    bool _delivering = false;

    // What a step measured of each collider taking part, by slot, kept until it changes:
    // its box (in the broadphase, under the slot) and its volume, beside its entry's body.
    // A collider is measured again when its object or a parent moved, a setting of it
    // changed, or anything changed what takes part.
    Broadphase _broadphase;
    std::vector<Shape> _shapes;
    // The collider's own settings, as last read: a collider that merely moved is measured
    // from these and its object's transforms, without a look at the collider.
    struct Settings {
        LocalVolume volume;
        std::uint32_t contactLayers = 0;
        std::uint8_t layer = 0;
        bool trigger = false;
        bool known = false;  // read since the collider came or last changed a setting
    };
    std::vector<Settings> _settings;
    std::vector<std::uint64_t> _dirty;  // a bit per slot: measure again
    std::uint32_t _measuredStamp = 0;   // the HooksStamp() every slot was measured at

    std::shared_ptr<WorkerPool> _pool;

    // Per-step scratch, kept to reuse its memory.
    std::vector<GameObject*> _moved;
    std::vector<std::uint32_t> _measure;
    // By place in _measure: the bounds of the volumes worked out in parallel, and whether
    // there is one (finite, of a collider that only moved).
    struct Measured {
        Bounds bounds;
        bool done;
    };
    std::vector<Measured> _measured;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> _pairs;
    std::vector<Contact> _current;
    std::vector<Contact> _sorted;
    std::vector<std::uint32_t> _bucketStarts;
    std::vector<PendingEvent> _events;
    std::vector<Ref<Component>> _receivers;
    StageHandler _stage;
    Engine* _engine = nullptr;
};

}  // namespace engine
