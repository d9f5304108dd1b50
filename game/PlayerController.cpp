/*
 * Steers the farmer, lets it catch and deliver slimes, shows its flame at mountains and applies
 * upgrades. Start copies tags and progress from the GameController; from then on the members here
 * are the working values, and each upgrade writes its new values back to the shared data. A catch
 * raises the carried count and the HUD counter together, and the barn clears both. The flame here
 * is only an animation: MountainController times the melt itself, reading gunPower from this
 * object.
 */
#include "game/PlayerController.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/anim/Animator.h"
#include "engine/anim/ParticleSystem.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/core/Wait.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/ui/InputSystem.h"
#include "engine/ui/Joystick.h"
#include "engine/ui/Label.h"
#include "game/GameController.h"
#include "game/MountainController.h"
#include "game/Saturating.h"
#include "game/SlimeController.h"
#include "game/UIController.h"
#include "game/WayPointer.h"
#include "platform/Log.h"

namespace {

// The unsigned angle between two directions in degrees; 0 when either has no length, so a
// steering target on the farmer's own spot asks for no turn.
float AngleDegrees(const glm::vec3& from, const glm::vec3& to) {
    // The root of the product of both squared lengths is the product of the lengths, so one square
    // root is enough.
    const float lengths = std::sqrt(glm::dot(from, from) * glm::dot(to, to));
    if (lengths < 1e-15f)
        return 0.0f;
    // Rounding can push the quotient of two parallel directions slightly past 1, where acos would
    // give NaN.
    const float cosine = glm::clamp(glm::dot(from, to) / lengths, -1.0f, 1.0f);
    return glm::degrees(std::acos(cosine));
}

}  // namespace

void PlayerController::Awake() {
    // The first farmer to wake stays the shared instance; a later one does not replace it.
    if (!instance)
        instance = this;
}

void PlayerController::Start() {
    // Keeps the vacuum effect off until the first contact with a slime.
    StopVacuumEmission();

    GC = GameController::instance.Get();
    UI = UIController::instance.Get();
    WP = WayPointer::instance.Get();
    rb = GetGameObject().GetComponent<engine::Rigidbody>();
    if (rb != nullptr)
        rb->SetDetectCollisions(true);

    // Without a registry the tags keep their initial values, and the contact tests below skip
    // empty ones.
    if (GameController* gc = GC.Get(); gc != nullptr) {
        TagSlime = gc->TagSlime;
        TagBarn = gc->TagBarn;
        TagCollectedSlime = gc->TagCollectedSlime;
        TagFarmer = gc->TagFarmer;
        TagShootedSlime = gc->TagShootedSlime;
        TagUpgrade = gc->TagUpgrade;
        TagSlimeMountain = gc->TagSlimeMountain;
        TagBlueMountain = gc->TagBlueMountain;
        TagPurpleMountain = gc->TagPurpleMountain;
        TagRedMountain = gc->TagRedMountain;
        TagBlueSlime = gc->TagBlueSlime;
        TagPurpleSlime = gc->TagPurpleSlime;
        TagRedSlime = gc->TagRedSlime;
        TagWayPointer = gc->TagWayPointer;
        TagCyanSlime = gc->TagCyanSlime;

        // These are copies, so a later change to the shared data does not reach the farmer by
        // itself; the upgrade methods change both sides.
        const Data& data = gc->data;
        speed = data.playerSpeed;
        playerUpgradeCost = data.playerUpgradeCost;
        coinAmount = data.coinAmount;
        gunPower = data.gunPower;
        gunUpgradeCost = data.gunUpgradeCost;
        maxSlimeCount = data.maxCapacity;
        maxCapacityCost = data.capacityUpgradeCost;
        gunLevel = data.gunLevel;
        playerLevel = data.playerLevel;
        capaticyLevel = data.capacityLevel;
    } else {
        platform::Log::Error(
            "PlayerController: the scene has no GameController; the farmer starts with the "
            "default progress and recognises nothing it touches.");
    }
    if (myAgent == nullptr)
        platform::Log::Error("PlayerController: myAgent is not set; the farmer cannot move.");
    if (joystick == nullptr)
        platform::Log::Error("PlayerController: joystick is not set; the farmer cannot steer.");

    // Has to follow the reading of the progress, or the agent would start with a speed other than
    // the stored one.
    if (myAgent != nullptr)
        myAgent->SetSpeed(speed);
    AnimationStanding();

    // The tutorial runs only when a registry exists and its firstTime is still 0.
    isTutorialActive = GC && GC->data.firstTime == 0;
}

void PlayerController::Update() {
    if (myAgent == nullptr)
        return;
    const engine::InputSystem& input = engine::InputSystem::Of(GetEngine());
    engine::Transform& transform = GetTransform();

    // One branch runs per frame. The press restores the speed that the last release set to 0;
    // without it the agent would get new destinations but stay where it is.
    if (input.PointerPressedThisFrame()) {
        // The frame of the press only gets the farmer ready; steering starts with the next.
        myAgent->SetSpeed(speed);
        AnimationRunning();
    } else if (input.PointerHeld()) {
        const float v = joystick != nullptr ? joystick->Vertical() : 0.0f;
        const float h = joystick != nullptr ? joystick->Horizontal() : 0.0f;
        // World axes, whatever the camera does: the camera never turns.
        const glm::vec3 direction(h, 0.0f, v);
        const glm::vec3 p = transform.Position();
        // The goal is renewed each held frame and lies at most a joystick's push away, so the
        // farmer walks for as long as the stick is pushed. From (2, 0, 3) with h = 1 and v = 0 it
        // is (3, 0, 3); a centred stick makes it the farmer's own position.
        myAgent->SetDestination(p + direction);
        if (myAgent->HasPath()) {
            // The turn is measured to the point the agent steers for, not to the joystick's
            // direction, because a path around an obstacle may start another way.
            toTarget = myAgent->SteeringTarget() - transform.Position();
            turnAngle = AngleDegrees(transform.Forward(), toTarget);
            // The sharper the turn, the harder the agent may change its velocity, so the
            // farmer answers a new direction at once. The agent cannot change its velocity
            // at all without acceleration, so a farmer asked to go exactly where it faces
            // would never start, and one let go while running straight would coast on: the
            // turn counts as at least one degree.
            const float turn = std::max(turnAngle, MinimumTurnDegrees);
            // A turn of 90 degrees at speed 4 gives 90 * 4 * 10 = 3600; running straight on at
            // that speed gives 1 * 4 * 10 = 40.
            myAgent->SetAcceleration(turn * myAgent->Speed() * 10.0f);
        }
        // A centred joystick gives no direction to face; the farmer keeps its facing.
        if (glm::dot(direction, direction) > 0.0f)
            transform.LookAt(p + direction);
    } else if (input.PointerReleasedThisFrame()) {
        // The last goal may still lie ahead, so it is replaced by the current position as well as
        // the speed being set to 0.
        myAgent->SetDestination(transform.Position());
        myAgent->SetSpeed(0.0f);
        AnimationStopRunning();
    }
}

void PlayerController::OnTriggerEnter(engine::Collider& other) {
    engine::GameObject& object = other.GetGameObject();
    const std::string& tag = object.Tag();

    const int colour = MountainColour(tag);
    if (colour >= 0) {
        // Stored before the routine starts, because FlameThrower reads its waiting time from this
        // member. The extra seconds go by the index that MountainColour returns.
        tempGunPower = gunPower + ExtraFlameSeconds[colour];
        MC = object.GetComponent<MountainController>();
        StartRoutine(FlameThrower());
    }
    if (!TagSlime.empty() && tag == TagSlime) {
        SlimeController* slime = object.GetComponent<SlimeController>();
        if (slime != nullptr) {
            tempIndex = slime->index;
            SlimeInterection(tempIndex, slime);
        } else {
            platform::Log::Warning("PlayerController: \"" + object.Name() + "\" is tagged " +
                                   TagSlime + " but has no SlimeController; it cannot be caught.");
        }
        // The vacuum shows even when the catch is refused: the player sees the attempt.
        StartRoutine(VacuumSlime());
    }
    if (!TagBarn.empty() && tag == TagBarn) {
        // Both calls are needed: the first releases the slimes and clears the carried counts, the
        // second clears the separate HUD counters. Dropping either would leave the display and the
        // real load apart.
        InstantiateSlime();
        ResetSlimeCounters();
    }
    if (!TagUpgrade.empty() && tag == TagUpgrade) {
        if (UIController* ui = UI.Get(); ui != nullptr)
            ui->OpenUpgradePanel();
    }
}

void PlayerController::OnTriggerExit(engine::Collider& other) {
    if (MountainColour(other.GetGameObject().Tag()) >= 0)
        AnimationStopFlameThrower();
}

// Returns the position in this list, 0 to 3, or -1 for a tag that is no mountain's. The order must
// stay that of ExtraFlameSeconds, which is indexed with the result.
int PlayerController::MountainColour(const std::string& tag) const {
    const std::string* tags[4] = {&TagSlimeMountain, &TagBlueMountain, &TagPurpleMountain,
                                  &TagRedMountain};
    for (int i = 0; i < 4; ++i) {
        if (!tags[i]->empty() && *tags[i] == tag)
            return i;
    }
    return -1;
}

// Uses the colour order of CollectedSlimes and SetSlimeTextValues: cyan, blue, purple, red. An
// index of 3 or more gives the red tag.
const std::string& PlayerController::ReleasedTag(std::size_t colour) const {
    switch (colour) {
        case 0:
            return TagCyanSlime;
        case 1:
            return TagBlueSlime;
        case 2:
            return TagPurpleSlime;
        default:
            return TagRedSlime;
    }
}

// --- Catch and release ------------------------------------------------------------------

void PlayerController::SlimeInterection(std::int32_t index, SlimeController* slime) {
    // The index comes from the slime's own data, so it is checked before it is used on the vector.
    if (index < 0 || static_cast<std::size_t>(index) >= CollectedSlimes.size()) {
        platform::Log::Warning("PlayerController: a slime of colour index " +
                               std::to_string(index) + " cannot be carried; it stays wild.");
        return;
    }
    std::int32_t& carried = CollectedSlimes[static_cast<std::size_t>(index)];
    // The limit holds for each colour by itself: with a limit of 5 the farmer can carry 5 cyan and
    // 5 blue slimes at once. A refused slime is not told of the contact and no counter changes.
    if (carried >= maxSlimeCount)
        return;
    ++carried;
    // The counter follows the colour being counted, so the carried count and the HUD's
    // counter always rise together.
    SetSlimeTextValues(index);
    if (slime != nullptr)
        slime->PlayerInterection();
    // Comes after the count has gone up, so the catch that completes the tutorial is already
    // included.
    CheckTutorialComplete(index);
}

// The counter rises even when there is no UI to show it. An index outside 0 to 3 changes nothing
// here.
void PlayerController::SetSlimeTextValues(std::int32_t index) {
    UIController* ui = UI.Get();
    switch (index) {
        case 0:
            ++cyanSlimeCounter;
            UIController::ShowNumber(ui != nullptr ? ui->textCyanSlime : nullptr, cyanSlimeCounter);
            break;
        case 1:
            ++blueSlimeCounter;
            UIController::ShowNumber(ui != nullptr ? ui->textBlueSlime : nullptr, blueSlimeCounter);
            break;
        case 2:
            ++purpleSlimeCounter;
            UIController::ShowNumber(ui != nullptr ? ui->textPurpleSlime : nullptr,
                                     purpleSlimeCounter);
            break;
        case 3:
            ++redSlimeCounter;
            UIController::ShowNumber(ui != nullptr ? ui->textRedSlime : nullptr, redSlimeCounter);
            break;
        default:
            break;
    }
}

void PlayerController::CheckTutorialComplete(std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= CollectedSlimes.size())
        return;
    // Completed by the fifth slime of one colour carried at the same time: 4 cyan and 4 blue are
    // not enough, one more of either is. A visit to the barn sets the counts back to 0, so the
    // five must be caught without one in between.
    if (isTutorialActive && CollectedSlimes[static_cast<std::size_t>(index)] > 4) {
        // Cleared before the pointer is told, so completion is reported at most once per start,
        // even when there is no WayPointer.
        isTutorialActive = false;
        if (WayPointer* pointer = WayPointer::instance.Get(); pointer != nullptr)
            pointer->ActivateGroundTutorialComplete();
    }
}

void PlayerController::InstantiateSlime() {
    engine::Engine& engine = GetEngine();
    glm::vec3 origin = GetTransform().Position();
    // Only decides whether a missing barn is worth an error; an empty-handed visit releases
    // nothing and logs nothing.
    const bool carriesAny = std::any_of(CollectedSlimes.begin(), CollectedSlimes.end(),
                                        [](std::int32_t carried) { return carried > 0; });
    if (barnLocation != nullptr) {
        origin = barnLocation->GetTransform().Position();
    } else if (carriesAny) {
        platform::Log::Error(
            "PlayerController: barnLocation is not set; released slimes appear at the farmer.");
    }
    for (std::size_t a = 0; a < CollectedSlimes.size(); ++a) {
        engine::GameObject* original = a < CloneTemplates.size() ? CloneTemplates[a] : nullptr;
        if (original == nullptr && CollectedSlimes[a] > 0) {
            platform::Log::Error("PlayerController: there is no template for colour index " +
                                 std::to_string(a) + "; " + std::to_string(CollectedSlimes[a]) +
                                 " carried slimes cannot be released.");
        }
        // Makes one clone per carried slime, all at the same origin. Three carried blue slimes
        // give three clones named "Slime 1". A colour without a template skips the loop.
        for (std::int32_t i = 0; original != nullptr && i < CollectedSlimes[a]; ++i) {
            engine::GameObject& slime = engine.Instantiate(*original, origin);
            if (SlimeController* controller = slime.GetComponent<SlimeController>();
                controller != nullptr) {
                // The barn is handed over before the clone is activated below, so the slime
                // already knows it when it is switched on.
                controller->barnLocation = barnLocation;
            }
            slime.SetActive(true);
            slime.SetName("Slime " + std::to_string(a));
            slime.SetTag(ReleasedTag(a));
        }
        // Cleared for a colour without a template too, because ResetSlimeCounters sets all four
        // displayed counters to 0 regardless.
        CollectedSlimes[a] = 0;
    }
}

// Touches only the displayed counters; the carried counts are cleared by InstantiateSlime.
void PlayerController::ResetSlimeCounters() {
    cyanSlimeCounter = 0;
    blueSlimeCounter = 0;
    purpleSlimeCounter = 0;
    redSlimeCounter = 0;
    if (UIController* ui = UI.Get(); ui != nullptr) {
        UIController::ShowNumber(ui->textCyanSlime, 0);
        UIController::ShowNumber(ui->textBlueSlime, 0);
        UIController::ShowNumber(ui->textPurpleSlime, 0);
        UIController::ShowNumber(ui->textRedSlime, 0);
    }
}

// --- Routines ---------------------------------------------------------------------------

engine::RoutineOf<"PlayerController", "VacuumSlime"> PlayerController::VacuumSlime() {
    // Looked up at each use, so nothing has to be cached; a farmer without a vacuum object or
    // effect still goes through the wait and catches as usual.
    engine::ParticleSystem* effect =
        slimeVacuum != nullptr ? slimeVacuum->GetComponentInChildren<engine::ParticleSystem>(true)
                               : nullptr;
    if (effect != nullptr)
        effect->Play();
    co_await engine::WaitForSeconds(1.5);
    StopVacuumEmission();
}

engine::RoutineOf<"PlayerController", "FlameThrower"> PlayerController::FlameThrower() {
    AnimationStartFlameThrower();
    // The wait is tempGunPower as set at the mountain's entry: gun power 3 at a purple mountain,
    // with 10 extra seconds in ExtraFlameSeconds, would be 13.
    co_await engine::WaitForSeconds(tempGunPower);
    AnimationStopFlameThrower();
}

void PlayerController::StopVacuumEmission() {
    if (slimeVacuum == nullptr)
        return;
    if (auto* effect = slimeVacuum->GetComponentInChildren<engine::ParticleSystem>(true))
        effect->Stop();
}

// --- Upgrades ---------------------------------------------------------------------------

void PlayerController::UpgradePlayer() {
    // Having exactly the price is enough. The upgrade buttons share this pattern: refuse, pay,
    // raise the price, then improve the farmer, with stored data and display updated along the
    // way.
    if (coinAmount < playerUpgradeCost)
        return;
    // The old price must be taken before it is raised. With 120 coins and a price of 50, 70 coins
    // are left and the next upgrade costs 100.
    coinAmount = Saturating::Subtract(coinAmount, playerUpgradeCost);
    playerUpgradeCost = Saturating::Add(playerUpgradeCost, 50);
    Data* data = GC ? &GC->data : nullptr;
    UIController* ui = UI.Get();
    // Without a registry the upgrade still works, but it lives only in this object.
    if (data != nullptr) {
        data->SetCoinAmount(coinAmount);
        data->SetPlayerUpgradeCost(playerUpgradeCost);
    }
    if (ui != nullptr) {
        UIController::ShowNumber(ui->textCoinAmount, coinAmount);
        UIController::ShowNumber(ui->textUpgradePlayerCost, playerUpgradeCost);
    }
    speed += 0.5f;
    // Update hands the speed over only at a press, so without this a farmer already running would
    // keep the old speed until the next one.
    if (myAgent != nullptr)
        myAgent->SetSpeed(speed);
    playerLevel = Saturating::Add(playerLevel, 1);
    if (data != nullptr) {
        data->SetPlayerSpeed(speed);
        data->SetPlayerLevel(playerLevel);
    }
    if (ui != nullptr)
        UIController::ShowNumber(ui->textPlayerLevel, playerLevel);
}

void PlayerController::UpgradeGun() {
    if (coinAmount < gunUpgradeCost)
        return;
    // Pays the current price first, then adds 40 for the next: a price of 60 is charged as 60 and
    // becomes 100.
    coinAmount = Saturating::Subtract(coinAmount, gunUpgradeCost);
    gunUpgradeCost = Saturating::Add(gunUpgradeCost, 40);
    Data* data = GC ? &GC->data : nullptr;
    UIController* ui = UI.Get();
    if (data != nullptr) {
        data->SetCoinAmount(coinAmount);
        data->SetGunUpgradeCost(gunUpgradeCost);
    }
    if (ui != nullptr) {
        UIController::ShowNumber(ui->textCoinAmount, coinAmount);
        UIController::ShowNumber(ui->textUpgradeGunCost, gunUpgradeCost);
    }
    gunLevel = Saturating::Add(gunLevel, 1);
    // No lower bound: past fifteen upgrades the flame needs no time at all.
    gunPower -= 0.2f;
    // gunPower shortens the burn in two places, the flame animation here and
    // MountainController::MeltTime, which reads this member directly. The stored copy is what
    // Start reads back.
    if (data != nullptr) {
        data->SetGunPower(gunPower);
        data->SetGunLevel(gunLevel);
    }
    if (ui != nullptr)
        UIController::ShowNumber(ui->textGunLevel, gunLevel);
}

void PlayerController::UpgradeCapacity() {
    if (coinAmount < maxCapacityCost)
        return;
    coinAmount = Saturating::Subtract(coinAmount, maxCapacityCost);
    // Capacity rises in price by 20 for each step, the smallest increase of the three upgrades.
    maxCapacityCost = Saturating::Add(maxCapacityCost, 20);
    Data* data = GC ? &GC->data : nullptr;
    UIController* ui = UI.Get();
    if (data != nullptr) {
        data->SetCoinAmount(coinAmount);
        data->SetCapacityUpgradeCost(maxCapacityCost);
    }
    if (ui != nullptr) {
        UIController::ShowNumber(ui->textCoinAmount, coinAmount);
        UIController::ShowNumber(ui->textUpgradeCapacity, maxCapacityCost);
    }
    // SlimeInterection compares against this member at each contact, so the extra place, one for
    // every colour, counts from the next catch.
    maxSlimeCount = Saturating::Add(maxSlimeCount, 1);
    capaticyLevel = Saturating::Add(capaticyLevel, 1);
    if (data != nullptr) {
        data->SetMaxCapacity(maxSlimeCount);
        data->SetCapacityLevel(capaticyLevel);
    }
    if (ui != nullptr)
        UIController::ShowNumber(ui->textCapacityLevel, capaticyLevel);
}

// --- Animation --------------------------------------------------------------------------

void PlayerController::SetAnimBool(const std::string& name, bool value) {
    // Movement, catching and upgrades do not depend on the animator, so a farmer without one works
    // unanimated.
    if (anim != nullptr)
        anim->SetBool(name, value);
}

// Set once by Start and not cleared in this class; running and the flame are separate bools
// switched on top of it.
void PlayerController::AnimationStanding() {
    SetAnimBool(animBoolStanding, true);
}

void PlayerController::AnimationRunning() {
    SetAnimBool(animBoolRunning, true);
}

void PlayerController::AnimationStopRunning() {
    SetAnimBool(animBoolRunning, false);
}

void PlayerController::AnimationStartFlameThrower() {
    SetAnimBool(animBoolFlameThrower, true);
}

// Reached from leaving a mountain and from the end of the flame routine. Whichever comes second
// merely sets false again.
void PlayerController::AnimationStopFlameThrower() {
    SetAnimBool(animBoolFlameThrower, false);
}
