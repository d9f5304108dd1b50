#include "engine/nav/NavMeshData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <DetourAlloc.h>
#include <DetourCommon.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourTileCache.h>
#include <DetourTileCacheBuilder.h>
#include <Recast.h>

#include "engine/core/WorkerPool.h"
#include "platform/Log.h"

namespace engine {

namespace {

// Poly references are 32 bits: tile bits plus poly bits may use at most 22 of them, the rest
// is the salt that tells a rebuilt tile's polys from the old ones.
constexpr int RefBits = 22;
constexpr int MinPolyBits = 10;
constexpr int MaxTileSizeCells = 240;
// Beyond this many cells a level would take seconds to bake and megabytes per tile.
constexpr double MaxCells = 64.0 * 1024.0 * 1024.0;

// Layers are kept uncompressed: they are small, and a copy costs less than any codec.
struct CopyCompressor final : dtTileCacheCompressor {
    int maxCompressedSize(const int bufferSize) override { return bufferSize; }
    dtStatus compress(const unsigned char* buffer, const int bufferSize, unsigned char* compressed,
                      const int maxCompressedSize, int* compressedSize) override {
        if (bufferSize > maxCompressedSize)
            return DT_FAILURE | DT_BUFFER_TOO_SMALL;
        std::memcpy(compressed, buffer, static_cast<std::size_t>(bufferSize));
        *compressedSize = bufferSize;
        return DT_SUCCESS;
    }
    dtStatus decompress(const unsigned char* compressed, const int compressedSize,
                        unsigned char* buffer, const int maxBufferSize, int* bufferSize) override {
        if (compressedSize > maxBufferSize)
            return DT_FAILURE | DT_BUFFER_TOO_SMALL;
        std::memcpy(buffer, compressed, static_cast<std::size_t>(compressedSize));
        *bufferSize = compressedSize;
        return DT_SUCCESS;
    }
};

// Recast marks walkable cells with area ids 1..32 (0 means "not walkable"); Detour polys carry
// the scene's area index 0..31. Detour leaves poly flags at zero, which its default query
// filter rejects, so every poly gets the flag bit of its area. Flags have 16 bits: areas
// above 15 share the top bit, and area masks are checked against the area itself.
struct AreaMeshProcess final : dtTileCacheMeshProcess {
    void process(dtNavMeshCreateParams* params, unsigned char* polyAreas,
                 unsigned short* polyFlags) override {
        for (int i = 0; i < params->polyCount; ++i) {
            const int area = polyAreas[i] >= 1 && polyAreas[i] <= 32 ? polyAreas[i] - 1 : 0;
            polyAreas[i] = static_cast<unsigned char>(area);
            polyFlags[i] = static_cast<unsigned short>(1u << std::min(area, 15));
        }
    }
};

struct Geometry {
    std::vector<float> verts;
    std::vector<int> tris;
    std::vector<unsigned char> areas;
    // Per box: first triangle and world bounds, to skip boxes a tile does not touch.
    struct Box {
        int firstTri;
        glm::vec3 min, max;
    };
    std::vector<Box> boxes;
};

bool Finite(const glm::vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Twelve outward-facing triangles per box. Only faces whose normal is within the slope limit
// of up are walkable, which for an upright box is the top face.
void AddBox(Geometry& g, const NavBox& box, int area, float maxSlopeDegrees) {
    const auto corners = box.Corners();
    const int base = static_cast<int>(g.verts.size() / 3);
    for (const glm::vec3& c : corners) {
        g.verts.push_back(c.x);
        g.verts.push_back(c.y);
        g.verts.push_back(c.z);
    }
    // Faces as corner quads: corner i has the sign of half axis k when bit k of i is set.
    static constexpr int Faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                        {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    const float walkableY = std::cos(glm::radians(maxSlopeDegrees));
    const int firstTri = static_cast<int>(g.areas.size());
    for (const auto& f : Faces) {
        glm::vec3 faceCenter(0.0f);
        for (int i : f)
            faceCenter += corners[i];
        faceCenter *= 0.25f;
        glm::vec3 outward = faceCenter - box.center;
        for (int t = 0; t < 2; ++t) {
            int a = f[0], b = f[t + 1], c = f[t + 2];
            glm::vec3 n = glm::cross(corners[b] - corners[a], corners[c] - corners[a]);
            // Mirrored transforms (negative scale) turn the winding; the normal must point out.
            if (glm::dot(n, outward) < 0.0f) {
                std::swap(b, c);
                n = -n;
            }
            const float length = glm::length(n);
            const bool walkable = length > 0.0f && n.y / length >= walkableY;
            g.tris.push_back(base + a);
            g.tris.push_back(base + b);
            g.tris.push_back(base + c);
            g.areas.push_back(walkable ? static_cast<unsigned char>(area + 1) : RC_NULL_AREA);
        }
    }
    g.boxes.push_back({firstTri, box.Min(), box.Max()});
}

struct Layer {
    unsigned char* data = nullptr;
    int size = 0;
};

struct TileResult {
    std::vector<Layer> layers;
    bool ok = true;
};

struct Grid {
    float bmin[3];
    float bmax[3];
    int tilesX = 0, tilesZ = 0;
    int tileSize = 0;
    rcConfig config{};
};

// Voxelizes one tile and splits it into the height layers the tile cache keeps.
TileResult BuildTile(const Geometry& g, const Grid& grid, int tx, int tz,
                     dtTileCacheCompressor& compressor) {
    TileResult result;
    rcContext ctx(false);
    rcConfig cfg = grid.config;
    const float tileWorld = static_cast<float>(grid.tileSize) * cfg.cs;
    const float border = static_cast<float>(cfg.borderSize) * cfg.cs;
    cfg.bmin[0] = grid.bmin[0] + static_cast<float>(tx) * tileWorld - border;
    cfg.bmin[1] = grid.bmin[1];
    cfg.bmin[2] = grid.bmin[2] + static_cast<float>(tz) * tileWorld - border;
    cfg.bmax[0] = grid.bmin[0] + static_cast<float>(tx + 1) * tileWorld + border;
    cfg.bmax[1] = grid.bmax[1];
    cfg.bmax[2] = grid.bmin[2] + static_cast<float>(tz + 1) * tileWorld + border;

    std::unique_ptr<rcHeightfield, decltype(&rcFreeHeightField)> solid(rcAllocHeightfield(),
                                                                       rcFreeHeightField);
    if (!solid || !rcCreateHeightfield(&ctx, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax,
                                       cfg.cs, cfg.ch)) {
        result.ok = false;
        return result;
    }
    bool any = false;
    for (const auto& box : g.boxes) {
        if (box.max.x < cfg.bmin[0] || box.min.x > cfg.bmax[0] || box.max.z < cfg.bmin[2] ||
            box.min.z > cfg.bmax[2])
            continue;
        any = true;
        if (!rcRasterizeTriangles(&ctx, g.verts.data(), static_cast<int>(g.verts.size() / 3),
                                  g.tris.data() + 3 * box.firstTri, g.areas.data() + box.firstTri,
                                  12, *solid, cfg.walkableClimb)) {
            result.ok = false;
            return result;
        }
    }
    if (!any)
        return result;

    rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid);
    rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid);
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid);

    std::unique_ptr<rcCompactHeightfield, decltype(&rcFreeCompactHeightfield)> chf(
        rcAllocCompactHeightfield(), rcFreeCompactHeightfield);
    if (!chf ||
        !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf) ||
        !rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf)) {
        result.ok = false;
        return result;
    }
    solid.reset();

    std::unique_ptr<rcHeightfieldLayerSet, decltype(&rcFreeHeightfieldLayerSet)> layers(
        rcAllocHeightfieldLayerSet(), rcFreeHeightfieldLayerSet);
    if (!layers ||
        !rcBuildHeightfieldLayers(&ctx, *chf, cfg.borderSize, cfg.walkableHeight, *layers)) {
        result.ok = false;
        return result;
    }
    for (int i = 0; i < layers->nlayers; ++i) {
        const rcHeightfieldLayer& layer = layers->layers[i];
        dtTileCacheLayerHeader header{};
        header.magic = DT_TILECACHE_MAGIC;
        header.version = DT_TILECACHE_VERSION;
        header.tx = tx;
        header.ty = tz;
        header.tlayer = i;
        dtVcopy(header.bmin, layer.bmin);
        dtVcopy(header.bmax, layer.bmax);
        header.width = static_cast<unsigned char>(layer.width);
        header.height = static_cast<unsigned char>(layer.height);
        header.minx = static_cast<unsigned char>(layer.minx);
        header.maxx = static_cast<unsigned char>(layer.maxx);
        header.miny = static_cast<unsigned char>(layer.miny);
        header.maxy = static_cast<unsigned char>(layer.maxy);
        header.hmin = static_cast<unsigned short>(layer.hmin);
        header.hmax = static_cast<unsigned short>(layer.hmax);
        Layer out;
        if (dtStatusFailed(dtBuildTileCacheLayer(&compressor, &header, layer.heights, layer.areas,
                                                 layer.cons, &out.data, &out.size))) {
            result.ok = false;
            break;
        }
        result.layers.push_back(out);
    }
    return result;
}

int CeilLog2(unsigned int v) {
    int bits = 0;
    while ((1u << bits) < v)
        ++bits;
    return bits;
}

}  // namespace

NavMeshData::~NavMeshData() {
    // The tile cache refers to the allocator, compressor and mesh process, so it goes first.
    dtFreeTileCache(_tileCache);
    dtFreeNavMesh(_mesh);
}

std::unique_ptr<NavMeshData> NavMeshData::Build(const std::vector<Source>& sources,
                                                const NavBuildSettings& settings, WorkerPool& pool,
                                                std::string& error) {
    const NavBuildSettings& s = settings;
    if (!(s.cellSize > 0.0f) || !(s.cellHeight > 0.0f) || !(s.agentRadius >= 0.0f) ||
        !(s.agentHeight > 0.0f) || !(s.agentMaxClimb >= 0.0f) || !(s.agentMaxSlope >= 0.0f) ||
        !(s.agentMaxSlope < 90.0f) || s.tileSize < 8 || s.maxObstacles < 1) {
        error = "the navigation build settings are out of range";
        return nullptr;
    }

    Geometry geometry;
    int skipped = 0;
    for (const Source& source : sources) {
        const auto& a = source.box.halfAxes;
        if (!Finite(source.box.center) || !Finite(a[0]) || !Finite(a[1]) || !Finite(a[2]) ||
            source.area < 0 || source.area > 31) {
            ++skipped;
            continue;
        }
        AddBox(geometry, source.box, source.area, s.agentMaxSlope);
    }
    if (skipped > 0) {
        platform::Log::Warning("Navigation: " + std::to_string(skipped) +
                               " walkable source(s) with a non-finite box or an area outside "
                               "0..31 were left out of the mesh.");
    }
    if (geometry.boxes.empty()) {
        error = "the scene has no walkable geometry to build a navigation mesh from";
        return nullptr;
    }

    Grid grid;
    glm::vec3 lo = geometry.boxes[0].min, hi = geometry.boxes[0].max;
    for (const auto& box : geometry.boxes) {
        lo = glm::min(lo, box.min);
        hi = glm::max(hi, box.max);
    }
    // Headroom above the highest top face, so it is sampled with open space over it.
    hi.y += s.agentHeight;
    for (int k = 0; k < 3; ++k) {
        grid.bmin[k] = lo[k];
        grid.bmax[k] = hi[k];
    }
    // Heights are rounded up to whole cells from the grid's floor; lifting the floor a hair
    // keeps a surface that lies a whole number of cells above it where it is, not a cell
    // higher.
    grid.bmin[1] += 1e-3f * s.cellHeight;
    const double cellsX = std::ceil((hi.x - lo.x) / s.cellSize);
    const double cellsZ = std::ceil((hi.z - lo.z) / s.cellSize);
    if (cellsX * cellsZ > MaxCells || (hi.y - lo.y) / s.cellHeight > RC_SPAN_MAX_HEIGHT) {
        error = "the walkable geometry is too large for the navigation cell size";
        return nullptr;
    }

    rcConfig& cfg = grid.config;
    cfg.cs = s.cellSize;
    cfg.ch = s.cellHeight;
    cfg.walkableSlopeAngle = s.agentMaxSlope;
    cfg.walkableHeight = static_cast<int>(std::ceil(s.agentHeight / s.cellHeight));
    cfg.walkableClimb = static_cast<int>(std::floor(s.agentMaxClimb / s.cellHeight));
    cfg.walkableRadius = static_cast<int>(std::ceil(s.agentRadius / s.cellSize));
    cfg.maxEdgeLen = static_cast<int>(12.0f / s.cellSize);
    cfg.maxSimplificationError = 1.3f;
    cfg.maxVertsPerPoly = DT_VERTS_PER_POLYGON;
    cfg.borderSize = cfg.walkableRadius + 3;

    auto data = std::unique_ptr<NavMeshData>(new NavMeshData());
    data->_settings = s;
    data->_alloc = std::make_unique<dtTileCacheAlloc>();
    data->_compressor = std::make_unique<CopyCompressor>();
    data->_meshProcess = std::make_unique<AreaMeshProcess>();

    // Larger tiles when a big level would need more tile bits than a poly reference leaves.
    std::vector<TileResult> tiles;
    int tileSize = std::min(s.tileSize, MaxTileSizeCells);
    std::size_t layerCount = 0;
    for (;;) {
        grid.tileSize = tileSize;
        grid.tilesX = static_cast<int>((cellsX + tileSize - 1) / tileSize);
        grid.tilesZ = static_cast<int>((cellsZ + tileSize - 1) / tileSize);
        grid.tilesX = std::max(grid.tilesX, 1);
        grid.tilesZ = std::max(grid.tilesZ, 1);
        cfg.tileSize = tileSize;
        cfg.width = tileSize + 2 * cfg.borderSize;
        cfg.height = tileSize + 2 * cfg.borderSize;

        const int count = grid.tilesX * grid.tilesZ;
        tiles.assign(static_cast<std::size_t>(count), TileResult{});
        // Tiles are independent; each item writes only its own result, and they are added in
        // grid order afterwards, so the mesh is the same however the pool shares them out.
        // The copy compressor has no state, so the threads share it.
        CopyCompressor& compressor = static_cast<CopyCompressor&>(*data->_compressor);
        pool.Run(count, 1, [&](int begin, int end, int /*thread*/) {
            for (int i = begin; i < end; ++i) {
                TileResult& tile = tiles[static_cast<std::size_t>(i)];
                // A tile that runs out of memory fails the build with its reason; it must
                // not unwind through the pool.
                try {
                    tile = BuildTile(geometry, grid, i % grid.tilesX, i / grid.tilesX, compressor);
                } catch (...) {
                    tile.ok = false;
                }
            }
        });

        bool ok = true;
        layerCount = 0;
        for (const auto& t : tiles) {
            ok = ok && t.ok;
            layerCount += t.layers.size();
        }
        const int tileBits =
            CeilLog2(static_cast<unsigned int>(std::max<std::size_t>(layerCount, 1)));
        if (ok && RefBits - tileBits >= MinPolyBits)
            break;
        for (auto& t : tiles) {
            for (auto& layer : t.layers)
                dtFree(layer.data);
        }
        if (!ok) {
            error = "voxelizing the walkable geometry failed (out of memory?)";
            return nullptr;
        }
        if (tileSize >= MaxTileSizeCells) {
            error =
                "the walkable geometry needs more navigation tiles than a poly reference can "
                "address";
            return nullptr;
        }
        tileSize = std::min(tileSize * 2, MaxTileSizeCells);
    }
    data->_tileSize = tileSize;

    const int tileBits = CeilLog2(static_cast<unsigned int>(std::max<std::size_t>(layerCount, 1)));
    const int polyBits = RefBits - tileBits;

    dtTileCacheParams tcp{};
    dtVcopy(tcp.orig, grid.bmin);
    tcp.cs = cfg.cs;
    tcp.ch = cfg.ch;
    tcp.width = tileSize;
    tcp.height = tileSize;
    tcp.walkableHeight = s.agentHeight;
    tcp.walkableRadius = s.agentRadius;
    tcp.walkableClimb = s.agentMaxClimb;
    tcp.maxSimplificationError = cfg.maxSimplificationError;
    tcp.maxTiles = 1 << tileBits;
    tcp.maxObstacles = s.maxObstacles;

    dtNavMeshParams nmp{};
    dtVcopy(nmp.orig, grid.bmin);
    nmp.tileWidth = static_cast<float>(tileSize) * cfg.cs;
    nmp.tileHeight = static_cast<float>(tileSize) * cfg.cs;
    nmp.maxTiles = 1 << tileBits;
    nmp.maxPolys = 1 << polyBits;

    data->_tileCache = dtAllocTileCache();
    data->_mesh = dtAllocNavMesh();
    bool ok = data->_tileCache != nullptr && data->_mesh != nullptr &&
              dtStatusSucceed(data->_tileCache->init(
                  &tcp, data->_alloc.get(), data->_compressor.get(), data->_meshProcess.get())) &&
              dtStatusSucceed(data->_mesh->init(&nmp));

    std::vector<dtCompressedTileRef> refs;
    refs.reserve(layerCount);
    for (auto& t : tiles) {
        for (auto& layer : t.layers) {
            dtCompressedTileRef ref = 0;
            if (ok && dtStatusSucceed(data->_tileCache->addTile(
                          layer.data, layer.size, DT_COMPRESSEDTILE_FREE_DATA, &ref))) {
                refs.push_back(ref);
            } else {
                dtFree(layer.data);
                ok = false;
            }
        }
    }
    for (dtCompressedTileRef ref : refs) {
        if (ok && dtStatusFailed(data->_tileCache->buildNavMeshTile(ref, data->_mesh)))
            ok = false;
    }
    if (!ok) {
        error = "building the navigation mesh tiles failed (out of memory?)";
        return nullptr;
    }
    return data;
}

int NavMeshData::TileCount() const {
    int count = 0;
    const dtNavMesh& mesh = *_mesh;
    for (int i = 0; i < mesh.getMaxTiles(); ++i) {
        const dtMeshTile* tile = mesh.getTile(i);
        if (tile != nullptr && tile->header != nullptr)
            ++count;
    }
    return count;
}

int NavMeshData::PolyCount() const {
    int count = 0;
    const dtNavMesh& mesh = *_mesh;
    for (int i = 0; i < mesh.getMaxTiles(); ++i) {
        const dtMeshTile* tile = mesh.getTile(i);
        if (tile != nullptr && tile->header != nullptr)
            count += tile->header->polyCount;
    }
    return count;
}

std::uint32_t NavMeshData::AddObstacle(const NavBox& box) {
    const float r = _settings.agentRadius;
    const float h = _settings.agentHeight;
    const glm::vec3 up = box.halfAxes[1];
    const float upLength = glm::length(up);
    const bool upright = upLength > 0.0f
                             ? std::fabs(up.y) / upLength > 0.9999f
                             : glm::abs(box.halfAxes[0].y) + glm::abs(box.halfAxes[2].y) < 1e-4f;
    dtObstacleRef ref = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        dtStatus status;
        const glm::vec3 lo = box.Min(), hi = box.Max();
        if (upright) {
            // A box turned about the vertical only: carve it as the turned box it is.
            const float halfX = glm::length(box.halfAxes[0]);
            const float halfZ = glm::length(box.halfAxes[2]);
            const glm::vec3 x = halfX > 0.0f ? box.halfAxes[0] / halfX : glm::vec3(1, 0, 0);
            const float yaw = std::atan2(-x.z, x.x);
            const float center[3] = {box.center.x, 0.5f * (lo.y - h + hi.y), box.center.z};
            const float half[3] = {halfX + r, 0.5f * (hi.y - lo.y + h), halfZ + r};
            status = _tileCache->addBoxObstacle(center, half, yaw, &ref);
        } else {
            // A tilted box carves its upright bounds.
            const float bmin[3] = {lo.x - r, lo.y - h, lo.z - r};
            const float bmax[3] = {hi.x + r, hi.y, hi.z + r};
            status = _tileCache->addBoxObstacle(bmin, bmax, &ref);
        }
        if (dtStatusSucceed(status)) {
            _pending = true;
            return ref;
        }
        // The request queue between updates is short; drain it and try once more.
        if (attempt == 0 && dtStatusDetail(status, DT_BUFFER_TOO_SMALL)) {
            Flush();
            continue;
        }
        break;
    }
    return 0;
}

void NavMeshData::RemoveObstacle(std::uint32_t ref) {
    if (ref == 0)
        return;
    dtStatus status = _tileCache->removeObstacle(ref);
    if (dtStatusFailed(status) && dtStatusDetail(status, DT_BUFFER_TOO_SMALL)) {
        Flush();
        status = _tileCache->removeObstacle(ref);
    }
    if (dtStatusSucceed(status))
        _pending = true;
}

bool NavMeshData::Flush() {
    if (!_pending)
        return false;
    _pending = false;
    // One call rebuilds one tile; looping until the cache is up to date makes a switched
    // obstacle take effect at once. The bound only guards against a cache that never
    // reports up to date.
    const int limit = 4 * (_tileCache->getTileCount() + _tileCache->getObstacleCount()) + 64;
    for (int i = 0; i < limit; ++i) {
        bool upToDate = false;
        const dtStatus status = _tileCache->update(0.0f, _mesh, &upToDate);
        if (dtStatusFailed(status)) {
            platform::Log::Error("Navigation: rebuilding tiles for obstacles failed.");
            break;
        }
        if (upToDate)
            break;
    }
    return true;
}

}  // namespace engine
