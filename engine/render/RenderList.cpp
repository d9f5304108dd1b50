#include "engine/render/RenderList.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/anim/Animator.h"
#include "engine/anim/BlendShapeMesh.h"
#include "engine/anim/MeshRenderer.h"
#include "engine/anim/ParticleSystem.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/nav/NavMeshObstacle.h"
#include "engine/render/ProceduralMeshes.h"
#include "platform/Log.h"

namespace engine {

namespace {

constexpr float Pi = std::numbers::pi_v<float>;
// What is left of a mountain while it is melted down.
constexpr float MeltedHeight = 0.12f;
// Shadows lie just above the ground and darken it by this share.
constexpr float ShadowHeight = 0.04f;
constexpr float ShadowStrength = 0.35f;
// How high above the ground a drawn thing may be and still cast a shadow: a slime at the top
// of its hop or being sucked in is. Higher up, the shadow would lie so far below it on the
// screen (the camera looks down at a slant) that it reads as a shadow of nothing.
constexpr float MaxShadowCasterHeight = 2.0f;
// The fence mesh's length along x.
constexpr float FenceLength = 9.0f;

float Fraction(float normalizedTime) {
    return std::clamp(normalizedTime, 0.0f, 1.0f);
}

float Smooth(float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// The animator that drives an object's look: its own, or its parent's (a slime's look is
// a child of the object that carries the animator).
const Animator* AnimatorOf(const GameObject& object) {
    if (const Animator* own = object.GetComponent<Animator>())
        return own;
    const GameObject* parent = object.Parent();
    return parent != nullptr ? parent->GetComponent<Animator>() : nullptr;
}

// A slime's hop, its being sucked in, growing at the barn and shrinking away.
glm::mat4 SlimeLook(const Animator* animator, const GameObject& object) {
    if (animator == nullptr)
        return glm::mat4(1.0f);
    const std::string& state = animator->CurrentStateName();
    const float t = animator->NormalizedTime();
    if (state == "Growing") {
        const float s = 1.0f + 0.8f * Smooth(t);
        return glm::scale(glm::mat4(1.0f), glm::vec3(s));
    }
    if (state == "Smalling") {
        const float s = std::max(0.0f, 1.0f - Smooth(t));
        return glm::scale(glm::mat4(1.0f), glm::vec3(s));
    }
    if (state == "Catch") {
        // Pulled up and in, spinning, as the vacuum takes it.
        const float phase = t - std::floor(t);
        const float s = 1.0f - 0.55f * phase;
        return glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.8f * phase, 0.0f)) *
               glm::rotate(glm::mat4(1.0f), 6.0f * phase, glm::vec3(0.0f, 1.0f, 0.0f)) *
               glm::scale(glm::mat4(1.0f), glm::vec3(s));
    }
    // Jumping (and any other state): a hop per cycle, squashed when it lands. Slimes
    // start their cycles at different moments, so a crowd does not hop in step.
    const auto seed = static_cast<unsigned>(std::hash<const void*>{}(&object) >> 4);
    const float offset = static_cast<float>(seed % 97u) / 97.0f;
    const float phase = std::fmod(t + offset, 1.0f);
    const float hop = std::sin(phase * Pi);
    const float squash = 1.0f - 0.25f * std::max(0.0f, 1.0f - hop * 4.0f);
    return glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.6f * hop, 0.0f)) *
           glm::scale(glm::mat4(1.0f),
                      glm::vec3(1.0f / std::sqrt(squash), squash, 1.0f / std::sqrt(squash)));
}

// Blend shapes, where a mesh has them: the strongest weight flattens it the way a melt
// does.
float BlendShapeHeight(const GameObject& object) {
    const BlendShapeMesh* shapes = object.GetComponent<BlendShapeMesh>();
    if (shapes == nullptr || shapes->BlendShapeCount() == 0)
        return 1.0f;
    float strongest = 0.0f;
    for (int i = 0; i < shapes->BlendShapeCount(); ++i)
        strongest = std::max(strongest, shapes->GetBlendShapeWeight(i));
    return 1.0f - (1.0f - MeltedHeight) * strongest / BlendShapeMesh::MaxWeight;
}

glm::mat4 MountainLook(const GameObject& object, const Animator* animator, float time) {
    float height = BlendShapeHeight(object);
    float wobble = 0.0f;
    if (animator != nullptr) {
        const std::string& state = animator->CurrentStateName();
        height = std::min(height, RenderList::MountainHeight(state, animator->NormalizedTime()));
        if (state == "Burning")
            wobble = 0.04f * std::sin(time * 25.0f);
    }
    // A melting mountain spreads as it sinks.
    const float spread = 1.0f + 0.25f * (1.0f - height) + wobble;
    return glm::scale(glm::mat4(1.0f), glm::vec3(spread, height, spread));
}

glm::mat4 FarmerLook(const Animator* animator, float time) {
    if (animator == nullptr)
        return glm::mat4(1.0f);
    const std::string& state = animator->CurrentStateName();
    if (state == "Running") {
        const float bob = std::fabs(std::sin(animator->NormalizedTime() * 2.0f * Pi));
        return glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.15f * bob, 0.0f));
    }
    if (state == "FlameThrower") {
        // The recoil of the flame thrower.
        const float shake = 0.03f * std::sin(time * 40.0f);
        return glm::translate(glm::mat4(1.0f), glm::vec3(shake, 0.0f, -shake));
    }
    return glm::mat4(1.0f);
}

glm::mat4 PlotLook(const Animator* animator) {
    if (animator == nullptr || animator->CurrentStateName() != "Rising")
        return glm::mat4(1.0f);
    const float rise = Smooth(animator->NormalizedTime());
    return glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, -0.8f * (1.0f - rise), 0.0f));
}

// The fence mesh runs along x; each fence of the scene is as long as its obstacle.
glm::mat4 FenceLook(const GameObject& object) {
    const NavMeshObstacle* obstacle = object.GetComponent<NavMeshObstacle>();
    if (obstacle == nullptr)
        return glm::mat4(1.0f);
    const glm::vec3 size = obstacle->Size();
    if (size.z > size.x) {
        return glm::rotate(glm::mat4(1.0f), Pi * 0.5f, glm::vec3(0.0f, 1.0f, 0.0f)) *
               glm::scale(glm::mat4(1.0f), glm::vec3(size.z / FenceLength, 1.0f, 1.0f));
    }
    return glm::scale(glm::mat4(1.0f), glm::vec3(std::max(size.x, 0.1f) / FenceLength, 1.0f, 1.0f));
}

// The shadow of a drawn instance whose mesh stands on its origin, on the ground below that
// origin; none when the instance is shrunk away or too high above the ground.
void AddShadow(RenderList::Batch& shadows, const glm::mat4& model, float radius) {
    const glm::vec3 base(model[3]);
    if (!(base.y <= MaxShadowCasterHeight))
        return;
    // A shrinking slime's shadow shrinks with it.
    const float size = std::min(glm::length(glm::vec3(model[0])), 2.0f);
    const float scaled = radius * size;
    if (!(scaled > 0.01f))
        return;
    shadows.instances.push_back(
        {glm::translate(glm::mat4(1.0f), glm::vec3(base.x, ShadowHeight, base.z)) *
             glm::scale(glm::mat4(1.0f), glm::vec3(scaled, 1.0f, scaled)),
         glm::vec4(0.0f, 0.0f, 0.0f, ShadowStrength)});
}

}  // namespace

float RenderList::MountainHeight(const std::string& state, float normalizedTime) {
    const float t = Fraction(normalizedTime);
    if (state == "Melting")
        return 1.0f - (1.0f - MeltedHeight) * Smooth(t);
    if (state == "Melted")
        return MeltedHeight;
    if (state == "GrowingBack")
        return MeltedHeight + (1.0f - MeltedHeight) * Smooth(t);
    if (state == "Settling") {
        // A last wobble as it settles back into shape.
        return 1.0f + 0.08f * std::sin(t * 3.0f * Pi) * (1.0f - t);
    }
    return 1.0f;
}

RenderList::Batch& RenderList::BatchFor(const std::string& mesh) {
    for (Batch& batch : _batches) {
        if (batch.mesh == mesh)
            return batch;
    }
    _batches.push_back({mesh, {}});
    return _batches.back();
}

std::size_t RenderList::InstanceCount() const {
    std::size_t count = 0;
    for (const Batch& batch : _batches)
        count += batch.instances.size();
    return count;
}

void RenderList::Gather(const Engine& engine) {
    _batches.clear();
    const float time = static_cast<float>(engine.GetTime().GameTime());
    Batch shadows{std::string(ProceduralMeshes::ShadowName), {}};

    for (const MeshRenderer* renderer : engine.FindAllActive<MeshRenderer>()) {
        if (!renderer->Enabled())
            continue;
        const GameObject& object = renderer->GetGameObject();
        std::string mesh = renderer->MeshName();
        if (!ProceduralMeshes::Has(mesh)) {
            if (_unknown.insert(mesh).second) {
                platform::Log::Warning("render: no mesh is called \"" + mesh +
                                       "\"; it is drawn as a cube");
            }
            mesh = std::string(ProceduralMeshes::FallbackName);
        }
        const Transform& transform = object.GetTransform();
        glm::mat4 model = transform.LocalToWorld();
        const Animator* animator = AnimatorOf(object);
        if (mesh == "slime")
            model = model * SlimeLook(animator, object);
        else if (mesh == "mountain")
            model = model * MountainLook(object, animator, time);
        else if (mesh == "farmer")
            model = model * FarmerLook(animator, time);
        else if (mesh == "plot" || mesh == "plot_for_sale")
            model = model * PlotLook(animator);
        else if (mesh == "fence")
            model = model * FenceLook(object);
        else if (mesh == "arrow")
            model = model * glm::rotate(glm::mat4(1.0f), time * 1.5f, glm::vec3(0.0f, 1.0f, 0.0f));
        BatchFor(mesh).instances.push_back({model, renderer->Color()});
        // What stands on the farm casts a soft round shadow on the ground right below it,
        // which tells where a hopping slime is. The shadow belongs to the instance as it is
        // drawn, with its look applied: it is made from the same matrix, in the same pass, so
        // nothing that is not drawn casts one and nothing casts one where it is not.
        if (mesh == "slime" || mesh == "farmer")
            AddShadow(shadows, model, mesh == "farmer" ? 0.75f : 0.6f);
    }

    // Every particle of every effect in one batch: each is a small gem that shrinks as it
    // ages, in its effect's colour.
    Batch particles{std::string(ProceduralMeshes::ParticleName), {}};
    for (const ParticleSystem* system : engine.FindAllActive<ParticleSystem>()) {
        if (!system->Enabled())
            continue;
        for (const ParticleSystem::Particle& p : system->Particles()) {
            const float age = p.lifetime > 0.0f ? std::clamp(p.age / p.lifetime, 0.0f, 1.0f) : 1.0f;
            const float size = system->StartSize() * (1.0f - 0.6f * age);
            if (!(size > 0.0f))
                continue;
            glm::mat4 model =
                glm::translate(glm::mat4(1.0f), p.position) *
                glm::rotate(glm::mat4(1.0f), p.age * 4.0f, glm::vec3(0.3f, 1.0f, 0.2f)) *
                glm::scale(glm::mat4(1.0f), glm::vec3(size));
            particles.instances.push_back({model, system->Color()});
        }
    }
    if (!particles.instances.empty())
        _batches.push_back(std::move(particles));
    if (!shadows.instances.empty())
        _batches.push_back(std::move(shadows));
}

}  // namespace engine
