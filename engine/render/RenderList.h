#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace engine {

class Engine;
class GameObject;

// What the world renderer draws in one frame, read from the scene: every shown mesh
// renderer grouped by mesh name (one instanced draw per group) and every live particle
// of every effect in one more group. The looks that the game keeps only as animation
// states (a slime's hop, a mountain melting down and growing back, a plot rising when it
// is bought) become each instance's transform here, so the game's rules stay unaware of
// drawing and a headless run computes none of this.
class RenderList {
public:
    struct Instance {
        glm::mat4 model{1.0f};
        glm::vec4 color{1.0f};
    };
    struct Batch {
        std::string mesh;
        std::vector<Instance> instances;
    };

    // Rebuilds the list from the scene's current state.
    void Gather(const Engine& engine);

    // One batch per mesh name in use, in the order the names first appear, then the
    // particles (when any are alive), then the shadows (when anything casts one).
    const std::vector<Batch>& Batches() const { return _batches; }
    std::size_t InstanceCount() const;
    // Mesh names the scene uses that have no mesh of their own (drawn as the fallback
    // cube); each is reported once per list.
    const std::set<std::string>& UnknownMeshes() const { return _unknown; }

    // How a mountain looks at a moment of its melting cycle, from its animation state and
    // the time in it: the share of its height that stands (1 whole, small when melted).
    static float MountainHeight(const std::string& state, float normalizedTime);

private:
    Batch& BatchFor(const std::string& mesh);

    std::vector<Batch> _batches;
    std::set<std::string> _unknown;
};

}  // namespace engine
