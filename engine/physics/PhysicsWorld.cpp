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
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"

namespace engine {

namespace {

bool KeyLess(const auto& left, const auto& right) {
    return left.idA != right.idA ? left.idA < right.idA : left.idB < right.idB;
}

bool SameKey(const auto& left, const auto& right) {
    return left.idA == right.idA && left.idB == right.idB;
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
        _proxyOfSlot.push_back(NoProxy);
    }
    Slot& slot = _slots[index];
    slot.collider = &collider;
    slot.object = &collider.GetGameObject();
    slot.id = ++_nextId;
    _proxyOfSlot[index] = NoProxy;
    slot.body = nullptr;
    slot.bodyVersion = 0;
    slot.hasBody = false;
    slot.reportedBadShape = false;
    slot.hooksStamp = 0;
    collider._slot = index;
}

void PhysicsWorld::Leave(Collider& collider) {
    if (collider._slot < _slots.size() && _slots[collider._slot].collider == &collider) {
        ++_slots[collider._slot].epoch;
    }
}

void PhysicsWorld::Remove(Collider& collider) {
    if (collider._slot >= _slots.size() || _slots[collider._slot].collider != &collider)
        return;
    Slot& slot = _slots[collider._slot];
    ++slot.epoch;
    slot.collider = nullptr;
    slot.object = nullptr;
    slot.id = 0;
    _proxyOfSlot[collider._slot] = NoProxy;
    slot.body = nullptr;
    slot.hasBody = false;
    _freeSlots.push_back(collider._slot);
    collider._slot = Collider::NoSlot;
}

Rigidbody* PhysicsWorld::BodyOf(Slot& slot) {
    // Walking the parents and their components for every collider every step would cost
    // more than the rest of detection; bodies rarely come and go, and tell us when they do.
    if (slot.bodyVersion == _bodyVersion) {
        if (!slot.hasBody)
            return nullptr;
        Rigidbody* cached = slot.body.Get();
        if (cached != nullptr && !cached->IsDestroyed())
            return cached;
    }
    Rigidbody* body = slot.collider->AttachedRigidbody();
    slot.body = body;
    slot.hasBody = body != nullptr;
    slot.bodyVersion = _bodyVersion;
    return body;
}

// --- Detection -----------------------------------------------------------------------

bool PhysicsWorld::Qualify(std::uint32_t p, std::uint32_t q) const {
    const Rigidbody* body = _proxies[p].body;
    return Broadphase::MayMeet(_boxes[p], _boxes[q]) &&
           (body == nullptr || body != _proxies[q].body);
}

Collider* PhysicsWorld::Live(std::uint32_t slot, std::uint64_t id) const {
    return slot < _slots.size() && _slots[slot].id == id ? _slots[slot].collider : nullptr;
}

std::uint32_t PhysicsWorld::HooksStamp() const {
    // Both versions only grow, so their sum changes whenever either does.
    return _engine != nullptr
               ? static_cast<std::uint32_t>(_engine->ComponentsVersion() + _bodyVersion)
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

void PhysicsWorld::GatherProxies() {
    _proxies.clear();
    _boxes.clear();
    _shapes.clear();
    // In slot order, which is mostly the order the colliders and their objects were made
    // in, and so the order of their memory. A big farm's objects still lie all over the
    // heap; asking for the next ones early lets the memory work while this one is
    // measured.
    // The objects come first; once they are in, the lists of components they point at, for
    // the colliders whose hooks are looked for again.
    constexpr std::size_t Ahead = 8;
    const std::uint32_t stamp = HooksStamp();
    for (std::uint32_t i = 0; i < _slots.size(); ++i) {
        if (i + 2 * Ahead < _slots.size()) {
            const Slot& ahead = _slots[i + 2 * Ahead];
            if (ahead.collider != nullptr) {
                __builtin_prefetch(ahead.collider);
                __builtin_prefetch(&ahead.object->GetTransform());
                // The components are walked only when one came or went.
                if (ahead.hooksStamp != stamp)
                    __builtin_prefetch(&ahead.object->Components());
            }
        }
        if (i + Ahead < _slots.size()) {
            const Slot& ahead = _slots[i + Ahead];
            if (ahead.collider != nullptr && ahead.hooksStamp != stamp)
                __builtin_prefetch(ahead.object->Components().data());
        }
        Gather(i);
    }
}

void PhysicsWorld::Gather(std::uint32_t i) {
    Slot& slot = _slots[i];
    _proxyOfSlot[i] = NoProxy;
    Collider* collider = slot.collider;
    if (collider == nullptr || !collider->TakesPart()) {
        slot.bodyVersion = 0;
        slot.hooksStamp = 0;
        return;
    }
    const Shape shape = collider->WorldShape();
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
        return;
    }
    const Rigidbody* body = BodyOf(slot);
    std::uint8_t flags = 0;
    if (collider->IsTrigger())
        flags |= Broadphase::TriggerFlag;
    if (body != nullptr && body->DetectCollisions())
        flags |= Broadphase::DetectsFlag;
    // Found again only when a component or body came or went: walking every object's
    // components every step costs more than the rest of the gather in a big farm.
    if (const std::uint32_t stamp = HooksStamp(); stamp == 0 || slot.hooksStamp != stamp) {
        slot.hooks = HooksOf(*slot.object, body);
        slot.hooksStamp = stamp;
    }
    _proxyOfSlot[i] = static_cast<std::uint32_t>(_proxies.size());
    _proxies.push_back(Proxy{body, slot.id, i, slot.epoch});
    _boxes.push_back(Broadphase::Box{bounds, i, collider->ContactLayers(),
                                     static_cast<std::uint8_t>(collider->Layer()), flags});
    _shapes.push_back(shape);
}

void PhysicsWorld::AddIfOverlapping(std::uint32_t p, std::uint32_t q) {
    const Proxy& a = _proxies[p];
    const Proxy& b = _proxies[q];
    if (a.body != nullptr && a.body == b.body)
        return;
    if (!_shapes[p].Overlaps(_shapes[q]))
        return;
    if (a.id < b.id) {
        _current.push_back({a.id, b.id, a.slot, b.slot, a.epoch, b.epoch});
    } else {
        _current.push_back({b.id, a.id, b.slot, a.slot, b.epoch, a.epoch});
    }
}
void PhysicsWorld::FindPairs() {
    _current.clear();
    _broadphase.FindPairs(_boxes, _proxyOfSlot, _pairs);
    // The pairs come in the broadphase's order, their volumes in the gather's.
    constexpr std::size_t Ahead = 8;
    for (std::size_t k = 0; k < _pairs.size(); ++k) {
        if (k + Ahead < _pairs.size()) {
            const auto [p, q] = _pairs[k + Ahead];
            __builtin_prefetch(&_shapes[p]);
            __builtin_prefetch(&_shapes[q]);
            __builtin_prefetch(&_proxies[p]);
            __builtin_prefetch(&_proxies[q]);
        }
        AddIfOverlapping(_pairs[k].first, _pairs[k].second);
    }
    std::sort(_current.begin(), _current.end(),
              [](const Contact& l, const Contact& r) { return KeyLess(l, r); });
}

bool PhysicsWorld::IsCurrent(const Contact& contact) const {
    const Slot& a = _slots[contact.slotA];
    const Slot& b = _slots[contact.slotB];
    return a.id == contact.idA && b.id == contact.idB && a.epoch == contact.epochA &&
           b.epoch == contact.epochB;
}

bool PhysicsWorld::StillQualifies(const Contact& contact) const {
    const std::uint32_t a = _proxyOfSlot[contact.slotA];
    const std::uint32_t b = _proxyOfSlot[contact.slotB];
    return a != NoProxy && b != NoProxy && Qualify(a, b);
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
    const Collider* self = Live(selfSlot, selfId);
    // With no receiver on this side there is nothing to check either: most contacts of a
    // big farm end here on one of their two sides.
    if (self == nullptr || (_slots[selfSlot].hooks & hookBit) == 0)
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
    const Rigidbody* body = _slots[selfSlot].body.Get();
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
    GatherProxies();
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
            found.emplace_back(slot.id, collider);
    }
    std::sort(found.begin(), found.end(),
              [](const auto& l, const auto& r) { return l.first < r.first; });
    result.reserve(found.size());
    for (const auto& f : found)
        result.push_back(f.second);
    return result;
}

}  // namespace engine
