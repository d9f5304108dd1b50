/*
 * Answers questions about the mesh through the Detour query: the nearest point in a box, the
 * nearest point in a sphere on chosen areas, and the corners of a path between two positions.
 * SamplePosition and CalculatePath call Sync first, which may bake the mesh or apply obstacle
 * changes, while FindNearest works on the query as it stands. Failure comes back as false, an
 * empty optional or a path without corners.
 */
#include "engine/nav/NavigationWorld.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <DetourCommon.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include "engine/core/GameObject.h"
#include "engine/nav/NavigationDetail.h"

namespace engine {

using namespace navdetail;

namespace {

// Collects the nearest point of the polys whose area is in the mask.
class NearestInAreas final : public dtPolyQuery {
public:
    // Only refers to the query and the point, so both must outlive this object.
    NearestInAreas(const dtNavMeshQuery& query, const float* point, std::uint32_t mask)
        : _query(query), _point(point), _mask(mask) {}

    // Detour may hand over the polys in several batches, so the best point is kept in members from
    // one call to the next.
    void process(const dtMeshTile* /*tile*/, dtPoly** polys, dtPolyRef* refs, int count) override {
        for (int i = 0; i < count; ++i) {
            const unsigned area = polys[i]->getArea();
            // The mask has 32 bits, and shifting by 32 or more would be undefined. Area 3, for
            // example, tests bit value 8.
            if (area >= 32 || (_mask & (1u << area)) == 0)
                continue;
            float closest[3];
            if (dtStatusFailed(_query.closestPointOnPoly(refs[i], _point, closest, nullptr)))
                continue;
            const float d = dtVdistSqr(closest, _point);
            if (d < bestDistanceSquared) {
                bestDistanceSquared = d;
                dtVcopy(best, closest);
            }
        }
    }

    // Stays infinite when no poly matched, which a finite squared radius then rejects.
    float bestDistanceSquared = std::numeric_limits<float>::infinity();
    float best[3] = {0.0f, 0.0f, 0.0f};

private:
    const dtNavMeshQuery& _query;
    const float* _point;
    std::uint32_t _mask;
};

}  // namespace

// --- Queries ---------------------------------------------------------------------------

bool NavigationWorld::FindNearest(const glm::vec3& point, const glm::vec3& halfExtents,
                                  std::uint32_t& ref, glm::vec3& nearest) {
    if (_query == nullptr || !Finite(point))
        return false;
    dtPolyRef found = 0;
    float p[3];
    const float extents[3] = {halfExtents.x, halfExtents.y, halfExtents.z};
    const float center[3] = {point.x, point.y, point.z};
    // Detour reports success with no poly when nothing lies in the box.
    if (dtStatusFailed(_query->findNearestPoly(center, extents, _filter.get(), &found, p)) ||
        found == 0)
        return false;
    // The outputs are written only on success, so a caller's values survive a failed search.
    ref = found;
    nearest = ToVec(p);
    return true;
}

std::optional<glm::vec3> NavigationWorld::SamplePosition(const glm::vec3& point, float maxDistance,
                                                         int areaMask) {
    // The negated comparison also turns away NaN. Sync comes last, so bad input does not set off a
    // bake.
    if (!Finite(point) || !(maxDistance >= 0.0f) || !std::isfinite(maxDistance) || !Sync())
        return std::nullopt;
    const float center[3] = {point.x, point.y, point.z};
    // With maxDistance 2, a point offset by 1.5 on both x and z lies in this box, but its squared
    // distance of 4.5 exceeds 4 and is refused below.
    const float extents[3] = {maxDistance, maxDistance, maxDistance};
    NearestInAreas nearest(*_query, center, static_cast<std::uint32_t>(areaMask));
    _query->queryPolygons(center, extents, _filter.get(), &nearest);
    // The poly search covers a box; only points within the sphere count.
    if (!(nearest.bestDistanceSquared <= maxDistance * maxDistance))
        return std::nullopt;
    return ToVec(nearest.best);
}

NavPath NavigationWorld::CalculatePath(const glm::vec3& from, const glm::vec3& to) {
    NavPath result;
    if (!Sync())
        return result;
    std::uint32_t startRef = 0, endRef = 0;
    glm::vec3 start, end;
    // The start is searched for close by: a radius of 0.5 gives a half extent of 1.5 on x and z.
    // The end has its own reach, DestinationReach.
    const float r = _settings.agentRadius;
    if (!FindNearest(from, {2.0f * r + 0.5f, _settings.agentHeight, 2.0f * r + 0.5f}, startRef,
                     start) ||
        !FindNearest(to, {DestinationReach, _settings.agentHeight, DestinationReach}, endRef, end))
        return result;
    dtPolyRef path[MaxPathPolys];
    int count = 0;
    const dtStatus status = _query->findPath(startRef, endRef, &start.x, &end.x, _filter.get(),
                                             path, &count, MaxPathPolys);
    if (dtStatusFailed(status) || count == 0)
        return result;
    // If the path stops before the end's poly, the last corner becomes the point of its final poly
    // that is closest to the wanted end.
    glm::vec3 last = end;
    if (path[count - 1] != endRef)
        _query->closestPointOnPoly(path[count - 1], &end.x, &last.x, nullptr);
    float verts[MaxStraight * 3];
    int n = 0;
    _query->findStraightPath(&start.x, &last.x, path, count, verts, nullptr, nullptr, &n,
                             MaxStraight);
    // Starts at 0, so the first corner is the start point itself, unlike the agents' straight
    // paths, which leave it out.
    for (int i = 0; i < n; ++i)
        result.corners.push_back(ToVec(&verts[3 * i]));
    result.status = dtStatusDetail(status, DT_PARTIAL_RESULT) ? NavPathStatus::Partial
                                                              : NavPathStatus::Complete;
    return result;
}

}  // namespace engine
