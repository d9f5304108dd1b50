#include "engine/core/Random.h"

namespace engine {

// The standard distributions are not specified bit for bit across library versions; these
// are built from raw generator output so that a seed means the same run everywhere.
float Random::Range(float min, float max) {
    const double unit = static_cast<double>(_generator() >> 11) * (1.0 / 9007199254740992.0);
    float value = static_cast<float>(min + (static_cast<double>(max) - min) * unit);
    return value < max ? value : min;
}

int Random::Range(int min, int max) {
    if (max <= min)
        return min;
    const std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(max) - min);
    return static_cast<int>(min + static_cast<std::int64_t>(_generator() % span));
}

glm::vec3 Random::InsideUnitSphere() {
    // Rejection sampling from the enclosing cube keeps the distribution uniform.
    while (true) {
        glm::vec3 p(Range(-1.0f, 1.0f), Range(-1.0f, 1.0f), Range(-1.0f, 1.0f));
        if (glm::dot(p, p) <= 1.0f)
            return p;
    }
}

}  // namespace engine
