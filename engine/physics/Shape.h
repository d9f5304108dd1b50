#pragma once

#include <cstdint>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/physics/Bounds.h"

namespace engine {

// A collider's volume in world space: a sphere, a capsule (a segment swept by a sphere) or
// an oriented box. Colliders produce one each physics step from their transform, so the
// overlap tests below never have to think about parents, rotation or scale.
class Shape {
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
    float Radius() const { return _radius; }
    const glm::vec3& SegmentA() const { return _a; }
    const glm::vec3& SegmentB() const { return _b; }
    const glm::vec3& HalfExtents() const { return _halfExtents; }
    // The box's local axes in world space, as the columns of the matrix.
    const glm::mat3& Axes() const { return _axes; }

    Bounds WorldBounds() const;
    // Exact overlap of the two volumes; touching counts as overlapping.
    bool Overlaps(const Shape& other) const;

private:
    Shape() = default;

    Kind _kind = Kind::Sphere;
    // Sphere centre, box centre, or the capsule's segment ends.
    glm::vec3 _a{0.0f};
    glm::vec3 _b{0.0f};
    float _radius = 0.0f;
    glm::mat3 _axes{1.0f};
    glm::vec3 _halfExtents{0.0f};
};

}  // namespace engine
