#pragma once

#include <glm/glm.hpp>

#include "engine/render/MeshData.h"

namespace engine {

// Builds low-poly meshes out of simple solids. Every face gets the normal that points away
// from the solid it belongs to, whatever order its corners are given in, so the shapes
// below can be written down without minding the winding.
class MeshBuilder {
public:
    // The paint of the faces added next (see MeshVertex): a shade of the object's colour...
    void Shade(float factor) { _paint = glm::vec4(factor, factor, factor, 0.0f); }
    // ...or a fixed colour of its own.
    void Paint(const glm::vec3& color) { _paint = glm::vec4(color, 1.0f); }

    // A triangle whose normal points away from `inside`.
    void Triangle(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c,
                  const glm::vec3& inside);
    void Quad(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, const glm::vec3& d,
              const glm::vec3& inside);
    // An axis-aligned box between two corners.
    void Box(const glm::vec3& min, const glm::vec3& max);
    // The cube from -0.5 to 0.5 on every axis, moved, turned and sized by the transform.
    void Box(const glm::mat4& transform);
    // A prism standing on the base point: `sides` corners on a circle, `turn` radians of
    // rotation about the vertical axis. A top radius of 0 makes a cone (or a pyramid); a
    // negative height hangs it downwards.
    void Frustum(const glm::vec3& base, float bottomRadius, float topRadius, float height,
                 int sides, float turn = 0.0f);
    // A faceted ball: `rings` bands from pole to pole and `sectors` around, scaled per axis.
    void Ball(const glm::vec3& centre, const glm::vec3& radii, int rings, int sectors);

    MeshData Take() { return std::move(_mesh); }

private:
    MeshData _mesh;
    glm::vec4 _paint{1.0f, 1.0f, 1.0f, 0.0f};
};

}  // namespace engine
