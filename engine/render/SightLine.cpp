#include "engine/render/SightLine.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// Whether the segment from a to b, short of b itself, passes through the box.
bool Crosses(const glm::vec3& a, const glm::vec3& b, const glm::vec3& min, const glm::vec3& max) {
    // A box the figure itself touches only at its end (the ground it stands on) does not
    // hide it.
    float enter = 0.0f;
    float leave = 0.999f;
    const glm::vec3 d = b - a;
    for (int axis = 0; axis < 3; ++axis) {
        if (std::fabs(d[axis]) < 1e-9f) {
            if (a[axis] < min[axis] || a[axis] > max[axis])
                return false;
            continue;
        }
        float t0 = (min[axis] - a[axis]) / d[axis];
        float t1 = (max[axis] - a[axis]) / d[axis];
        if (t0 > t1)
            std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
        if (enter > leave)
            return false;
    }
    return true;
}

}  // namespace

SightLine::SightLine(const glm::mat4& viewProjection, const glm::mat4& figure) {
    const glm::mat4 unproject = glm::inverse(viewProjection);
    const float heights[Lines] = {1.1f, 1.8f};
    for (int i = 0; i < Lines; ++i) {
        const glm::vec3 point(figure * glm::vec4(0.0f, heights[i], 0.0f, 1.0f));
        const glm::vec4 clip = viewProjection * glm::vec4(point, 1.0f);
        if (!(clip.w > 0.0f))
            return;
        // The same spot of the screen on the near plane: the line runs from the camera's
        // eye through it to the point.
        const glm::vec4 near = unproject * glm::vec4(clip.x / clip.w, clip.y / clip.w, -1.0f, 1.0f);
        if (!(std::fabs(near.w) > 1e-12f))
            return;
        _from[static_cast<std::size_t>(i)] = glm::vec3(near) / near.w;
        _to[static_cast<std::size_t>(i)] = point;
    }
    _valid = true;
}

bool SightLine::Blocks(const glm::mat4& model, const glm::vec3& min, const glm::vec3& max) const {
    if (!_valid)
        return false;
    const float determinant = glm::determinant(model);
    // A mesh shrunk away to nothing hides nothing.
    if (!(std::fabs(determinant) > 1e-9f) || !std::isfinite(determinant))
        return false;
    const glm::mat4 local = glm::inverse(model);
    for (int i = 0; i < Lines; ++i) {
        const glm::vec3 a(local * glm::vec4(_from[static_cast<std::size_t>(i)], 1.0f));
        const glm::vec3 b(local * glm::vec4(_to[static_cast<std::size_t>(i)], 1.0f));
        if (Crosses(a, b, min, max))
            return true;
    }
    return false;
}

}  // namespace engine
