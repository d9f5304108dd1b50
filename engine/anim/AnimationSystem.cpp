#include "engine/anim/AnimationSystem.h"

#include <memory>

#include "engine/anim/Animator.h"
#include "engine/anim/ParticleSystem.h"
#include "engine/core/Engine.h"

namespace engine {

namespace {

// Skips what is switched off or about to go, and drops what has gone.
template <class T, class F>
void ForEachRunning(std::vector<Ref<T>>& list, F&& step) {
    std::erase_if(list, [](const Ref<T>& ref) { return !ref; });
    // Stepping may create components that join the list; they wait for the next frame.
    const std::size_t count = list.size();
    for (std::size_t i = 0; i < count; ++i) {
        T* item = list[i].Get();
        if (item == nullptr || !item->IsActiveAndEnabled() ||
            item->GetGameObject().IsMarkedForDestroy())
            continue;
        step(*item);
    }
}

}  // namespace

AnimationSystem& AnimationSystem::Of(Engine& engine) {
    if (AnimationSystem* existing = engine.GetSystem<AnimationSystem>())
        return *existing;
    return engine.SetSystem(std::shared_ptr<AnimationSystem>(new AnimationSystem()));
}

void AnimationSystem::Install(Engine& engine) {
    Engine* owner = &engine;
    _stage = StageHandler(engine, FrameStage::Animation,
                          [this, owner] { Advance(owner->GetTime().DeltaTime()); });
}

void AnimationSystem::Add(Animator& animator) {
    _animators.emplace_back(&animator);
}

void AnimationSystem::Add(ParticleSystem& particles) {
    _particleSystems.emplace_back(&particles);
}

void AnimationSystem::Advance(float deltaTime) {
    ForEachRunning(_animators, [deltaTime](Animator& a) { a.Advance(deltaTime); });
    ForEachRunning(_particleSystems, [deltaTime](ParticleSystem& p) { p.Simulate(deltaTime); });
}

}  // namespace engine
