#pragma once

#include <vector>

#include "engine/core/Ref.h"
#include "engine/core/StageHandler.h"

namespace engine {

class Animator;
class Engine;
class ParticleSystem;

// Advances the animators and particle systems of one engine in the animation stage of
// every frame (after all Update calls, so the parameters set this frame count), by the
// frame's scaled time, in the order the components were created.
class AnimationSystem {
public:
    // The engine's animation system, created and hooked into the frame on first use.
    static AnimationSystem& Of(Engine& engine);
    // Called by Engine::SetSystem: plugs the system into the frame.
    void Install(Engine& engine);

    void Add(Animator& animator);
    void Add(ParticleSystem& particles);

    // One frame's worth of animation; the engine's stage handler calls it.
    void Advance(float deltaTime);

private:
    AnimationSystem() = default;

    std::vector<Ref<Animator>> _animators;
    std::vector<Ref<ParticleSystem>> _particleSystems;
    StageHandler _stage;
};

}  // namespace engine
