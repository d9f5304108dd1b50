#pragma once

#include <string_view>

namespace platform {

// The game's sound output: short effects played once, effects that loop while something
// lasts (the vacuum, the flame) and a background tune. Volumes are 0..1, the side from
// -1 (left) to 1 (right). Sounds are named by their file's stem ("pop" for pop.wav). An
// output that has no device or no such sound plays nothing.
class ISoundPlayer {
public:
    virtual ~ISoundPlayer() = default;

    virtual void Play(std::string_view sound, float volume, float side) = 0;
    // Starts the loop, or changes its volume and side while it plays; a volume of 0 or
    // `playing` false stops it.
    virtual void SetLoop(std::string_view sound, bool playing, float volume, float side) = 0;
    // Scales every effect (and every loop) from now on.
    virtual void SetEffectsVolume(float volume) = 0;
    virtual void SetMusicVolume(float volume) = 0;
};

}  // namespace platform
