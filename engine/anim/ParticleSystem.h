#pragma once

#include <cstddef>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/Component.h"

namespace engine {

class Random;

// A simple particle emitter: while playing it emits particles at a steady rate from a
// sphere around its object, straight outwards at the start speed; each particle flies on
// until its lifetime is over. The simulation runs in the animation stage on the frame's
// scaled time and draws its spread from the engine's random source, so a seeded run is
// reproducible; a renderer draws Particles() with the size and colour settings.
// Particles live in world space: moving the emitter leaves them where they were emitted.
class ParticleSystem : public ComponentBase<ParticleSystem> {
public:
    struct Particle {
        glm::vec3 position{0.0f};
        glm::vec3 velocity{0.0f};
        float age = 0.0f;
        float lifetime = 0.0f;
    };

    // Starts emitting (again); a playing system goes on as it was.
    void Play();
    // Stops emitting; particles in the air live out their lifetime.
    void Stop();
    // Removes every particle; playing or not stays as it was.
    void Clear();
    // Between Play and Stop.
    bool IsPlaying() const { return _playing; }
    // Making new particles right now: playing on an active object with the component on.
    bool IsEmitting() const;
    std::size_t ParticleCount() const { return _particles.size(); }
    const std::vector<Particle>& Particles() const { return _particles; }

    // Plays whenever the object becomes active (its first activation included).
    bool PlayOnAwake() const { return _playOnAwake; }
    void SetPlayOnAwake(bool play) { _playOnAwake = play; }
    float EmissionRate() const { return _emissionRate; }
    void SetEmissionRate(float perSecond);
    float Lifetime() const { return _lifetime; }
    void SetLifetime(float seconds);
    float StartSpeed() const { return _startSpeed; }
    void SetStartSpeed(float speed);
    float StartSize() const { return _startSize; }
    void SetStartSize(float size);
    const glm::vec4& Color() const { return _color; }
    void SetColor(const glm::vec4& color) { _color = color; }
    float ShapeRadius() const { return _shapeRadius; }
    void SetShapeRadius(float radius);
    // Emission pauses while this many particles are alive, which bounds the work and the
    // memory whatever the rate.
    int MaxParticles() const { return _maxParticles; }
    void SetMaxParticles(int count) { _maxParticles = count < 0 ? 0 : count; }

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    friend class AnimationSystem;

    void Simulate(float deltaTime);
    void Emit(Random& random, const glm::vec3& centre);

    bool _playOnAwake = true;
    float _emissionRate = 10.0f;
    float _lifetime = 5.0f;
    float _startSpeed = 5.0f;
    float _startSize = 1.0f;
    glm::vec4 _color{1.0f};
    float _shapeRadius = 1.0f;
    int _maxParticles = 1000;

    bool _playing = false;
    double _emissionDebt = 0.0;  // fractional particles owed by past frames
    std::vector<Particle> _particles;
};

}  // namespace engine
