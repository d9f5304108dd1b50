#include "engine/physics/Shape.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace engine {

namespace {

// Squared distance from a point to the segment [a, b].
float PointSegmentDistanceSq(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b) {
    const glm::vec3 ab = b - a;
    const float lengthSq = glm::dot(ab, ab);
    float t = 0.0f;
    if (lengthSq > 0.0f)
        t = std::clamp(glm::dot(p - a, ab) / lengthSq, 0.0f, 1.0f);
    const glm::vec3 d = p - (a + ab * t);
    return glm::dot(d, d);
}

// Squared distance between the segments [p1, q1] and [p2, q2], with the parallel and
// degenerate (point) cases handled, so capsules lying side by side are measured correctly.
float SegmentSegmentDistanceSq(const glm::vec3& p1, const glm::vec3& q1, const glm::vec3& p2,
                               const glm::vec3& q2) {
    constexpr float Epsilon = 1e-12f;
    const glm::vec3 d1 = q1 - p1;
    const glm::vec3 d2 = q2 - p2;
    const glm::vec3 r = p1 - p2;
    const float a = glm::dot(d1, d1);
    const float e = glm::dot(d2, d2);
    const float f = glm::dot(d2, r);
    float s = 0.0f;
    float t = 0.0f;
    if (a <= Epsilon && e <= Epsilon) {
        // Both are points.
    } else if (a <= Epsilon) {
        t = std::clamp(f / e, 0.0f, 1.0f);
    } else {
        const float c = glm::dot(d1, r);
        if (e <= Epsilon) {
            s = std::clamp(-c / a, 0.0f, 1.0f);
        } else {
            const float b = glm::dot(d1, d2);
            const float denom = a * e - b * b;
            // Parallel segments have no unique closest pair; any s works, so take 0.
            if (denom > Epsilon * a * e)
                s = std::clamp((b * f - c * e) / denom, 0.0f, 1.0f);
            t = (b * s + f) / e;
            if (t < 0.0f) {
                t = 0.0f;
                s = std::clamp(-c / a, 0.0f, 1.0f);
            } else if (t > 1.0f) {
                t = 1.0f;
                s = std::clamp((b - c) / a, 0.0f, 1.0f);
            }
        }
    }
    const glm::vec3 d = (p1 + d1 * s) - (p2 + d2 * t);
    return glm::dot(d, d);
}

// Squared distance from a point, given in the box's local frame, to a box centred on the
// origin with the given half extents.
float PointBoxDistanceSq(const glm::vec3& p, const glm::vec3& half) {
    const glm::vec3 d = p - glm::clamp(p, -half, half);
    return glm::dot(d, d);
}

// Squared distance from the segment a + t * d (t in [0, 1]), given in the box's local
// frame, to the box. The distance to a box is convex along a line and, between the
// parameters where the segment crosses one of the six face planes, it is a single
// quadratic; the minimum is therefore at one of those crossings, an end, or the vertex of
// one of the quadratics, and checking them all gives the exact answer.
float SegmentBoxDistanceSq(const glm::vec3& a, const glm::vec3& d, const glm::vec3& half) {
    float breaks[8];
    int count = 0;
    breaks[count++] = 0.0f;
    for (int i = 0; i < 3; ++i) {
        if (d[i] == 0.0f)
            continue;
        for (float plane : {-half[i], half[i]}) {
            const float t = (plane - a[i]) / d[i];
            if (t <= 0.0f || t >= 1.0f)
                continue;
            // At most six crossings: inserting keeps them sorted.
            int k = count++;
            for (; k > 0 && breaks[k - 1] > t; --k)
                breaks[k] = breaks[k - 1];
            breaks[k] = t;
        }
    }

    breaks[count++] = 1.0f;

    float best = PointBoxDistanceSq(a, half);
    for (int k = 1; k < count; ++k) {
        const float t0 = breaks[k - 1];
        const float t1 = breaks[k];
        best = std::min(best, PointBoxDistanceSq(a + d * t1, half));
        if (t1 <= t0)
            continue;
        // Which side of each slab the segment is on inside this interval.
        const float mid = 0.5f * (t0 + t1);
        float quadratic = 0.0f;
        float linear = 0.0f;
        for (int i = 0; i < 3; ++i) {
            const float p = a[i] + d[i] * mid;
            float offset;
            if (p > half[i]) {
                offset = a[i] - half[i];
            } else if (p < -half[i]) {
                offset = a[i] + half[i];
            } else {
                continue;
            }
            quadratic += d[i] * d[i];
            linear += d[i] * offset;
        }
        if (quadratic > 0.0f) {
            const float t = std::clamp(-linear / quadratic, t0, t1);
            best = std::min(best, PointBoxDistanceSq(a + d * t, half));
        }
    }
    return best;
}

// Separating-axis test of two oriented boxes: the three face normals of each and the nine
// cross products of their edges. The small epsilon keeps nearly parallel edges, whose
// cross products are almost zero, from reporting a separation that is only rounding.
bool BoxBoxOverlap(const glm::vec3& centerA, const glm::mat3& axesA, const glm::vec3& halfA,
                   const glm::vec3& centerB, const glm::mat3& axesB, const glm::vec3& halfB) {
    constexpr float Epsilon = 1e-6f;
    float r[3][3];
    float absR[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r[i][j] = glm::dot(axesA[i], axesB[j]);
            absR[i][j] = std::fabs(r[i][j]) + Epsilon;
        }
    }
    const glm::vec3 offset = centerB - centerA;
    const float t[3] = {glm::dot(offset, axesA[0]), glm::dot(offset, axesA[1]),
                        glm::dot(offset, axesA[2])};

    for (int i = 0; i < 3; ++i) {
        const float ra = halfA[i];
        const float rb = halfB[0] * absR[i][0] + halfB[1] * absR[i][1] + halfB[2] * absR[i][2];
        if (std::fabs(t[i]) > ra + rb)
            return false;
    }
    for (int j = 0; j < 3; ++j) {
        const float ra = halfA[0] * absR[0][j] + halfA[1] * absR[1][j] + halfA[2] * absR[2][j];
        const float rb = halfB[j];
        if (std::fabs(t[0] * r[0][j] + t[1] * r[1][j] + t[2] * r[2][j]) > ra + rb)
            return false;
    }
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3;
        const int i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3;
            const int j2 = (j + 2) % 3;
            const float ra = halfA[i1] * absR[i2][j] + halfA[i2] * absR[i1][j];
            const float rb = halfB[j1] * absR[i][j2] + halfB[j2] * absR[i][j1];
            const float distance = t[i2] * r[i1][j] - t[i1] * r[i2][j];
            if (std::fabs(distance) > ra + rb)
                return false;
        }
    }
    return true;
}

glm::vec3 ToBoxFrame(const Shape& box, const glm::vec3& world) {
    // The axes are orthonormal, so the transpose is the inverse rotation.
    return glm::transpose(box.Axes()) * (world - box.Center());
}

bool RoundOverlapsBox(const Shape& round, const Shape& box) {
    const float radiusSq = round.Radius() * round.Radius();
    const glm::vec3 a = ToBoxFrame(box, round.SegmentA());
    if (round.GetKind() == Shape::Kind::Sphere) {
        return PointBoxDistanceSq(a, box.HalfExtents()) <= radiusSq;
    }
    const glm::vec3 b = ToBoxFrame(box, round.SegmentB());
    return SegmentBoxDistanceSq(a, b - a, box.HalfExtents()) <= radiusSq;
}

}  // namespace

Shape Shape::Sphere(const glm::vec3& center, float radius) {
    Shape s = Capsule(center, center, radius);
    s._kind = Kind::Sphere;
    return s;
}

Shape Shape::Capsule(const glm::vec3& a, const glm::vec3& b, float radius) {
    Shape s;
    s._kind = Kind::Capsule;
    s._a = a;
    s._rest[0] = b.x;
    s._rest[1] = b.y;
    s._rest[2] = b.z;
    s._rest[3] = std::fabs(radius);
    return s;
}

Shape Shape::Box(const glm::vec3& center, const glm::quat& rotation, const glm::vec3& halfExtents) {
    Shape s;
    s._kind = Kind::Box;
    s._a = center;
    const glm::mat3 axes = glm::mat3_cast(glm::normalize(rotation));
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 3; ++row)
            s._rest[column * 3 + row] = axes[column][row];
    }
    const glm::vec3 half = glm::abs(halfExtents);
    s._rest[9] = half.x;
    s._rest[10] = half.y;
    s._rest[11] = half.z;
    return s;
}

glm::vec3 Shape::SegmentB() const {
    return _kind == Kind::Box ? _a : glm::vec3(_rest[0], _rest[1], _rest[2]);
}

glm::vec3 Shape::HalfExtents() const {
    return _kind == Kind::Box ? glm::vec3(_rest[9], _rest[10], _rest[11]) : glm::vec3(0.0f);
}

glm::mat3 Shape::Axes() const {
    if (_kind != Kind::Box)
        return glm::mat3(1.0f);
    glm::mat3 axes;
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 3; ++row)
            axes[column][row] = _rest[column * 3 + row];
    }
    return axes;
}

glm::vec3 Shape::Center() const {
    return (_a + SegmentB()) * 0.5f;
}

Bounds Shape::WorldBounds() const {
    if (_kind == Kind::Box) {
        // Each world axis gets the half extents projected through the absolute rotation.
        const glm::mat3 axes = Axes();
        const glm::vec3 half = HalfExtents();
        glm::vec3 extent{0.0f};
        for (int i = 0; i < 3; ++i)
            extent += glm::abs(axes[i]) * half[i];
        return {_a - extent, _a + extent};
    }
    const glm::vec3 b = SegmentB();
    const glm::vec3 r(Radius());
    return {glm::min(_a, b) - r, glm::max(_a, b) + r};
}

bool Shape::Overlaps(const Shape& other) const {
    const Shape* first = this;
    const Shape* second = &other;
    // Order the pair so only one of each mixed case needs code: round shapes before boxes,
    // spheres before capsules.
    if (first->_kind > second->_kind)
        std::swap(first, second);

    if (second->_kind == Kind::Box) {
        if (first->_kind == Kind::Box) {
            return BoxBoxOverlap(first->_a, first->Axes(), first->HalfExtents(), second->_a,
                                 second->Axes(), second->HalfExtents());
        }
        return RoundOverlapsBox(*first, *second);
    }
    const float reach = first->Radius() + second->Radius();
    float distanceSq;
    if (first->_kind == Kind::Sphere && second->_kind == Kind::Sphere) {
        const glm::vec3 d = first->_a - second->_a;
        distanceSq = glm::dot(d, d);
    } else if (first->_kind == Kind::Sphere) {
        distanceSq = PointSegmentDistanceSq(first->_a, second->_a, second->SegmentB());
    } else {
        distanceSq =
            SegmentSegmentDistanceSq(first->_a, first->SegmentB(), second->_a, second->SegmentB());
    }
    return distanceSq <= reach * reach;
}

}  // namespace engine
