#pragma once

#include <cstdint>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/physics/Bounds.h"

namespace engine {

// A collider's volume in world space: a sphere, a capsule (a segment swept by a sphere) or
// an oriented box. Colliders produce one each physics step from their transform, so the
// overlap tests below never have to think about parents, rotation or scale.
class alignas(64) Shape {
public:
    enum class Kind : std::uint8_t { Sphere, Capsule, Box };

    static Shape Sphere(const glm::vec3& center, float radius);
    // The segment runs from a to b; a == b makes the capsule a sphere.
    static Shape Capsule(const glm::vec3& a, const glm::vec3& b, float radius);
    static Shape Box(const glm::vec3& center, const glm::quat& rotation,
                     const glm::vec3& halfExtents);

    Kind GetKind() const { return _kind; }
    // Sphere and box centre, capsule segment midpoint.
    glm::vec3 Center() const;
    // 0 for a box.
    float Radius() const { return _kind == Kind::Box ? 0.0f : _rest[3]; }
    // A sphere's centre twice; a box's centre twice.
    const glm::vec3& SegmentA() const { return _a; }
    glm::vec3 SegmentB() const;
    // Zero for a sphere or capsule.
    glm::vec3 HalfExtents() const;
    // The box's local axes in world space, as the columns of the matrix; the identity for
    // a sphere or capsule.
    glm::mat3 Axes() const;

    Bounds WorldBounds() const;
    // Exact overlap of the two volumes; touching counts as overlapping.
    bool Overlaps(const Shape& other) const;

private:
    Shape() = default;

    // One cache line: a big farm's step reads the volumes of its pairs from all over
    // memory.
    Kind _kind = Kind::Sphere;
    // Sphere centre, box centre, or the capsule's first segment end.
    glm::vec3 _a{0.0f};
    // A sphere or capsule: the segment's other end (x, y, z), then the radius. A box: its
    // axes (three columns of x, y, z), then its half extents.
    float _rest[12] = {};
};
static_assert(sizeof(Shape) == 64);

}  // namespace engine
