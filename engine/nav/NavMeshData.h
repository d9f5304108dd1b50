#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/nav/NavBox.h"
#include "engine/nav/NavBuildSettings.h"

class dtNavMesh;
class dtTileCache;
struct dtTileCacheAlloc;
struct dtTileCacheCompressor;
struct dtTileCacheMeshProcess;

namespace engine {

class WorkerPool;

// A baked navigation mesh: a tiled Detour mesh whose tiles are kept as heightfield layers
// in a tile cache, so carving obstacles can cut and restore it at run time.
class NavMeshData {
public:
    struct Source {
        NavBox box;
        int area = 0;  // 0..31
    };

    // Bakes the walkable top faces of the boxes, the tiles shared out over the pool's
    // threads. Returns nullptr with the reason in `error` when there is nothing to bake or
    // the settings or geometry cannot be baked.
    [[nodiscard]] static std::unique_ptr<NavMeshData> Build(const std::vector<Source>& sources,
                                                            const NavBuildSettings& settings,
                                                            WorkerPool& pool, std::string& error);

    ~NavMeshData();
    NavMeshData(const NavMeshData&) = delete;
    NavMeshData& operator=(const NavMeshData&) = delete;

    dtNavMesh& Mesh() const { return *_mesh; }
    const NavBuildSettings& Settings() const { return _settings; }
    int TileSizeCells() const { return _tileSize; }
    int TileCount() const;
    int PolyCount() const;

    // Queues a carve for the box, widened by the agent radius and reaching down by the agent
    // height (an agent standing that far below it would hit it). Returns the obstacle's
    // reference, 0 when the cache has no room for another obstacle.
    std::uint32_t AddObstacle(const NavBox& box);
    void RemoveObstacle(std::uint32_t ref);
    // Rebuilds every tile that queued carves touch. Returns true when tiles changed, which
    // also changes the references of their polygons.
    bool Flush();
    bool HasPendingChanges() const { return _pending; }

private:
    NavMeshData() = default;

    NavBuildSettings _settings;
    int _tileSize = 0;
    std::unique_ptr<dtTileCacheAlloc> _alloc;
    std::unique_ptr<dtTileCacheCompressor> _compressor;
    std::unique_ptr<dtTileCacheMeshProcess> _meshProcess;
    dtTileCache* _tileCache = nullptr;
    dtNavMesh* _mesh = nullptr;
    bool _pending = false;
};

}  // namespace engine
