#pragma once

#include <array>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/GameObject.h"
#include "engine/core/Ref.h"

namespace engine {
class Button;
class Engine;
class InputSystem;
}  // namespace engine

class GroundData;
class MountainController;
class PlayerController;
class SlimeController;
class UIController;

namespace app {

// A built-in player for --autoplay. It plays as a person does: it looks at the farm (where
// things are, how they look, what the HUD says and which buttons are shown) and answers
// with the joystick (a held pointer) and button presses, queued before each frame. It plays
// the tutorial, then keeps farming: it melts mountains by standing in them, catches slimes
// by walking into them, delivers them at the barn, buys plots it can afford by walking into
// them and buys upgrades at the upgrade house. Routes are planned over the navigation mesh
// the way a person reads the map. Every choice follows from what the run shows, so a
// headless run with the same seed plays the same game.
class AutoPlayer {
public:
    explicit AutoPlayer(engine::Engine& engine);

    // Looks at the game and queues this frame's input; run it before every frame.
    void Step();

private:
    enum class Task { None, Melt, Catch, Deliver, BuyPlot, House };

    struct Goal {
        Task task = Task::None;
        engine::Ref<engine::GameObject> object;
        double started = 0.0;
        // When the farmer got there (Melt, Deliver, BuyPlot) or saw the shop (House).
        double reached = -1.0;
        // Melt: when the mountain was seen melting.
        double melting = -1.0;
        // BuyPlot: where to step in from.
        glm::vec3 point{0.0f};
        // House: stay until the tutorial's pointer has gone.
        bool waitForPointer = false;
        // Deliver: stay until the tutorial's barn hint has gone.
        bool waitForBarnHint = false;

        bool Is(Task t, const engine::GameObject* o) const {
            return task == t && object.Get() == o;
        }
    };

    // What the HUD says this frame.
    struct Hud {
        int coins = 0;
        std::array<int, 4> carried{};
        int capacityLevel = 0;
        bool panelOpen = false;
        bool tutorialShown = false;
        bool mountainHint = false;
        bool barnHint = false;
        bool upgradeHint = false;
        bool pointerShown = false;
    };

    // --- Seeing -------------------------------------------------------------------------
    // Finds the farm's objects once the scene has started.
    bool FindWorld();
    Hud ReadHud() const;
    // How many slimes of one colour the farmer can carry, going by its capacity level.
    int Capacity(const Hud& hud) const;
    // The colour of a mountain by its tag, or -1.
    int MountainColour(const engine::GameObject& mountain) const;
    // Whether a mountain stands ready to be burnt, and whether it is melting down.
    bool MountainReady(const MountainController& mountain) const;
    bool MountainMelting(const MountainController& mountain) const;
    // A slime out in the open, not yet in the vacuum's hold.
    bool IsWild(const SlimeController& slime) const;
    // A plot that is for sale in an open land, with the price its sign shows.
    bool ForSale(const GroundData& plot, int& price) const;
    bool Blocked(const engine::GameObject* object, double now) const;
    void Block(const engine::GameObject* object, double now, double seconds);

    // --- Deciding -----------------------------------------------------------------------
    void Decide(const Hud& hud, double now);
    bool ChoosePlot(const Hud& hud, double now, Goal& out);
    bool ChooseSlime(const Hud& hud, double now, Goal& out);
    bool ChooseMountain(const Hud& hud, double now, Goal& out);
    // The coins kept back for the cheapest plot for sale in an open land.
    int PlotReserve() const;
    // The cheapest upgrade offered within the budget, or -1.
    int CheapestUpgrade(int budget) const;
    void SetGoal(const Goal& goal, double now);
    void Finish(double now, double blockSeconds = 0.0);

    // --- Acting -------------------------------------------------------------------------
    void Act(const Hud& hud, double now);
    void Shop(const Hud& hud, double now);
    // Walks toward a point along the navigation mesh; returns whether the farmer is there
    // (within `reach` on the ground plane, or as near as the mesh allows).
    bool WalkTo(const glm::vec3& point, float reach, double now);
    // Holds the pointer and pushes the joystick toward a ground-plane direction (x, z).
    void Push(const glm::vec2& direction);
    // Lets go of the pointer: the farmer stops.
    void Stand();
    void Press(engine::Button* button, double now);
    // Where to stand to walk into a plot: inside its sale zone beside the nearest of its four
    // sides that the farmer can walk to; false when none can be reached.
    bool PlotApproach(const GroundData& plot, glm::vec3& out);
    glm::vec3 FarmerPosition() const;

    engine::Engine& _engine;
    engine::InputSystem& _input;
    bool _worldFound = false;
    engine::Ref<PlayerController> _farmer;
    engine::Ref<UIController> _ui;
    engine::Ref<engine::GameObject> _barn;
    engine::Ref<engine::GameObject> _house;
    std::vector<engine::Ref<GroundData>> _plots;
    std::vector<engine::Ref<MountainController>> _mountains;
    std::vector<engine::Ref<SlimeController>> _slimes;

    Goal _goal;
    double _nextDecision = 0.0;
    double _nextPress = 0.0;
    double _nextShopping = 0.0;
    bool _held = false;
    glm::vec2 _stick{0.0f};

    // The route being followed and where it leads.
    std::vector<glm::vec3> _route;
    glm::vec3 _routeGoal{0.0f};
    double _routeTime = -1.0;
    bool _routeReachesGoal = false;

    // Progress check: where the farmer was when it last moved on.
    glm::vec3 _lastPlace{0.0f};
    double _lastPlaceTime = 0.0;
    double _nudgeUntil = -1.0;
    glm::vec2 _nudge{0.0f};

    // Targets given up on for a while (a slime that got away, a plot out of reach).
    struct BlockEntry {
        engine::Ref<const engine::GameObject> object;
        double until = 0.0;
    };
    std::vector<BlockEntry> _blocked;
};

}  // namespace app
