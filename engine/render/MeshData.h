#pragma once

#include <vector>

#include <glm/glm.hpp>

namespace engine {

// One vertex of a flat-shaded mesh. The paint decides the vertex's colour together with
// the instance's colour: with paint.a 0 the instance colour is multiplied by paint.rgb (a
// shade of the object's own colour), with paint.a 1 paint.rgb is used as it is (eyes,
// roofs, trims that do not change with the object). Values between blend the two.
struct MeshVertex {
    glm::vec3 position{0.0f};
    glm::vec3 normal{0.0f, 1.0f, 0.0f};
    glm::vec4 paint{1.0f, 1.0f, 1.0f, 0.0f};
};

// A triangle list (three vertices a triangle, no index buffer): every face has its own
// vertices, so its normal is the face's and the low-poly look comes for free.
struct MeshData {
    std::vector<MeshVertex> vertices;
};

}  // namespace engine
