#include "engine/physics/PhysicsWorld.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "engine/core/Diagnostics.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/WorkerPool.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"

// What this file holds, in order:
//   helpers (how many colliders are measured on the pool, sorting contacts by their ids)
//     and the world's installation;
//   --- Registry: colliders joining, leaving and going, and the body each one belongs to;
//   --- Detection: Refresh (which colliders are measured again, on the crowd's threads when
//     many moved), Gather and Place into the broadphase, FindPairs, and CollectEvents, which
//     turns the pairs of this step into enter, stay and exit;
//   --- Delivery: DeliverSide and Step, which hands the collected events to the components;
//   --- Queries: OverlapSphere.

namespace engine {

namespace {

// Below this many colliders to measure, handing them to other threads costs more than it
// saves.
constexpr std::size_t ParallelMeasure = 1024;
constexpr int MeasureGrain = 256;

bool KeyLess(const auto& left, const auto& right) {
    return left.idA != right.idA ? left.idA < right.idA : left.idB < right.idB;
}

bool SameKey(const auto& left, const auto& right) {
    return left.idA == right.idA && left.idB == right.idB;
}

// Sorts contacts by their ids. A big farm's step has thousands, whose first ids spread over
// all the colliders: they are dealt into as many buckets by first id, about one each, and
// each bucket is sorted on its own, which costs a few passes instead of a full sort's many
// comparisons. A crowded bucket (one collider touching hundreds) is sorted like any list.
template <class T>
void SortByIds(std::vector<T>& items, std::vector<T>& scratch, std::vector<std::uint32_t>& starts) {
    auto less = [](const T& l, const T& r) { return KeyLess(l, r); };
    constexpr std::size_t Few = 1024;
    if (items.size() < Few) {
        std::sort(items.begin(), items.end(), less);
        return;
    }
    std::uint64_t low = items.front().idA;
    std::uint64_t high = low;
    for (const T& item : items) {
        low = std::min(low, item.idA);
        high = std::max(high, item.idA);
    }
    const std::size_t buckets = items.size();
    // The bucket grows with the id (rounding keeps the order), so the buckets come in order.
    const double scale = static_cast<double>(buckets) / (static_cast<double>(high - low) + 1.0);
    auto bucketOf = [&](const T& item) {
        const auto b = static_cast<std::size_t>(static_cast<double>(item.idA - low) * scale);
        return std::min(b, buckets - 1);
    };
    starts.assign(buckets + 1, 0);
    for (const T& item : items)
        ++starts[bucketOf(item) + 1];
    for (std::size_t b = 0; b < buckets; ++b)
        starts[b + 1] += starts[b];
    scratch.resize(items.size());
    for (const T& item : items)
        scratch[starts[bucketOf(item)]++] = item;
    // Each bucket's start moved to its end, which is the next one's start.
    std::size_t begin = 0;
    for (std::size_t b = 0; b < buckets; ++b) {
        const std::size_t end = starts[b];
        if (end - begin > 1)
            std::sort(scratch.begin() + static_cast<std::ptrdiff_t>(begin),
                      scratch.begin() + static_cast<std::ptrdiff_t>(end), less);
        begin = end;
    }
    items.swap(scratch);
}

}  // namespace

PhysicsWorld& PhysicsWorld::Of(Engine& engine) {
    if (PhysicsWorld* existing = engine.GetSystem<PhysicsWorld>())
        return *existing;
    return engine.SetSystem(std::shared_ptr<PhysicsWorld>(new PhysicsWorld()));
}

void PhysicsWorld::Install(Engine& engine) {
    _engine = &engine;
    _stage = StageHandler(engine, FrameStage::FixedStepEnd, [this] { Step(); });
}

// --- Registry ----------------------------------------------------------------------------

void PhysicsWorld::Add(Collider& collider) {
    if (collider._slot != Collider::NoSlot)
        return;
    std::uint32_t index;
    if (!_freeSlots.empty()) {
        index = _freeSlots.back();
        _freeSlots.pop_back();
    } else {
        index = static_cast<std::uint32_t>(_slots.size());
        _slots.emplace_back();
        _shapes.push_back(Shape::Sphere(glm::vec3(0.0f), 0.0f));
        _entries.emplace_back();
        _settings.emplace_back();
        if (_dirty.size() * 64 < _slots.size())
            _dirty.push_back(0);
    }
    Slot& slot = _slots[index];
    GameObject& object = collider.GetGameObject();
    slot.collider = &collider;
    slot.object = &object;
    _entries[index].id = ++_nextId;
    _entries[index].hooks = 0;
    slot.body = nullptr;
    slot.bodyVersion = 0;
    slot.hasBody = false;
    slot.reportedBadShape = false;
    slot.hooksStamp = 0;
    _settings[index].known = false;
    slot.nextOnObject = object._firstColliderSlot;
    object._firstColliderSlot = index;
    collider._slot = index;
    MarkDirty(index);
}

void PhysicsWorld::Leave(Collider& collider) {
    if (collider._slot < _slots.size() && _slots[collider._slot].collider == &collider) {
        ++_entries[collider._slot].epoch;
        MarkDirty(collider._slot);
    }
}

void PhysicsWorld::Remove(Collider& collider) {
    const std::uint32_t index = collider._slot;
    if (index >= _slots.size() || _slots[index].collider != &collider)
        return;
    Slot& slot = _slots[index];
    Entry& entry = _entries[index];
    // Out of its object's chain, which holds the few colliders of one object.
    for (std::uint32_t* link = &slot.object->_firstColliderSlot; *link != NoSlot;
         link = &_slots[*link].nextOnObject) {
        if (*link == index) {
            *link = slot.nextOnObject;
            break;
        }
    }
    ++entry.epoch;
    entry.id = 0;
    entry.hooks = 0;
    entry.body = nullptr;
    slot.collider = nullptr;
    slot.object = nullptr;
    slot.body = nullptr;
    slot.hasBody = false;
    slot.nextOnObject = NoSlot;
    _broadphase.Remove(index);
    _freeSlots.push_back(index);
    collider._slot = Collider::NoSlot;
}

Rigidbody* PhysicsWorld::BodyOf(Slot& slot) {
    // Walking the parents and their components for every collider every step would cost
    // more than the rest of detection; bodies rarely come and go, and tell us when they do.
    if (slot.bodyVersion == _bodyVersion) {
        if (!slot.hasBody)
            return nullptr;
        if (!slot.body->IsDestroyed())
            return slot.body;
    }
    Rigidbody* body = slot.collider->AttachedRigidbody();
    slot.body = body;
    slot.hasBody = body != nullptr;
    slot.bodyVersion = _bodyVersion;
    return body;
}

// --- Detection -----------------------------------------------------------------------

bool PhysicsWorld::Qualify(std::uint32_t a, std::uint32_t b) const {
    const Rigidbody* body = _entries[a].body;
    return Broadphase::MayMeet(_broadphase.BoxOf(a), _broadphase.BoxOf(b)) &&
           (body == nullptr || body != _entries[b].body);
}

Collider* PhysicsWorld::Live(std::uint32_t slot, std::uint64_t id) const {
    return slot < _slots.size() && _entries[slot].id == id ? _slots[slot].collider : nullptr;
}

std::uint32_t PhysicsWorld::HooksStamp() const {
    // Both versions only grow, so their sum changes whenever either does.
    return _engine != nullptr ? static_cast<std::uint32_t>(_engine->SceneVersion() + _bodyVersion)
                              : 0;
}

std::uint8_t PhysicsWorld::HooksOf(const GameObject& object, const Rigidbody* body) {
    std::uint8_t hooks = 0;
    auto add = [&hooks](const GameObject& o) {
        for (const auto& c : o.Components()) {
            if (c->IsStarted() && !c->IsDestroyed())
                hooks |= c->TriggerHooks();
        }
    };
    add(object);
    if (body != nullptr && !body->IsDestroyed() && &body->GetGameObject() != &object)
        add(body->GetGameObject());
    return hooks;
}

void PhysicsWorld::MarkMoved(const GameObject& object) {
    // Its children's colliders moved with it.
    for (std::uint32_t s = object._firstColliderSlot; s != NoSlot; s = _slots[s].nextOnObject)
        MarkDirty(s);
    for (const auto& child : object._children)
        MarkMoved(*child);
}

void PhysicsWorld::Refresh() {
    // Whatever changed what takes part (a collider switched, an object deactivated, a
    // component started or went, a body came) may have changed any collider: all of them
    // are measured again. Otherwise only what moved or changed a setting.
    const std::uint32_t stamp = HooksStamp();
    if (stamp == 0 || stamp != _measuredStamp) {
        std::fill(_dirty.begin(), _dirty.end(), ~std::uint64_t{0});
        _measuredStamp = stamp;
    }
    if (_engine != nullptr) {
        _engine->TakeMovedObjects(_moved);
        // A big crowd is measured on the pool: its threads wake while the moves are marked.
        if (_pool != nullptr && _moved.size() >= ParallelMeasure)
            _pool->WakeUp();
        // The moved objects' colliders and children lie all over the heap: the slots and the
        // lists of children are asked for well ahead, the children themselves once those
        // lists are in.
        constexpr std::size_t Ahead = 8;
        for (std::size_t k = 0; k < _moved.size(); ++k) {
            if (k + 2 * Ahead < _moved.size()) {
                const GameObject& ahead = *_moved[k + 2 * Ahead];
                if (ahead._firstColliderSlot < _slots.size())
                    __builtin_prefetch(&_slots[ahead._firstColliderSlot]);
                __builtin_prefetch(ahead._children.data());
            }
            if (k + Ahead < _moved.size()) {
                for (const auto& child : _moved[k + Ahead]->_children)
                    __builtin_prefetch(&child->_firstColliderSlot);
            }
            MarkMoved(*_moved[k]);
        }
    }
    _measure.clear();
    for (std::size_t word = 0; word < _dirty.size(); ++word) {
        for (std::uint64_t bits = _dirty[word]; bits != 0; bits &= bits - 1) {
            const std::size_t slot = word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
            if (slot < _slots.size())
                _measure.push_back(static_cast<std::uint32_t>(slot));
        }
        _dirty[word] = 0;
    }
    const bool measured = MeasureMovedInParallel(stamp);
    // In slot order, which is mostly the order the colliders and their objects were made
    // in, and so the order of their memory. A big farm's objects still lie all over the
    // heap; asking for the next ones early lets the memory work while this one is
    // measured.
    // The objects come first; once they are in, the lists of components they point at, for
    // the colliders whose hooks are looked for again.
    constexpr std::size_t Ahead = 8;
    for (std::size_t k = 0; k < _measure.size(); ++k) {
        if (measured && _measured[k].done) {
            const std::uint32_t i = _measure[k];
            Place(i, _measured[k].bounds, CachedBody(_slots[i]));
            continue;
        }
        // What was measured on the pool is not read again here.
        if (k + 2 * Ahead < _measure.size() && !(measured && _measured[k + 2 * Ahead].done)) {
            const std::uint32_t next = _measure[k + 2 * Ahead];
            const Slot& ahead = _slots[next];
            if (ahead.collider != nullptr) {
                // The object's transform, and its colliders and parent just after it.
                const char* transform =
                    reinterpret_cast<const char*>(&ahead.object->GetTransform());
                __builtin_prefetch(transform);
                __builtin_prefetch(transform + 64);
                // The collider only when it is read, and its components only when one came
                // or went.
                if (!OnlyMoved(next, stamp))
                    __builtin_prefetch(ahead.collider);
                if (ahead.hooksStamp != stamp)
                    __builtin_prefetch(&ahead.object->Components());
            }
        }
        if (k + Ahead < _measure.size()) {
            const Slot& ahead = _slots[_measure[k + Ahead]];
            if (ahead.collider != nullptr && ahead.hooksStamp != stamp)
                __builtin_prefetch(ahead.object->Components().data());
        }
        Gather(_measure[k], stamp);
    }
}

bool PhysicsWorld::TookPartAt(const Slot& slot, std::uint32_t stamp) {
    return slot.collider != nullptr && stamp != 0 && slot.hooksStamp == stamp;
}

bool PhysicsWorld::OnlyMoved(std::uint32_t i, std::uint32_t stamp) const {
    return TookPartAt(_slots[i], stamp) && _settings[i].known;
}

bool PhysicsWorld::MeasureMovedInParallel(std::uint32_t stamp) {
    if (_pool == nullptr || _pool->ActiveThreads() < 2 || _measure.size() < ParallelMeasure)
        return false;
    _measured.resize(_measure.size());
    // Reads only the transforms and what the world keeps of each collider, and writes only
    // the collider's own volume; whatever is not plain (a collider that changed, a volume
    // that is not finite) is left to Gather.
    _pool->Run(static_cast<int>(_measure.size()), MeasureGrain, [&](int begin, int end, int) {
        for (int k = begin; k < end; ++k) {
            const std::uint32_t i = _measure[static_cast<std::size_t>(k)];
            Measured& m = _measured[static_cast<std::size_t>(k)];
            m.done = false;
            if (!OnlyMoved(i, stamp))
                continue;
            const Shape shape = _settings[i].volume.InWorld(*_slots[i].object);
            m.bounds = shape.WorldBounds();
            if (m.bounds.IsFinite()) {
                _shapes[i] = shape;
                m.done = true;
            }
        }
    });
    return true;
}

void PhysicsWorld::Gather(std::uint32_t i, std::uint32_t stamp) {
    Slot& slot = _slots[i];
    Collider* collider = slot.collider;
    // Measured taking part at this very stamp: nothing that decides whether it takes part,
    // which body it has or what that body detects has changed since, so only its volume is
    // measured again, from the settings last read unless one changed. A farm's slimes move
    // every step, and their colliders and bodies lie elsewhere in memory.
    const bool known = TookPartAt(slot, stamp);
    if (collider == nullptr || (!known && !collider->TakesPart())) {
        slot.bodyVersion = 0;
        slot.hooksStamp = 0;
        _broadphase.Remove(i);
        return;
    }
    Settings& settings = _settings[i];
    if (!known || !settings.known) {
        settings.volume = collider->Volume();
        settings.contactLayers = collider->ContactLayers();
        settings.layer = static_cast<std::uint8_t>(collider->Layer());
        settings.trigger = collider->IsTrigger();
        settings.known = true;
    }
    const Shape shape = settings.volume.InWorld(*slot.object);
    const Bounds bounds = shape.WorldBounds();
    if (!bounds.IsFinite()) {
        if (!slot.reportedBadShape) {
            slot.reportedBadShape = true;
            Diagnostics::Error("A " + collider->TypeName() + " on '" +
                               collider->GetGameObject().Name() +
                               "' has a position, rotation or size that is not a finite "
                               "number; it takes no part in trigger detection until it has.");
        }
        slot.bodyVersion = 0;
        slot.hooksStamp = 0;
        _broadphase.Remove(i);
        return;
    }
    const Rigidbody* body;
    if (known) {
        body = CachedBody(slot);
    } else {
        body = BodyOf(slot);
        slot.detects = body != nullptr && body->DetectCollisions();
        // Found again only when a component or body came or went: walking every object's
        // components every step costs more than the rest of the gather in a big farm.
        _entries[i].hooks = HooksOf(*slot.object, body);
        slot.hooksStamp = stamp;
    }
    _shapes[i] = shape;
    Place(i, bounds, body);
}

void PhysicsWorld::Place(std::uint32_t i, const Bounds& bounds, const Rigidbody* body) {
    const Settings& settings = _settings[i];
    std::uint8_t flags = _slots[i].detects ? Broadphase::DetectsFlag : 0;
    if (settings.trigger)
        flags |= Broadphase::TriggerFlag;
    _entries[i].body = body;
    _broadphase.Set(i, Broadphase::Box{bounds, settings.contactLayers, settings.layer, flags});
}

void PhysicsWorld::AddIfOverlapping(std::uint32_t a, std::uint32_t b) {
    if (_entries[a].body != nullptr && _entries[a].body == _entries[b].body)
        return;
    if (!_shapes[a].Overlaps(_shapes[b]))
        return;
    const std::uint64_t idA = _entries[a].id;
    const std::uint64_t idB = _entries[b].id;
    if (idA < idB) {
        _current.push_back({idA, idB, a, b, _entries[a].epoch, _entries[b].epoch});
    } else {
        _current.push_back({idB, idA, b, a, _entries[b].epoch, _entries[a].epoch});
    }
}

void PhysicsWorld::FindPairs() {
    _current.clear();
    _broadphase.FindPairs(_pairs);
    // The pairs come in the broadphase's order, their volumes by slot: a big farm's lie far
    // beyond the cache, so all that a pair reads (a cache line of each side's volume, and
    // its entry) is asked for well ahead.
    constexpr std::size_t Ahead = 16;
    auto ask = [this](std::uint32_t slot) {
        __builtin_prefetch(&_shapes[slot]);
        __builtin_prefetch(&_entries[slot]);
    };
    for (std::size_t k = 0; k < _pairs.size(); ++k) {
        if (k + Ahead < _pairs.size()) {
            ask(_pairs[k + Ahead].first);
            ask(_pairs[k + Ahead].second);
        }
        AddIfOverlapping(_pairs[k].first, _pairs[k].second);
    }
    SortByIds(_current, _sorted, _bucketStarts);
}

bool PhysicsWorld::IsCurrent(const Contact& contact) const {
    return _entries[contact.slotA].id == contact.idA && _entries[contact.slotB].id == contact.idB &&
           _entries[contact.slotA].epoch == contact.epochA &&
           _entries[contact.slotB].epoch == contact.epochB;
}

bool PhysicsWorld::StillQualifies(const Contact& contact) const {
    return _broadphase.Has(contact.slotA) && _broadphase.Has(contact.slotB) &&
           Qualify(contact.slotA, contact.slotB);
}

void PhysicsWorld::CollectEvents() {
    _events.clear();
    auto add = [this](EventKind kind, const Contact& c) {
        _events.push_back({kind, c.slotA, c.slotB, c.idA, c.idB});
    };
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < _contacts.size() || j < _current.size()) {
        if (j == _current.size() || (i < _contacts.size() && KeyLess(_contacts[i], _current[j]))) {
            // No longer overlapping. Only a pair whose colliders both still take part and
            // still qualify really exits; the others were dropped silently.
            const Contact& old = _contacts[i++];
            if (IsCurrent(old) && StillQualifies(old))
                add(EventKind::Exit, old);
        } else if (i == _contacts.size() || !SameKey(_contacts[i], _current[j])) {
            add(EventKind::Enter, _current[j++]);
        } else {
            // A pair that left in between (switched off and on again) enters anew. The
            // same ids name the same slots, and this step's epochs are in the new contact.
            const Contact& old = _contacts[i];
            const Contact& now = _current[j];
            const bool stayed = old.epochA == now.epochA && old.epochB == now.epochB;
            add(stayed ? EventKind::Stay : EventKind::Enter, now);
            ++i;
            ++j;
        }
    }
    _contacts.swap(_current);
}

// --- Delivery --------------------------------------------------------------------------

void PhysicsWorld::DeliverSide(EventKind kind, std::uint32_t selfSlot, std::uint64_t selfId,
                               std::uint32_t otherSlot, std::uint64_t otherId) {
    // A slot keeps its collider until the collider's OnDestroy, and a new collider in it
    // gets a new id; looking the colliders up again before every hook is what keeps a
    // hook that destroys, disables or creates things from leaving us a dangling pointer.
    auto bothTakePart = [&] {
        const Collider* s = Live(selfSlot, selfId);
        const Collider* o = Live(otherSlot, otherId);
        return s != nullptr && o != nullptr && s->TakesPart() && o->TakesPart();
    };
    const std::uint8_t hookBit = static_cast<std::uint8_t>(1u << static_cast<unsigned>(kind));
    // With no receiver on this side there is nothing to check either: most contacts of a
    // big farm end here on one of their two sides. (A slot taken over by another collider
    // since fails the look-up below whatever its hooks.)
    if ((_entries[selfSlot].hooks & hookBit) == 0)
        return;
    const Collider* self = Live(selfSlot, selfId);
    if (self == nullptr)
        return;

    // Receivers are fixed before the first hook runs: components added by a hook have not
    // had their first frame, and a hook may add some to these very objects. A component
    // whose class leaves this hook alone would do nothing with the contact, so it is not
    // even kept.
    _receivers.clear();
    GameObject& own = self->GetGameObject();
    for (const auto& c : own.Components()) {
        if ((c->TriggerHooks() & hookBit) != 0)
            _receivers.emplace_back(c.get());
    }
    // The cached body is still there while no body went since; else it is looked up.
    const Slot& selfState = _slots[selfSlot];
    const Rigidbody* body = selfState.bodyVersion != _bodyVersion ? self->AttachedRigidbody()
                            : selfState.hasBody                   ? selfState.body
                                                                  : nullptr;
    if (body != nullptr && !body->IsDestroyed() && &body->GetGameObject() != &own) {
        for (const auto& c : body->GetGameObject().Components()) {
            if ((c->TriggerHooks() & hookBit) != 0)
                _receivers.emplace_back(c.get());
        }
    }

    if (_receivers.empty() || !bothTakePart())
        return;

    static constexpr const char* HookNames[] = {"OnTriggerEnter", "OnTriggerStay", "OnTriggerExit"};
    const char* hook = HookNames[static_cast<int>(kind)];
    // Both colliders were just seen taking part; only a hook can change that.
    bool checked = true;
    for (std::size_t k = 0; k < _receivers.size(); ++k) {
        Component* receiver = _receivers[k].Get();
        if (receiver == nullptr || !receiver->IsStarted() || receiver->IsDestroyed())
            continue;
        // Any earlier hook may have switched either collider off.
        if (!checked && !bothTakePart())
            return;
        checked = false;
        Collider& other = *Live(otherSlot, otherId);
        // A failing hook must not take the step, or the game, down with it.
        try {
            switch (kind) {
                case EventKind::Enter:
                    receiver->OnTriggerEnter(other);
                    break;
                case EventKind::Stay:
                    receiver->OnTriggerStay(other);
                    break;
                case EventKind::Exit:
                    receiver->OnTriggerExit(other);
                    break;
            }
        } catch (const std::exception& e) {
            Diagnostics::Error(receiver->TypeName() + "." + hook + " failed: " + e.what());
        } catch (...) {
            Diagnostics::Error(receiver->TypeName() + "." + hook + " failed.");
        }
    }
}

void PhysicsWorld::Step() {
    if (_delivering) {
        Diagnostics::Error(
            "PhysicsWorld.Step was called while trigger contacts were being delivered; the "
            "nested step is skipped.");
        return;
    }
    Refresh();
    FindPairs();
    CollectEvents();

    _delivering = true;
    // Hooks cannot step, so the events stay put; their slots lie all over the registry.
    constexpr std::size_t Ahead = 8;
    for (std::size_t k = 0; k < _events.size(); ++k) {
        if (k + Ahead < _events.size()) {
            __builtin_prefetch(&_slots[_events[k + Ahead].slotA]);
            __builtin_prefetch(&_slots[_events[k + Ahead].slotB]);
        }
        const PendingEvent& e = _events[k];
        DeliverSide(e.kind, e.slotA, e.idA, e.slotB, e.idB);
        DeliverSide(e.kind, e.slotB, e.idB, e.slotA, e.idA);
    }
    _delivering = false;
    _events.clear();
    _receivers.clear();
}

// --- Queries ---------------------------------------------------------------------------

std::vector<Collider*> PhysicsWorld::OverlapSphere(const glm::vec3& center, float radius) const {
    const Shape query = Shape::Sphere(center, radius);
    const Bounds queryBounds = query.WorldBounds();
    std::vector<Collider*> result;
    if (!queryBounds.IsFinite())
        return result;
    std::vector<std::pair<std::uint64_t, Collider*>> found;
    for (const Slot& slot : _slots) {
        Collider* collider = slot.collider;
        if (collider == nullptr || !collider->TakesPart())
            continue;
        const Shape shape = collider->WorldShape();
        const Bounds bounds = shape.WorldBounds();
        if (!bounds.IsFinite() || !bounds.Intersects(queryBounds))
            continue;
        if (shape.Overlaps(query))
            found.emplace_back(_entries[collider->_slot].id, collider);
    }
    std::sort(found.begin(), found.end(),
              [](const auto& l, const auto& r) { return l.first < r.first; });
    result.reserve(found.size());
    for (const auto& f : found)
        result.push_back(f.second);
    return result;
}

}  // namespace engine
