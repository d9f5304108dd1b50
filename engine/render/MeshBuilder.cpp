#include "engine/render/MeshBuilder.h"

#include <cmath>
#include <numbers>

namespace engine {

namespace {
constexpr float Pi = std::numbers::pi_v<float>;
}

void MeshBuilder::Triangle(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c,
                           const glm::vec3& inside) {
    glm::vec3 normal = glm::cross(b - a, c - a);
    // Twice the triangle's area. Writing the test as "not greater" also drops a NaN length.
    const float length = glm::length(normal);
    // A degenerate face (a cone's tip, a zero-sized part) shows nothing and has no normal.
    if (!(length > 1e-8f))
        return;
    normal /= length;
    const glm::vec3 centre = (a + b + c) / 3.0f;
    // The normal points inwards, so b and c swap places along with the flip to keep the winding in
    // step with it. A unit Box's top, p[4], p[5], p[6], gives (0, -1, 0) and is turned to (0, 1,
    // 0) here.
    if (glm::dot(normal, centre - inside) < 0.0f) {
        normal = -normal;
        _mesh.vertices.push_back({a, normal, _paint});
        _mesh.vertices.push_back({c, normal, _paint});
        _mesh.vertices.push_back({b, normal, _paint});
        return;
    }
    _mesh.vertices.push_back({a, normal, _paint});
    _mesh.vertices.push_back({b, normal, _paint});
    _mesh.vertices.push_back({c, normal, _paint});
}

// The corners must run around the edge, since the split is along a-c. Each half gets its own
// normal, so a bent quad shows a crease.
void MeshBuilder::Quad(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c,
                       const glm::vec3& d, const glm::vec3& inside) {
    Triangle(a, b, c, inside);
    Triangle(a, c, d, inside);
}

void MeshBuilder::Box(const glm::vec3& min, const glm::vec3& max) {
    const glm::vec3 centre = (min + max) * 0.5f;
    const glm::vec3 p[8] = {
        {min.x, min.y, min.z}, {max.x, min.y, min.z}, {max.x, min.y, max.z}, {min.x, min.y, max.z},
        {min.x, max.y, min.z}, {max.x, max.y, min.z}, {max.x, max.y, max.z}, {min.x, max.y, max.z},
    };
    Quad(p[0], p[1], p[2], p[3], centre);  // bottom
    Quad(p[4], p[5], p[6], p[7], centre);  // top
    Quad(p[0], p[1], p[5], p[4], centre);  // -z
    Quad(p[3], p[2], p[6], p[7], centre);  // +z
    Quad(p[0], p[3], p[7], p[4], centre);  // -x
    Quad(p[1], p[2], p[6], p[5], centre);  // +x
}

void MeshBuilder::Box(const glm::mat4& transform) {
    auto at = [&](float x, float y, float z) {
        return glm::vec3(transform * glm::vec4(x, y, z, 1.0f));
    };
    // Normals come from the corners after the transform, so uneven scaling or mirroring needs no
    // separate normal matrix.
    const glm::vec3 centre = at(0.0f, 0.0f, 0.0f);
    const glm::vec3 p[8] = {
        at(-0.5f, -0.5f, -0.5f), at(0.5f, -0.5f, -0.5f), at(0.5f, -0.5f, 0.5f),
        at(-0.5f, -0.5f, 0.5f),  at(-0.5f, 0.5f, -0.5f), at(0.5f, 0.5f, -0.5f),
        at(0.5f, 0.5f, 0.5f),    at(-0.5f, 0.5f, 0.5f),
    };
    Quad(p[0], p[1], p[2], p[3], centre);
    Quad(p[4], p[5], p[6], p[7], centre);
    Quad(p[0], p[1], p[5], p[4], centre);
    Quad(p[3], p[2], p[6], p[7], centre);
    Quad(p[0], p[3], p[7], p[4], centre);
    Quad(p[1], p[2], p[6], p[5], centre);
}

void MeshBuilder::Frustum(const glm::vec3& base, float bottomRadius, float topRadius, float height,
                          int sides, float turn) {
    if (sides < 3)
        return;
    const glm::vec3 top = base + glm::vec3(0.0f, height, 0.0f);
    // Half the height stays between the two ends even when the height is negative.
    const glm::vec3 inside = base + glm::vec3(0.0f, height * 0.5f, 0.0f);
    auto corner = [&](const glm::vec3& centre, float radius, int i) {
        // Corner 0 lies on +x when `turn` is 0. Four sides with a turn of Pi / 4 put the corners
        // on the diagonals, which lines the square's edges up with x and z.
        const float angle = turn + 2.0f * Pi * static_cast<float>(i) / static_cast<float>(sides);
        return centre + glm::vec3(std::cos(angle) * radius, 0.0f, std::sin(angle) * radius);
    };
    for (int i = 0; i < sides; ++i) {
        const glm::vec3 b0 = corner(base, bottomRadius, i);
        const glm::vec3 b1 = corner(base, bottomRadius, i + 1);
        const glm::vec3 t0 = corner(top, topRadius, i);
        const glm::vec3 t1 = corner(top, topRadius, i + 1);
        if (topRadius > 0.0f)
            Quad(b0, b1, t1, t0, inside);
        else
            Triangle(b0, b1, top, inside);
        // The caps are fans around the centre, one slice per side; a cone has no top cap.
        Triangle(base, b0, b1, inside);
        if (topRadius > 0.0f)
            Triangle(top, t0, t1, inside);
    }
}

void MeshBuilder::Ball(const glm::vec3& centre, const glm::vec3& radii, int rings, int sectors) {
    if (rings < 2 || sectors < 3)
        return;
    auto point = [&](int ring, int sector) {
        // Ring 0 is the top pole (+y) and ring `rings` the bottom one.
        const float polar = Pi * static_cast<float>(ring) / static_cast<float>(rings);
        const float azimuth = 2.0f * Pi * static_cast<float>(sector) / static_cast<float>(sectors);
        return centre + radii * glm::vec3(std::sin(polar) * std::cos(azimuth), std::cos(polar),
                                          std::sin(polar) * std::sin(azimuth));
    };
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < sectors; ++s) {
            const glm::vec3 a = point(r, s);
            const glm::vec3 b = point(r, s + 1);
            const glm::vec3 c = point(r + 1, s + 1);
            const glm::vec3 d = point(r + 1, s);
            // At a pole two of the four corners coincide, so one triangle fills the cell. With 2
            // rings and 4 sectors every cell is such a triangle, giving an eight-faced octahedron.
            if (r == 0)
                Triangle(a, c, d, centre);
            else if (r == rings - 1)
                Triangle(a, b, c, centre);
            else
                Quad(a, b, c, d, centre);
        }
    }
}

}  // namespace engine
