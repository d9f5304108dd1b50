#pragma once

#include <glm/glm.hpp>

namespace app {

// Something the player should hear or read about, seen by FarmWatch.
struct FarmHappening {
    enum class Kind {
        // A slime was caught / refused because the gun holds its colour's limit.
        Caught,
        Refused,
        // The carried slimes were let go at the barn (amount: how many).
        Released,
        // A harvest paid (amount: coins).
        CoinsPaid,
        // The farmer bought a plot / the tutorial gave plots away, when a step of it ended
        // or at the start of a later run (amount: how many).
        PlotBought,
        LandGivenAway,
        LandGivenAtStart,
        // A colour's counter came onto the HUD: its land opened.
        LandUnlocked,
        // An upgrade bought (colour: 0 gun, 1 speed, 2 capacity; amount: its new level).
        UpgradeBought,
        // A step of the tutorial is over (amount: the step, 4 for the whole tutorial).
        TutorialStepDone,
        ButtonPressed,
    };
    Kind kind = Kind::Caught;
    int colour = 0;
    int amount = 0;
    // Where it happened in the world (the farmer's position when nowhere else).
    glm::vec3 position{0.0f};
};

}  // namespace app
