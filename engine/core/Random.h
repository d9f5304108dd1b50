#pragma once

#include <cstdint>
#include <random>

#include <glm/glm.hpp>

namespace engine {

// The engine's source of randomness. One generator with a seed the run chooses, so a
// headless run with the same seed makes the same choices.
class Random {
public:
    explicit Random(std::uint64_t seed = 1) : _generator(seed) {}

    void Seed(std::uint64_t seed) { _generator.seed(seed); }
    // A float in [min, max).
    float Range(float min, float max);
    // An integer in [min, max), or min when the range is empty.
    int Range(int min, int max);
    // A float in [0, 1).
    float Value() { return Range(0.0f, 1.0f); }
    // A uniformly distributed point inside the sphere of radius 1.
    glm::vec3 InsideUnitSphere();

private:
    std::mt19937_64 _generator;
};

}  // namespace engine
