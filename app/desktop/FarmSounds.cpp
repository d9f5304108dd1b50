#include "app/desktop/FarmSounds.h"

#include <algorithm>
#include <cmath>

#include "app/desktop/FarmWatch.h"
#include "platform/ISoundPlayer.h"

namespace app {

namespace {

// Within this distance a sound is at full volume; it halves at twice the distance.
constexpr float NearDistance = 12.0f;
// At this sideways distance a sound is heard from one side only.
constexpr float SideDistance = 30.0f;

const char* SoundOf(FarmHappening::Kind kind) {
    using Kind = FarmHappening::Kind;
    switch (kind) {
        case Kind::Caught:
            return "pop";
        case Kind::Refused:
            return "thud";
        case Kind::Released:
            return "release";
        case Kind::CoinsPaid:
            return "coins";
        case Kind::PlotBought:
        case Kind::LandGivenAway:
        case Kind::LandGivenAtStart:
            return "plot";
        case Kind::UpgradeBought:
            return "upgrade";
        case Kind::TutorialStepDone:
        case Kind::LandUnlocked:
            return "tutorial";
        case Kind::ButtonPressed:
            return "button";
    }
    return nullptr;
}

}  // namespace

// A sound 48 away plays at 12 / 48 = 0.25, and distance alone never brings it to zero. The near
// case also keeps a distance of zero out of the division.
float FarmSounds::VolumeAt(const glm::vec3& listener, const glm::vec3& at) {
    const float distance = glm::length(at - listener);
    if (!std::isfinite(distance))
        return 0.0f;
    return distance <= NearDistance ? 1.0f : NearDistance / distance;
}

// Only x counts: 15 to the right gives 0.5, 45 to the left is clamped to -1. A value that is not
// finite is heard in the middle.
float FarmSounds::SideOf(const glm::vec3& listener, const glm::vec3& at) {
    // The camera never turns, so the world's +x is the screen's right.
    const float side = (at.x - listener.x) / SideDistance;
    return std::isfinite(side) ? std::clamp(side, -1.0f, 1.0f) : 0.0f;
}

void FarmSounds::SetVolumes(int effects, int music) {
    _player.SetEffectsVolume(static_cast<float>(effects) / 10.0f);
    _player.SetMusicVolume(static_cast<float>(music) / 10.0f);
}

void FarmSounds::Play(const std::vector<FarmHappening>& happened, const FarmWatch& watch,
                      bool gameRunning) {
    // Without a farmer this stays at the origin.
    glm::vec3 farmer(0.0f);
    watch.FarmerPosition(farmer);
    for (const FarmHappening& happening : happened) {
        if (const char* sound = SoundOf(happening.kind))
            _player.Play(sound, VolumeAt(farmer, happening.position),
                         SideOf(farmer, happening.position));
    }
    // Set on every call, because passing false is what ends the loop.
    _player.SetLoop("vacuum", gameRunning && watch.VacuumRunning(), 0.6f, 0.0f);
    glm::vec3 flame(0.0f);
    const bool burning = gameRunning && watch.NearestBurningMountain(flame);
    _player.SetLoop("flame", burning, burning ? 0.8f * VolumeAt(farmer, flame) : 0.0f,
                    SideOf(farmer, flame));
}

}  // namespace app
