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
// Whatever stands between the camera and the farmer (a roof, the mountain it melts from
// inside) is drawn faded over the farmer, so the player never loses sight of it.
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
    // Instances of the last Draw that stood between the camera and the farmer and were
    // drawn faded.
    int LastFadedInstances() const { return _lastFaded; }

    // The largest render picture the GL allows on a side.
    int MaxRenderSize() const { return _maxRenderSize; }

private:
    struct MeshRange {
        std::string name;
        int first = 0;
        int count = 0;
        // The mesh's box in its own space.
        glm::vec3 min{0.0f};
        glm::vec3 max{0.0f};
    };
    // Where a batch's instances lie in the instance buffer: first those drawn solid, then
    // those that hide the farmer and are drawn faded.
    struct Run {
        const RenderList::Batch* batch = nullptr;
        std::size_t first = 0;
        std::size_t solid = 0;
        std::size_t faded = 0;
    };

    // One instanced draw of `count` instances of a batch's mesh, starting at `first` in the
    // instance buffer.
    void DrawBatch(const RenderList::Batch& batch, std::size_t first, std::size_t count);
    // Fills the instance buffer's staging copy and the runs for the list.
    void Stage(const RenderList& list, const glm::mat4& viewProjection);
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
    int _fadeLocation = -1;
    std::vector<MeshRange> _ranges;
    std::vector<RenderList::Instance> _staging;
    std::vector<Run> _runs;

    unsigned _framebuffer = 0;
    unsigned _colorBuffer = 0;
    unsigned _depthBuffer = 0;
    glm::ivec2 _targetSize{0};
    int _maxRenderSize = 4096;
    int _lastDrawCalls = 0;
    int _lastFaded = 0;
};

}  // namespace engine
