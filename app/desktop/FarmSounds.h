#pragma once

#include <vector>

#include "app/desktop/FarmHappening.h"

namespace platform {
class ISoundPlayer;
}

namespace app {

class FarmWatch;

// Turns what happens on the farm into sound: a pop for a catch, a thud for a refused one,
// bubbles at the barn, coins, a chord for a plot, a sweep for an upgrade, a chime for a
// tutorial step, a click for a button; the vacuum and the flame loop while they last, the
// flame quieter and to one side as the farmer stands away from it.
class FarmSounds {
public:
    explicit FarmSounds(platform::ISoundPlayer& player) : _player(player) {}

    // After a frame: the frame's happenings, and whether the game's time runs (a paused
    // game has no vacuum or flame going).
    void Play(const std::vector<FarmHappening>& happened, const FarmWatch& watch, bool gameRunning);
    // Volumes 0..10 as the menu sets them.
    void SetVolumes(int effects, int music);

    // How loud and on which side a sound at `at` is for a farmer at `listener`.
    static float VolumeAt(const glm::vec3& listener, const glm::vec3& at);
    static float SideOf(const glm::vec3& listener, const glm::vec3& at);

private:
    platform::ISoundPlayer& _player;
};

}  // namespace app
