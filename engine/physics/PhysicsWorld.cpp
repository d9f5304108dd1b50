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

// A collider covering more grid cells than this is tested against every other collider
// instead: a ground-sized trigger would otherwise fill thousands of cells every step.
constexpr std::int64_t MaxCellsPerCollider = 64;
// Cell coordinates are clamped to this, so far-away or huge colliders cannot overflow
// the integer cell coordinates; clamped colliders merely share edge cells.
constexpr float MaxCellCoordinate = 1073741824.0f;  // 2^30
// Cells are this many times the median collider extent: most colliders then cover one
// or two cells per axis, and few unrelated colliders share a cell.
constexpr float CellsPerMedianExtent = 2.0f;
constexpr float MinCellSize = 1e-3f;

std::uint32_t HashCell(std::int32_t x, std::int32_t z) {
    return (static_cast<std::uint32_t>(x) * 73856093u) ^
           (static_cast<std::uint32_t>(z) * 83492791u);
}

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
    }
    Slot& slot = _slots[index];
    slot.collider = &collider;
    slot.id = ++_nextId;
    slot.proxy = -1;
    slot.body = nullptr;
    slot.bodyVersion = 0;
    slot.hasBody = false;
    slot.reportedBadShape = false;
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
    slot.id = 0;
    slot.proxy = -1;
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
    const Proxy& a = _proxies[p];
    const Proxy& b = _proxies[q];
    return MayMeet(a, b) && (a.body == nullptr || a.body != b.body);
}

Collider* PhysicsWorld::Live(std::uint32_t slot, std::uint64_t id) const {
    return slot < _slots.size() && _slots[slot].id == id ? _slots[slot].collider : nullptr;
}

void PhysicsWorld::GatherProxies() {
    _proxies.clear();
    _shapes.clear();
    _extents.clear();
    for (std::uint32_t i = 0; i < _slots.size(); ++i) {
        Slot& slot = _slots[i];
        slot.proxy = -1;
        Collider* collider = slot.collider;
        if (collider == nullptr || !collider->TakesPart())
            continue;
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
            continue;
        }
        const Rigidbody* body = BodyOf(slot);
        std::uint8_t flags = 0;
        if (collider->IsTrigger())
            flags |= TriggerFlag;
        if (body != nullptr && body->DetectCollisions())
            flags |= DetectsFlag;
        slot.proxy = static_cast<std::int32_t>(_proxies.size());
        _proxies.push_back(Proxy{bounds,
                                 {},
                                 {},
                                 body,
                                 i,
                                 collider->ContactLayers(),
                                 static_cast<std::uint8_t>(collider->Layer()),
                                 flags});
        _shapes.push_back(shape);
        const glm::vec3 size = bounds.Size();
        _extents.push_back(std::max(size.x, size.z));
    }
}

float PhysicsWorld::ChooseCellSize() {
    // The median of an even sample is as good as the true one for sizing cells, and
    // costs the same for any number of colliders.
    constexpr std::size_t MaxSample = 1024;
    const std::size_t stride = std::max<std::size_t>(1, _extents.size() / MaxSample);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < _extents.size(); i += stride)
        _extents[kept++] = _extents[i];
    _extents.resize(kept);
    auto median = _extents.begin() + static_cast<std::ptrdiff_t>(kept / 2);
    std::nth_element(_extents.begin(), median, _extents.end());
    return std::max(*median * CellsPerMedianExtent, MinCellSize);
}

std::int32_t PhysicsWorld::CellOf(float coordinate) const {
    const float cell = std::floor(coordinate / _cellSize);
    return static_cast<std::int32_t>(std::clamp(cell, -MaxCellCoordinate, MaxCellCoordinate));
}

void PhysicsWorld::AddIfOverlapping(std::uint32_t p, std::uint32_t q) {
    const Proxy& a = _proxies[p];
    const Proxy& b = _proxies[q];
    if (a.body != nullptr && a.body == b.body)
        return;
    if (!_shapes[p].Overlaps(_shapes[q]))
        return;
    const Slot& slotA = _slots[a.slot];
    const Slot& slotB = _slots[b.slot];
    if (slotA.id < slotB.id) {
        _current.push_back({slotA.id, slotB.id, a.slot, b.slot, slotA.epoch, slotB.epoch});
    } else {
        _current.push_back({slotB.id, slotA.id, b.slot, a.slot, slotB.epoch, slotA.epoch});
    }
}

void PhysicsWorld::FindPairs() {
    _current.clear();
    _large.clear();
    const std::size_t count = _proxies.size();
    if (count < 2)
        return;
    _cellSize = ChooseCellSize();

    // Bucket the entries by a hash of their cell with a counting sort, which is linear;
    // different cells that share a bucket are told apart by their coordinates below. The
    // table is sized from the number of colliders, so covering cells, marking the large
    // ones and counting happen in one pass; for a big farm, memory traffic is most of the
    // cost.
    std::size_t buckets = 16;
    while (buckets < 2 * count)
        buckets <<= 1;
    const std::uint32_t mask = static_cast<std::uint32_t>(buckets - 1);
    auto forEachCell = [](const Proxy& proxy, auto&& visit) {
        for (std::int32_t x = proxy.cellMin.x; x <= proxy.cellMax.x; ++x) {
            for (std::int32_t z = proxy.cellMin.y; z <= proxy.cellMax.y; ++z)
                visit(x, z);
        }
    };
    _bucketStart.assign(buckets + 1, 0);
    std::size_t entryCount = 0;
    for (std::uint32_t p = 0; p < count; ++p) {
        Proxy& proxy = _proxies[p];
        const Bounds& b = proxy.bounds;
        proxy.cellMin = {CellOf(b.min.x), CellOf(b.min.z)};
        proxy.cellMax = {CellOf(b.max.x), CellOf(b.max.z)};
        const std::int64_t cells = (std::int64_t{proxy.cellMax.x} - proxy.cellMin.x + 1) *
                                   (std::int64_t{proxy.cellMax.y} - proxy.cellMin.y + 1);
        if (cells > MaxCellsPerCollider) {
            proxy.flags |= LargeFlag;
            _large.push_back(p);
            continue;
        }
        entryCount += static_cast<std::size_t>(cells);
        forEachCell(proxy, [&](std::int32_t x, std::int32_t z) {
            ++_bucketStart[(HashCell(x, z) & mask) + 1];
        });
    }
    for (std::size_t b = 1; b <= buckets; ++b)
        _bucketStart[b] += _bucketStart[b - 1];
    _bucketCursor.assign(_bucketStart.begin(), _bucketStart.end() - 1);
    // Only ever grown: every entry below entryCount is written before it is read.
    if (_sorted.size() < entryCount)
        _sorted.resize(entryCount);
    for (std::uint32_t p = 0; p < count; ++p) {
        const Proxy& proxy = _proxies[p];
        if ((proxy.flags & LargeFlag) != 0)
            continue;
        forEachCell(proxy, [&](std::int32_t x, std::int32_t z) {
            _sorted[_bucketCursor[HashCell(x, z) & mask]++] = {x, z, p};
        });
    }

    for (std::size_t b = 0; b < buckets; ++b) {
        const std::uint32_t begin = _bucketStart[b];
        const std::uint32_t end = _bucketStart[b + 1];
        for (std::uint32_t i = begin; i + 1 < end; ++i) {
            const CellEntry& ei = _sorted[i];
            const Proxy& pi = _proxies[ei.proxy];
            for (std::uint32_t j = i + 1; j < end; ++j) {
                const CellEntry& ej = _sorted[j];
                if (ei.x != ej.x || ei.z != ej.z)
                    continue;
                const Proxy& pj = _proxies[ej.proxy];
                if (!MayMeet(pi, pj) || !pi.bounds.Intersects(pj.bounds))
                    continue;
                // Two colliders share every cell their bounds' intersection touches; only
                // the cell holding the intersection's lowest corner reports them, once.
                if (CellOf(std::max(pi.bounds.min.x, pj.bounds.min.x)) != ei.x ||
                    CellOf(std::max(pi.bounds.min.z, pj.bounds.min.z)) != ei.z)
                    continue;
                AddIfOverlapping(ei.proxy, ej.proxy);
            }
        }
    }

    for (std::uint32_t p : _large) {
        const Proxy& big = _proxies[p];
        for (std::uint32_t q = 0; q < count; ++q) {
            const Proxy& other = _proxies[q];
            // Two large ones meet once, from the lower index.
            if (q == p || ((other.flags & LargeFlag) != 0 && q < p))
                continue;
            if (!MayMeet(big, other) || !big.bounds.Intersects(other.bounds))
                continue;
            AddIfOverlapping(p, q);
        }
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
    const std::int32_t a = _slots[contact.slotA].proxy;
    const std::int32_t b = _slots[contact.slotB].proxy;
    return a >= 0 && b >= 0 &&
           Qualify(static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b));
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
            // A pair that left in between (switched off and on again) enters anew.
            add(IsCurrent(_contacts[i]) ? EventKind::Stay : EventKind::Enter, _current[j]);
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
    const Collider* self = Live(selfSlot, selfId);
    if (self == nullptr)
        return;

    // Receivers are fixed before the first hook runs: components added by a hook have not
    // had their first frame, and a hook may add some to these very objects. A component
    // whose class leaves this hook alone would do nothing with the contact, so it is not
    // even kept.
    const std::uint8_t hookBit = static_cast<std::uint8_t>(1u << static_cast<unsigned>(kind));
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

    // With no receiver on this side there is nothing to check either: most contacts of a
    // big farm end here on one of their two sides.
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
    for (const PendingEvent& e : _events) {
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
