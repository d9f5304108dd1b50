#pragma once

#include <array>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/Event.h"
#include "engine/core/GameObject.h"
#include "engine/core/Ref.h"

namespace engine {
class Engine;
}

namespace app {

// What the game adds to the run's summary (--state-out) and to the progress lines, read from
// the farm's components at the moment they are asked for:
//   coins, carried (4), levels {gun, speed, capacity}, prices {gun, speed, capacity},
//   gunPower, speed, capacity, plotsBought (the keys of the bought plots, sorted),
//   tutorial {step, finished}, slimes (count by kind), harvests (count by colour).
// The tutorial's step is the open one (1 mountain, 2 barn, 3 upgrade house), 0 when none is
// open; it is finished once the pointer has gone. The slime kinds are stuck, wild, caught,
// collected, released and harvested. A scene without a farmer adds nothing.
//
// The barn keeps no count of its harvests, so they are counted here as they are seen: each
// harvest lets exactly one of its five slimes grow, and a growing slime lives for its whole
// growing animation, so one look at the scene's roots per frame sees every harvest once.
class GameState {
public:
    // Starts watching for harvests, once a frame, for as long as this object lives; it must
    // not outlive the engine.
    explicit GameState(engine::Engine& engine);
    ~GameState();
    GameState(const GameState&) = delete;
    GameState& operator=(const GameState&) = delete;

    // Adds the game's fields to a summary.
    void Contribute(nlohmann::json& state) const;
    // One line for a person watching: the time, coins, bought plots, levels, tutorial.
    std::string ProgressLine() const;

    // Harvests seen so far, cyan to red.
    const std::array<int, 4>& Harvests() const { return _harvests; }
    // Counts the harvests that started since the last look; the engine runs it every frame.
    void Observe();

private:
    engine::Engine& _engine;
    engine::EventToken _token = 0;
    std::array<int, 4> _harvests{};
    // Growing slimes already counted, until they are destroyed.
    std::vector<engine::Ref<engine::GameObject>> _counted;
};

}  // namespace app
