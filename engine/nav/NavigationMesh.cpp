/*
 * Bakes the scene's walkable boxes into a mesh, swaps it in for the old one, and keeps obstacle
 * boxes cut into whichever mesh is current. Obstacles can be registered with or without a mesh:
 * without one they are only recorded, and Build carves them once it has one. A record's ref ties
 * it to its cut in the current data, and 0 means that it cuts nothing.
 */
#include "engine/nav/NavigationWorld.h"

#include <string>
#include <vector>

#include <DetourNavMeshQuery.h>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/nav/NavBox.h"
#include "engine/nav/NavMeshData.h"
#include "engine/nav/NavMeshObstacle.h"
#include "engine/nav/NavMeshSource.h"
#include "engine/nav/NavigationDetail.h"
#include "platform/Log.h"

namespace engine {

using namespace navdetail;

// --- Mesh ------------------------------------------------------------------------------

bool NavigationWorld::Build() {
    std::vector<NavMeshData::Source> sources;
    for (GameObject* object : _engine.AllObjects()) {
        if (object->IsMarkedForDestroy())
            continue;
        for (NavMeshSource* source : object->GetComponents<NavMeshSource>()) {
            sources.push_back(
                {NavBox::FromLocal(object->GetTransform(), source->Center(), source->Size()),
                 source->Area()});
        }
    }
    std::string error;
    std::unique_ptr<NavMeshData> data = NavMeshData::Build(sources, _settings, Pool(), error);

    // Everything that refers to the old mesh goes; agents keep their destinations.
    for (std::size_t slot = 0; slot < _agents.size(); ++slot) {
        AgentRecord& r = _agents[slot];
        if (r.agent == nullptr)
            continue;
        // Noted before Unplace takes the agent off its lane. Slots listed here are placed again by
        // the Sync at the end, or stay listed until a later Build succeeds if this bake fails.
        const bool wasPlaced = r.lane >= 0;
        Unplace(r);
        r.hasPath = false;
        r.straight.clear();
        if (wasPlaced)
            _unplaced.push_back(static_cast<int>(slot));
    }
    _lanes.clear();
    _pathQueue.clear();
    for (AgentRecord& r : _agents)
        r.queued = false;
    // These refs belong to the old data, which is dropped whole below, so they are forgotten
    // rather than removed one by one.
    for (ObstacleRecord& r : _obstacles)
        r.ref = 0;
    // The query points into the old mesh, so it is freed before the assignment to _data destroys
    // that mesh.
    dtFreeNavMeshQuery(_query);
    _query = nullptr;
    _data = std::move(data);

    if (_data == nullptr) {
        // Makes Sync give up at once instead of baking again on each call; only an explicit Build
        // tries again.
        _buildFailed = true;
        platform::Log::Error("Navigation: no mesh was built: " + error + ".");
        return false;
    }
    _buildFailed = false;
    _query = dtAllocNavMeshQuery();
    if (_query == nullptr || dtStatusFailed(_query->init(&_data->Mesh(), QueryNodes))) {
        platform::Log::Error("Navigation: no mesh was built: out of memory for its queries.");
        dtFreeNavMeshQuery(_query);
        _query = nullptr;
        _data.reset();
        _buildFailed = true;
        return false;
    }
    ResetLanes();
    // Free slots stay in the vector with a null obstacle and are skipped.
    for (ObstacleRecord& r : _obstacles) {
        if (r.obstacle != nullptr)
            Carve(r);
    }
    _data->Flush();
    platform::Log::Info("Navigation: baked " + std::to_string(sources.size()) +
                        " walkable source(s) into " + std::to_string(_data->TileCount()) +
                        " tile(s) with " + std::to_string(_data->PolyCount()) + " poly(s).");
    // Puts the waiting agents on the new mesh. _data is set by now, so Sync does not call Build
    // again, even when Sync started this bake.
    Sync();
    return true;
}

int NavigationWorld::TileCount() const {
    return _data != nullptr ? _data->TileCount() : 0;
}

const dtNavMesh* NavigationWorld::DetourMesh() const {
    return _data != nullptr ? &_data->Mesh() : nullptr;
}

int NavigationWorld::PolyCount() const {
    return _data != nullptr ? _data->PolyCount() : 0;
}

// --- Obstacles -------------------------------------------------------------------------

void NavigationWorld::AddObstacle(NavMeshObstacle& obstacle) {
    if (obstacle._world == this)
        return;
    int slot;
    if (!_freeObstacleSlots.empty()) {
        slot = _freeObstacleSlots.back();
        _freeObstacleSlots.pop_back();
    } else {
        slot = static_cast<int>(_obstacles.size());
        _obstacles.emplace_back();
    }
    // Taken only after the vector has grown, since emplace_back may move the records.
    ObstacleRecord& r = _obstacles[static_cast<std::size_t>(slot)];
    r = ObstacleRecord{&obstacle, 0};
    obstacle._world = this;
    obstacle._slot = slot;
    if (_data != nullptr)
        Carve(r);
}

void NavigationWorld::Carve(ObstacleRecord& record) {
    const NavMeshObstacle& o = *record.obstacle;
    record.ref = _data->AddObstacle(NavBox::FromLocal(o.GetTransform(), o.Center(), o.Size()));
    // The obstacle stays registered without a cut; RecarveObstacle or the next Build tries it
    // again.
    if (record.ref == 0) {
        platform::Log::Warning("Navigation: obstacle '" + o.GetGameObject().Name() +
                               "' cannot cut the mesh: too many obstacles are switched on.");
    }
}

void NavigationWorld::RemoveObstacle(NavMeshObstacle& obstacle) {
    if (obstacle._world != this || obstacle._slot < 0)
        return;
    ObstacleRecord& r = _obstacles[static_cast<std::size_t>(obstacle._slot)];
    if (_data != nullptr && r.ref != 0)
        _data->RemoveObstacle(r.ref);
    // Clearing the pointer makes Build pass over the slot until AddObstacle reuses it.
    r = ObstacleRecord{};
    _freeObstacleSlots.push_back(obstacle._slot);
    obstacle._world = nullptr;
    obstacle._slot = -1;
}

void NavigationWorld::RecarveObstacle(NavMeshObstacle& obstacle) {
    if (obstacle._world != this || obstacle._slot < 0 || _data == nullptr)
        return;
    ObstacleRecord& r = _obstacles[static_cast<std::size_t>(obstacle._slot)];
    // A cut is moved by removing it and adding the box at its present place; the old ref is
    // replaced by Carve.
    if (r.ref != 0)
        _data->RemoveObstacle(r.ref);
    Carve(r);
}

bool NavigationWorld::IsCarving(const NavMeshObstacle& obstacle) const {
    if (obstacle._world != this || obstacle._slot < 0 || _data == nullptr)
        return false;
    return _obstacles[static_cast<std::size_t>(obstacle._slot)].ref != 0;
}

}  // namespace engine
