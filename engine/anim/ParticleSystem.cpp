/*
 * Each Simulate step ages and moves the living particles, removes the expired ones and then emits
 * what the rate owes. Fractions of a particle carry over between steps, so the average rate
 * doesn't depend on frame length. Enabling may start emission, and disabling stops it and empties
 * the list.
 */
#include "engine/anim/ParticleSystem.h"

#include <cmath>

#include "engine/anim/AnimationSystem.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Random.h"

namespace engine {

namespace {

// Settings that only make sense from 0 up; NaN and infinities count as 0 so that one bad
// value in a scene file cannot poison every particle.
float NonNegative(float value) {
    return std::isfinite(value) && value > 0.0f ? value : 0.0f;
}

// Points too near the centre are drawn again, since dividing by a tiny length would give an
// unreliable direction or NaN.
glm::vec3 RandomDirection(Random& random) {
    while (true) {
        const glm::vec3 p = random.InsideUnitSphere();
        const float length = glm::length(p);
        if (length > 1e-3f)
            return p / length;
    }
}

}  // namespace

void ParticleSystem::Play() {
    _playing = true;
}

void ParticleSystem::Stop() {
    _playing = false;
    // Dropping the fraction makes the next Play start from zero.
    _emissionDebt = 0.0;
}

void ParticleSystem::Clear() {
    _particles.clear();
}

bool ParticleSystem::IsEmitting() const {
    return _playing && IsActiveAndEnabled();
}

void ParticleSystem::SetEmissionRate(float perSecond) {
    _emissionRate = NonNegative(perSecond);
}

void ParticleSystem::SetLifetime(float seconds) {
    _lifetime = NonNegative(seconds);
}

void ParticleSystem::SetStartSpeed(float speed) {
    // Negative speeds are kept: they send particles inwards through the centre.
    _startSpeed = std::isfinite(speed) ? speed : 0.0f;
}

void ParticleSystem::SetStartSize(float size) {
    _startSize = NonNegative(size);
}

void ParticleSystem::SetShapeRadius(float radius) {
    _shapeRadius = NonNegative(radius);
}

void ParticleSystem::Awake() {
    AnimationSystem::Of(GetEngine()).Add(*this);
}

void ParticleSystem::OnEnable() {
    if (_playOnAwake)
        Play();
}

void ParticleSystem::OnDisable() {
    // A hidden effect shows nothing and, shown again, starts afresh rather than with the
    // particles it had when it was hidden.
    Stop();
    Clear();
}

void ParticleSystem::Simulate(float deltaTime) {
    // Also turns away NaN, which would spoil every age and position.
    if (!(deltaTime > 0.0f))
        return;
    for (auto& p : _particles) {
        p.age += deltaTime;
        p.position += p.velocity * deltaTime;
    }
    // Done before emission so that the places of expired particles are free again in the same
    // step.
    std::erase_if(_particles, [](const Particle& p) { return p.age >= p.lifetime; });

    if (!_playing || _lifetime <= 0.0f)
        return;
    // At 10 per second and steps of 0.25 s the debt reaches 2.5: two are emitted and 0.5 stays.
    // The next step makes it 3.0 and emits three.
    _emissionDebt += static_cast<double>(_emissionRate) * deltaTime;
    const double due = std::floor(_emissionDebt);
    _emissionDebt -= due;
    // Particles that find no room are dropped, not owed, so no burst follows when room appears.
    // Room is negative if the limit was lowered below the living count. Working in double keeps a
    // huge rate from overflowing the int conversion below.
    const double room = static_cast<double>(_maxParticles) - static_cast<double>(_particles.size());
    const double count = due < room ? due : room;
    if (count <= 0.0)
        return;
    Random& random = GetEngine().GetRandom();
    const glm::vec3 centre = GetTransform().Position();
    for (int i = 0; i < static_cast<int>(count); ++i)
        Emit(random, centre);
}

void ParticleSystem::Emit(Random& random, const glm::vec3& centre) {
    Particle p;
    glm::vec3 direction;
    if (_shapeRadius > 0.0f) {
        const glm::vec3 offset = random.InsideUnitSphere();
        const float length = glm::length(offset);
        // The same offset gives place and direction, so a particle flies straight away from the
        // centre.
        direction = length > 1e-3f ? offset / length : RandomDirection(random);
        p.position = centre + offset * _shapeRadius;
    } else {
        direction = RandomDirection(random);
        p.position = centre;
    }
    p.velocity = direction * _startSpeed;
    // Copied per particle, so a later SetLifetime affects new particles only.
    p.lifetime = _lifetime;
    _particles.push_back(p);
}

}  // namespace engine
