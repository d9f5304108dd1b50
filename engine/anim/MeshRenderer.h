#pragma once

#include <string>

#include <glm/glm.hpp>

#include "engine/core/Component.h"

namespace engine {

// Says that its object is drawn, with which mesh and colour. The mesh is a name ("slime",
// "mountain", "plot", "barn") that the renderer maps to its procedural meshes. Game rules
// switch renderers on and off (Component::SetEnabled) and read that switch in every run,
// headless too; only the windowed build draws.
class MeshRenderer : public ComponentBase<MeshRenderer> {
public:
    MeshRenderer() = default;
    explicit MeshRenderer(std::string meshName, const glm::vec4& color = glm::vec4(1.0f))
        : _meshName(std::move(meshName)), _color(color) {}

    const std::string& MeshName() const { return _meshName; }
    void SetMeshName(std::string name) { _meshName = std::move(name); }
    const glm::vec4& Color() const { return _color; }
    void SetColor(const glm::vec4& color) { _color = color; }

private:
    std::string _meshName;
    glm::vec4 _color{1.0f};
};

}  // namespace engine
