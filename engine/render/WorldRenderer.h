#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/render/RenderList.h"

namespace engine {

// Draws the world with OpenGL 3.3 core: flat-coloured low-poly meshes lit by one
// directional light and an ambient term. Every mesh of the library lives in one vertex
// buffer; each batch of the render list is one instanced draw (model matrix and colour per
// instance), so a frame costs one draw per kind of mesh, not one per object.
//
// The world is drawn into an offscreen picture of the render resolution and then scaled
// onto the window's framebuffer, which is how a lower quality setting saves work while
// the HUD, drawn afterwards at the window's own resolution, stays sharp.
class WorldRenderer {
public:
    WorldRenderer() = default;
    ~WorldRenderer();
    WorldRenderer(const WorldRenderer&) = delete;
    WorldRenderer& operator=(const WorldRenderer&) = delete;

    // Needs the window's OpenGL context to be current. False with a reason when the
    // shaders or buffers cannot be made.
    [[nodiscard]] bool Initialize(std::string& error);

    // Draws the list at the render resolution and scales it onto framebuffer 0 at the
    // drawable size; framebuffer 0 stays bound for the HUD.
    void Draw(const RenderList& list, const glm::mat4& viewProjection, const glm::ivec2& renderSize,
              const glm::ivec2& drawableSize);

    // GL draw calls of the last Draw, the scaling pass included.
    int LastDrawCalls() const { return _lastDrawCalls; }

    // The largest render picture the GL allows on a side.
    int MaxRenderSize() const { return _maxRenderSize; }

private:
    struct MeshRange {
        std::string name;
        int first = 0;
        int count = 0;
    };

    // One instanced draw of a batch whose instances start at `first` in the instance buffer.
    void DrawBatch(const RenderList::Batch& batch, std::size_t first);
    bool EnsureTarget(const glm::ivec2& size);
    void ReleaseTarget();
    const MeshRange* RangeOf(const std::string& name) const;

    unsigned _program = 0;
    unsigned _vertexArray = 0;
    unsigned _meshBuffer = 0;
    unsigned _instanceBuffer = 0;
    long _instanceCapacity = 0;
    int _viewProjectionLocation = -1;
    int _lightLocation = -1;
    int _silhouetteLocation = -1;
    std::vector<MeshRange> _ranges;
    std::vector<RenderList::Instance> _staging;

    unsigned _framebuffer = 0;
    unsigned _colorBuffer = 0;
    unsigned _depthBuffer = 0;
    glm::ivec2 _targetSize{0};
    int _maxRenderSize = 4096;
    int _lastDrawCalls = 0;
};

}  // namespace engine
