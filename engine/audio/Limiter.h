#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

// Keeps the mix under full scale. The mixer sums its channels with headroom (each at
// 1 / MakeUpGain of its level), so several effects landing together do not clip in the
// sum; the limiter then brings the sum back to the sounds' own level, and where a frame
// would pass the ceiling it lowers its gain at once, just enough, and lets the gain
// recover over a tenth of a second. A sound on its own plays as loud as without it.
class Limiter {
public:
    static constexpr float MakeUpGain = 4.0f;
    // The highest a sample may reach, as a share of full scale.
    static constexpr float Ceiling = 0.95f;

    explicit Limiter(int sampleRate);

    // Interleaved 16-bit stereo, in place.
    void Process(std::int16_t* samples, std::size_t count);

    float Gain() const { return _gain; }

private:
    float _gain = 1.0f;
    float _release = 0.0f;
};

}  // namespace engine
