#include "engine/nav/NavigationWorld.h"

#include <algorithm>
#include <cmath>

#include <DetourCrowd.h>

#include "engine/core/GameObject.h"
#include "engine/nav/NavMeshData.h"
#include "engine/nav/NavigationDetail.h"
#include "platform/Log.h"

namespace engine {

using namespace navdetail;

// --- Lanes -----------------------------------------------------------------------------

void NavigationWorld::ResetLanes() {
    _lanes.clear();
    CrowdLane::Quality nearQuality;
    nearQuality.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OBSTACLE_AVOIDANCE |
                              DT_CROWD_SEPARATION | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO;
    // Fewer refinement steps than the library's default: the difference does not show at a
    // game's agent density and it saves much of the cost of avoidance. The division count
    // stays odd, so each ring of samples lies evenly on both sides of the wanted direction.
    nearQuality.avoidanceDivs = 7;
    nearQuality.avoidanceRings = 2;
    nearQuality.avoidanceDepth = 3;
    nearQuality.collisionRangeInRadii = 8.0f;
    _lanes.emplace_back(nearQuality, 1, 0);

    // Far agents follow their corridors and keep apart through collision handling only.
    CrowdLane::Quality farQuality;
    farQuality.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_TOPO;
    farQuality.collisionRangeInRadii = 4.0f;
    const int farLanes = _farInterval > 1 ? _farInterval : 0;
    for (int i = 0; i < farLanes; ++i)
        _lanes.emplace_back(farQuality, _farInterval, i);

    const float maxRadius = std::max(_settings.agentRadius, 0.5f);
    for (CrowdLane& lane : _lanes) {
        if (!lane.Init(_data->Mesh(), InitialLaneCapacity, maxRadius))
            platform::Log::Error("Navigation: out of memory for the crowd.");
    }
}

void NavigationWorld::GrowLane(int lane) {
    CrowdLane& current = _lanes[static_cast<std::size_t>(lane)];
    CrowdLane bigger = current.EmptyCopy();
    if (!bigger.Init(_data->Mesh(), std::max(current.Capacity(), 1) * 2,
                     std::max(_settings.agentRadius, 0.5f))) {
        platform::Log::Error("Navigation: out of memory for a larger crowd.");
        return;
    }
    bigger.Gather(current.Gathered());
    for (AgentRecord& r : _agents) {
        if (r.agent == nullptr || r.lane != lane)
            continue;
        r.index = bigger.Transplant(current.Agent(r.index));
        if (r.index < 0)
            r.lane = -1;
    }
    current = std::move(bigger);
}

// --- Level of detail -------------------------------------------------------------------

void NavigationWorld::SetDetailRadius(float radius) {
    if (std::isfinite(radius))
        _detailRadius = std::max(radius, 0.0f);
}

void NavigationWorld::SetFarUpdateInterval(int frames) {
    frames = std::clamp(frames, 1, 16);
    if (frames == _farInterval)
        return;
    _farInterval = frames;
    if (_data == nullptr)
        return;
    // New lanes: gather every agent in the near lane first, then rebuild the far ones.
    for (AgentRecord& r : _agents) {
        if (r.agent != nullptr && r.lane > 0)
            MoveToLane(r, 0);
    }
    CrowdLane nearLane = std::move(_lanes[0]);
    ResetLanes();
    _lanes[0] = std::move(nearLane);
}

int NavigationWorld::FarLaneFor(int slot) const {
    if (_lanes.size() <= 1)
        return 0;
    return 1 + slot % static_cast<int>(_lanes.size() - 1);
}

int NavigationWorld::LaneFor(const glm::vec3& position, int slot) const {
    const GameObject* focus = _focus.Get();
    if (focus == nullptr)
        return 0;
    const float d2 = HorizontalDistanceSquared(position, focus->GetTransform().Position());
    return d2 <= _detailRadius * _detailRadius ? 0 : FarLaneFor(slot);
}

void NavigationWorld::MoveToLane(AgentRecord& record, int lane) {
    if (record.lane == lane || record.lane < 0)
        return;
    if (_lanes[static_cast<std::size_t>(lane)].IsFull())
        GrowLane(lane);
    CrowdLane& from = LaneOf(record);
    CrowdLane& to = _lanes[static_cast<std::size_t>(lane)];
    const int index = to.Transplant(from.Agent(record.index));
    if (index < 0)
        return;
    from.Remove(record.index);
    record.lane = lane;
    record.index = index;
}

void NavigationWorld::AssignLanes() {
    const GameObject* focus = _focus.Get();
    if (focus == nullptr) {
        for (AgentRecord& r : _agents) {
            if (r.agent != nullptr && r.lane > 0)
                MoveToLane(r, 0);
        }
        return;
    }
    const glm::vec3 center = focus->GetTransform().Position();
    const float enter = _detailRadius * _detailRadius;
    const float leave = (_detailRadius + DetailMargin) * (_detailRadius + DetailMargin);
    // Which agents cross the edge depends only on where they are, which moving agents between
    // lanes does not change: found out on every thread, moved in slot order.
    FindThenAct(
        [&](std::size_t slot) {
            const AgentRecord& r = _agents[slot];
            if (r.agent == nullptr || r.lane < 0)
                return false;
            const float d2 = HorizontalDistanceSquared(ToVec(CrowdAgent(r)->npos), center);
            return (r.lane == 0 && d2 > leave) || (r.lane > 0 && d2 < enter);
        },
        [this](std::size_t slot) {
            AgentRecord& r = _agents[slot];
            MoveToLane(r, r.lane == 0 ? FarLaneFor(static_cast<int>(slot)) : 0);
        });
}

}  // namespace engine
