#pragma once

#include <array>
#include <functional>
#include <vector>

#include "app/desktop/FarmHappening.h"
#include "engine/core/Event.h"
#include "engine/core/Ref.h"

namespace engine {
class Button;
class Collider;
class Engine;
}  // namespace engine
namespace platform {
class IPreferences;
}

class GroundData;
class MountainController;

namespace app {

// Watches the farm from outside and tells what happened in the last frame: catches and
// refusals, releases, harvests, purchases, upgrades, lands opened or given away, tutorial
// steps and button presses. It reads the farm's components and changes nothing, so no
// rule of the farm depends on it.
class FarmWatch {
public:
    FarmWatch(engine::Engine& engine, const platform::IPreferences& preferences);
    ~FarmWatch();
    FarmWatch(const FarmWatch&) = delete;
    FarmWatch& operator=(const FarmWatch&) = delete;

    // Starts over on the scene now loaded, before its first frame. What the farm shows
    // after that frame is where the run starts, but for the plots given away in it, which
    // the save does not hold as bought yet.
    void SceneLoaded();
    // What happened since the last call (after a frame).
    std::vector<FarmHappening> Collect();

    // Whether the vacuum is running, and the burning mountain nearest to the farmer (false
    // when none burns), for the sounds that last.
    bool VacuumRunning() const;
    bool NearestBurningMountain(glm::vec3& position) const;
    const std::vector<engine::Ref<MountainController>>& Mountains() const { return _mountains; }
    bool FarmerPosition(glm::vec3& position) const;

private:
    struct Snapshot {
        bool valid = false;
        std::array<int, 4> carried{};
        int coins = 0;
        std::array<int, 3> levels{};
        int plotsBought = 0;
        std::array<bool, 4> countersShown{};
        int tutorialStep = 0;
        bool tutorialPresent = false;
    };
    Snapshot Take() const;
    void OnContact(engine::Collider& other);
    void OnButton(engine::Button& button);
    void Add(FarmHappening::Kind kind, int colour, int amount);

    engine::Engine& _engine;
    const platform::IPreferences& _preferences;
    engine::Subscription _buttonPressed;
    // Plots the save holds as bought when the scene loaded; negative once the first frame
    // has been seen.
    int _storedPlots = -1;
    // The scene's plots and mountains, found once when it loads (they are scene objects,
    // never made at run time), so a frame's look costs little.
    std::vector<engine::Ref<GroundData>> _plots;
    std::vector<engine::Ref<MountainController>> _mountains;
    Snapshot _last;
    std::array<int, 4> _carriedAtContact{};
    std::vector<FarmHappening> _pending;
};

}  // namespace app
