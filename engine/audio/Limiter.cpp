#include "engine/audio/Limiter.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

constexpr float FullScale = 32767.0f;
constexpr float ReleaseSeconds = 0.1f;

}  // namespace

Limiter::Limiter(int sampleRate)
    : _release(1.0f -
               std::exp(-1.0f / (ReleaseSeconds * static_cast<float>(std::max(1, sampleRate))))) {}

void Limiter::Process(std::int16_t* samples, std::size_t count) {
    const float ceiling = Ceiling * FullScale;
    for (std::size_t i = 0; i + 1 < count; i += 2) {
        const float left = static_cast<float>(samples[i]) * MakeUpGain;
        const float right = static_cast<float>(samples[i + 1]) * MakeUpGain;
        const float peak = std::max(std::fabs(left), std::fabs(right));
        if (peak * _gain > ceiling)
            _gain = ceiling / peak;
        samples[i] = static_cast<std::int16_t>(std::lround(left * _gain));
        samples[i + 1] = static_cast<std::int16_t>(std::lround(right * _gain));
        _gain += (1.0f - _gain) * _release;
    }
}

}  // namespace engine
