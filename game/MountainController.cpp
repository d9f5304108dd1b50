/*
 * Runs a mountain's melt cycle as one timed routine. The farmer's entry starts it; an exit while
 * the flame still burns stops it and undoes its visible effects. Once the burn time is over the
 * collider goes off, the slimes are let out, the mountain grows back and the collider returns,
 * which makes the next melt possible. Contacts and burn time both depend on tags copied from the
 * GameController, so GetTags must have run before anything is recognised.
 */
#include "game/MountainController.h"

#include "engine/anim/Animator.h"
#include "engine/core/GameObject.h"
#include "engine/core/Wait.h"
#include "engine/physics/Collider.h"
#include "game/GameController.h"
#include "game/PlayerController.h"
#include "game/SlimeController.h"
#include "game/UIController.h"
#include "game/WayPointer.h"
#include "platform/Log.h"

namespace {

// An empty expected tag matches nothing, so an untagged object is not taken for the farmer while
// the tags have not been copied.
bool Is(const std::string& tag, const std::string& expected) {
    return !expected.empty() && tag == expected;
}

}  // namespace

void MountainController::Awake() {
    anim = GetGameObject().GetComponent<engine::Animator>();
}

void MountainController::Start() {
    GC = GameController::instance.Get();
    Player = PlayerController::instance.Get();
    UI = UIController::instance.Get();
    WP = WayPointer::instance.Get();
    GetTags();
}

// Fetches the registry again instead of relying on Start, so a call that comes before this
// mountain's Start still gets the tags.
void MountainController::GetTags() {
    GC = GameController::instance.Get();
    GameController* gc = GC.Get();
    if (gc == nullptr) {
        platform::Log::Error("MountainController: the scene has no GameController; \"" +
                             GetGameObject().Name() + "\" cannot be melted.");
        return;
    }
    TagSlime = gc->TagSlime;
    TagFarmer = gc->TagFarmer;
    TagSlimeMountain = gc->TagSlimeMountain;
    TagBlueMountain = gc->TagBlueMountain;
    TagPurpleMountain = gc->TagPurpleMountain;
    TagRedMountain = gc->TagRedMountain;
    TagWayPointer = gc->TagWayPointer;
}

void MountainController::OnTriggerEnter(engine::Collider& other) {
    if (!Is(other.GetGameObject().Tag(), TagFarmer))
        return;
    isMeltingContinue = true;
    // The handle is kept because OnTriggerExit needs it to stop this routine during its wait.
    mountainCoroutine = StartRoutine(MountainBoolControl());
}

void MountainController::OnTriggerExit(engine::Collider& other) {
    if (!Is(other.GetGameObject().Tag(), TagFarmer))
        return;
    // A routine stopped in its first wait never reaches its own clean-up, so the trigger bool and
    // both effects are reset here.
    MountainTriggeredFalse();
    Show(FlameThrower, false);
    isMeltingContinue = false;
    Show(MeltParticule, false);
    StopRoutine(mountainCoroutine);
}

// Gun power comes from the live farmer first, then from the stored progress, then from a fresh
// Data's default. With a gun power of 3, a blue mountain takes 3 + 5 = 8 seconds and a red one 3 +
// 15 = 18.
float MountainController::MeltTime() const {
    float gunPower = Data().gunPower;
    if (const PlayerController* player = Player.Get(); player != nullptr) {
        gunPower = player->gunPower;
    } else if (const GameController* gc = GC.Get(); gc != nullptr) {
        gunPower = gc->data.gunPower;
    }
    const std::string& tag = GetGameObject().Tag();
    if (Is(tag, TagSlimeMountain))
        return gunPower;
    if (Is(tag, TagBlueMountain))
        return gunPower + 5.0f;
    if (Is(tag, TagPurpleMountain))
        return gunPower + 10.0f;
    if (Is(tag, TagRedMountain))
        return gunPower + 15.0f;
    return 0.0f;
}

engine::RoutineOf<"MountainController", "MountainBoolControl">
MountainController::MountainBoolControl() {
    Show(FlameThrower, true);
    Show(MeltParticule, true);
    MountainTriggeredTrue();
    // The time is worked out once, as the burn begins; a gun upgrade bought during the burn counts
    // from the next melt.
    co_await engine::WaitForSeconds(MeltTime());
    if (!isMeltingContinue) {
        isMeltingContinue = false;
        co_return;
    }

    // From here the mountain takes part in no contact, so nothing can stop the cycle.
    SetColliderOn(false);
    Show(FlameThrower, false);
    Show(MeltParticule, false);
    MountainMeltingAnimation();
    co_await engine::WaitForSeconds(MeltingSeconds);

    MeltMountain();
    // With the default of 10 the slimes have 10 + 1 = 11 seconds before regrowth starts, and the
    // collider is off for 2 + 11 + 5 + 2 = 20 seconds in all.
    co_await engine::WaitForSeconds(purpleMountainRespwanSpeed);
    co_await engine::WaitForSeconds(RespawnExtraSeconds);

    MountainMeltingBackAnimation();
    co_await engine::WaitForSeconds(GrowingBackSeconds);

    MountainTriggeredFalse();
    // Both melt bools are cleared before the back-to-normal one is raised; that one stays on only
    // for the settling wait.
    SetAnimBool(animBoolIsMelting, false);
    SetAnimBool(animBoolIsMeltingBack, false);
    SetAnimBool(animBoolIsBackNormal, true);
    co_await engine::WaitForSeconds(SettlingSeconds);

    SetAnimBool(animBoolIsBackNormal, false);
    // Comes after the last animator bool is cleared, so a new melt cannot begin while this one's
    // bools are still set.
    SetColliderOn(true);
    isMeltingContinue = false;
}

void MountainController::MeltMountain() {
    // The list is kept as it is, so the same slimes are called again at the next melt; empty
    // entries are skipped.
    for (SlimeController* slime : StuckSlimes) {
        if (slime != nullptr)
            slime->MountainMelted();
    }
}

void MountainController::MountainTriggeredTrue() {
    SetAnimBool(animBoolIsTrigger, true);
}

void MountainController::MountainTriggeredFalse() {
    SetAnimBool(animBoolIsTrigger, false);
}

void MountainController::MountainMeltingAnimation() {
    SetAnimBool(animBoolIsMelting, true);
}

void MountainController::MountainMeltingBackAnimation() {
    SetAnimBool(animBoolIsMeltingBack, true);
}

// The cycle is timed by its waits and not by the animation, so a mountain without an animator
// still melts and grows back.
void MountainController::SetAnimBool(const std::string& name, bool value) {
    if (anim != nullptr && !name.empty())
        anim->SetBool(name, value);
}

void MountainController::SetColliderOn(bool on) {
    if (engine::Collider* collider = GetGameObject().GetComponent<engine::Collider>())
        collider->SetEnabled(on);
}

void MountainController::Show(engine::GameObject* object, bool shown) {
    if (object != nullptr)
        object->SetActive(shown);
}
