#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/Component.h"
#include "engine/core/ContextStatic.h"
#include "engine/core/Ref.h"
#include "engine/core/Routine.h"

namespace engine {
class Animator;
class Collider;
class GameObject;
class Joystick;
class NavMeshAgent;
class Rigidbody;
}  // namespace engine

class GameController;
class MountainController;
class SlimeController;
class UIController;
class WayPointer;

// The farmer: steered with the joystick over the navigation mesh, it catches wild slimes up
// to a limit per colour, releases them at the barn, starts its flame thrower at the slime
// mountains and buys the three upgrades. From its first frame on it holds the running values
// of the saved progress (coins, prices, gun power, speed, capacity, levels); the barn, the
// plots, the mountains and the tutorial pointer read or change some of them directly.
//
// Colour indices: 0 cyan, 1 blue, 2 purple, 3 red.
class PlayerController : public engine::ComponentBase<PlayerController> {
public:
    // --- Scene data ----------------------------------------------------------------------
    engine::Joystick* joystick = nullptr;
    engine::Animator* anim = nullptr;
    std::string animBoolStanding = "isStanding";
    std::string animBoolRunning = "isRunning";
    std::string animBoolJumping = "isJumping";
    std::string animBoolFlameThrower = "isFlameThrower";
    // Where released slimes appear; handed on to each of them.
    engine::GameObject* barnLocation = nullptr;
    // Carries the vacuum's particle effect.
    engine::GameObject* slimeVacuum = nullptr;
    engine::NavMeshAgent* myAgent = nullptr;
    // One carried count per colour index.
    std::vector<std::int32_t> CollectedSlimes{0, 0, 0, 0};
    // One template per colour index, each carrying a SlimeController.
    std::vector<engine::GameObject*> CloneTemplates;

    // --- Running values ------------------------------------------------------------------
    float speed = 16.0f;
    std::int32_t playerUpgradeCost = 10;
    std::int32_t coinAmount = 0;
    std::int32_t gunUpgradeCost = 10;
    float gunPower = 3.0f;
    // Flame seconds for the mountain entered last.
    float tempGunPower = 0.0f;
    // Carrying limit per colour.
    std::int32_t maxSlimeCount = 5;
    std::int32_t maxCapacityCost = 10;
    std::int32_t gunLevel = 0;
    std::int32_t playerLevel = 0;
    std::int32_t capaticyLevel = 0;
    std::int32_t cyanSlimeCounter = 0;
    std::int32_t blueSlimeCounter = 0;
    std::int32_t purpleSlimeCounter = 0;
    std::int32_t redSlimeCounter = 0;
    // Colour index of the wild slime touched last.
    std::int32_t tempIndex = 0;
    // Last computed turn angle, degrees.
    float turnAngle = 0.0f;
    // Last computed offset to the agent's steering target.
    glm::vec3 toTarget{0.0f};
    // True while the first tutorial step is open.
    bool isTutorialActive = false;

    engine::Ref<MountainController> MC;
    engine::Ref<GameController> GC;
    engine::Ref<UIController> UI;
    engine::Ref<WayPointer> WP;
    engine::Rigidbody* rb = nullptr;

    // Copies of the registry's tags, taken at the first frame.
    std::string TagSlime;
    std::string TagBarn;
    std::string TagCollectedSlime;
    std::string TagFarmer;
    std::string TagShootedSlime;
    std::string TagUpgrade;
    std::string TagSlimeMountain;
    std::string TagBlueMountain;
    std::string TagPurpleMountain;
    std::string TagRedMountain;
    std::string TagBlueSlime;
    std::string TagPurpleSlime;
    std::string TagRedSlime;
    std::string TagWayPointer;
    std::string TagCyanSlime;

    // The farmer of the scene; the first live one wins, and a destroyed one counts as none.
    static inline engine::ContextStatic<engine::Ref<PlayerController>, "PlayerController.instance">
        instance;

    // Extra flame seconds of each colour's mountain over the cyan one.
    static constexpr float ExtraFlameSeconds[4] = {0.0f, 5.0f, 10.0f, 15.0f};
    // The smallest turn the farmer's acceleration is computed from, in degrees.
    static constexpr float MinimumTurnDegrees = 1.0f;

    // --- Operations ----------------------------------------------------------------------
    // Buy one upgrade if the coins allow; the HUD's buttons call these.
    void UpgradePlayer();
    void UpgradeGun();
    void UpgradeCapacity();

    void AnimationStanding();
    void AnimationRunning();
    void AnimationStopRunning();
    void AnimationStartFlameThrower();
    void AnimationStopFlameThrower();

    // Catches the slime unless the farmer already carries its colour's limit.
    void SlimeInterection(std::int32_t index, SlimeController* slime);
    // Counts one more slime of the colour on the HUD; other indices change nothing.
    void SetSlimeTextValues(std::int32_t index);
    // Ends the first tutorial step once five slimes of one colour are carried.
    void CheckTutorialComplete(std::int32_t index);
    // Creates a released slime at the barn for every carried slime.
    void InstantiateSlime();
    void ResetSlimeCounters();

    // Plays the vacuum effect for 1.5 s.
    engine::RoutineOf<"PlayerController", "VacuumSlime"> VacuumSlime();
    // Holds the flame-thrower animation for tempGunPower seconds.
    engine::RoutineOf<"PlayerController", "FlameThrower"> FlameThrower();

    // --- Engine hooks --------------------------------------------------------------------
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnTriggerEnter(engine::Collider& other) override;
    void OnTriggerExit(engine::Collider& other) override;

private:
    // The mountain colour of a tag, or -1 when it names no mountain.
    int MountainColour(const std::string& tag) const;
    // The released-slime tag of a colour index.
    const std::string& ReleasedTag(std::size_t colour) const;
    void SetAnimBool(const std::string& name, bool value);
    void StopVacuumEmission();
};
