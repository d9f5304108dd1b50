/*
 * Runs a slime's life: wandering, being caught and hidden, coming out again, and ending after a
 * harvest animation. The object's tag is the state that Update, the trigger hooks and
 * CheckMountainContact test, and CaughtSlime, CheckMountainContact and MountainMelted rewrite it.
 * CopyTags has to succeed before barn or mountain contacts are recognised. MountainMelted switches
 * the trigger, the agent and the object back on after a catch or a mountain contact, so a change
 * on one side needs its counterpart on the other.
 */
#include "game/SlimeController.h"

#include <cmath>

#include "engine/anim/Animator.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/core/Wait.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/nav/NavigationWorld.h"
#include "engine/physics/Collider.h"
#include "game/GameController.h"
#include "game/PlayerController.h"
#include "game/UIController.h"
#include "game/WayPointer.h"
#include "platform/Log.h"

namespace {

// Only the first navigation area is wandering ground for slimes.
constexpr int WanderAreaMask = 1;

// An empty expected tag matches nothing, so a tag that was not copied cannot match an object whose
// own tag is empty.
bool Is(const std::string& tag, const std::string& expected) {
    return !expected.empty() && tag == expected;
}

}  // namespace

void SlimeController::Awake() {
    anim = GetGameObject().GetComponentInChildren<engine::Animator>(true);
}

// The result of CopyTags is not needed here: without a registry the slime still jumps and wanders.
void SlimeController::Start() {
    CopyTags();
    Player = PlayerController::instance.Get();
    UI = UIController::instance.Get();
    WP = WayPointer::instance.Get();
    AnimationJumping();

    agent = GetGameObject().GetComponent<engine::NavMeshAgent>();
    if (agent != nullptr) {
        agent->SetSpeed(speed);
        agent->SetDestination(RandomNavMeshLocation());
    }
}

bool SlimeController::CopyTags() {
    GC = GameController::instance.Get();
    GameController* gc = GC.Get();
    if (gc == nullptr) {
        platform::Log::Error("SlimeController: the scene has no GameController; \"" +
                             GetGameObject().Name() + "\" recognises nothing it touches.");
        return false;
    }
    TagSlime = gc->TagSlime;
    TagCollectedSlime = gc->TagCollectedSlime;
    TagBarn = gc->TagBarn;
    TagBarnLocation = gc->TagBarnLocation;
    TagSlimeMountain = gc->TagSlimeMountain;
    TagHarvestedSlime = gc->TagHarvastedSlime;
    TagFarmer = gc->TagFarmer;
    TagShootedSlime = gc->TagShootedSlime;
    TagBlueMountain = gc->TagBlueMountain;
    TagPurpleMountain = gc->TagPurpleMountain;
    TagRedMountain = gc->TagRedMountain;
    TagBlueSlime = gc->TagBlueSlime;
    TagPurpleSlime = gc->TagPurpleSlime;
    TagRedSlime = gc->TagRedSlime;
    // Set after the last copy, so a failed attempt leaves it false and MountainMelted tries again.
    _tagsCopied = true;
    return true;
}

glm::vec3 SlimeController::RandomNavMeshLocation() {
    finalPosition = glm::vec3(0.0f);
    engine::Engine& engine = GetEngine();
    // With walkRadius 10, a random offset of (0.5, 0, -0.3) takes a slime at (20, 0, 5) to the raw
    // point (25, 0, 2). That point may lie off the mesh, so it is sampled below.
    randomPosition = engine.GetRandom().InsideUnitSphere() * walkRadius + GetTransform().Position();
    if (auto hit = engine::NavigationWorld::Of(engine).SamplePosition(randomPosition, walkRadius,
                                                                      WanderAreaMask)) {
        finalPosition = *hit;
    }
    return finalPosition;
}

void SlimeController::Update() {
    const std::string& tag = GetGameObject().Tag();
    // Arriving starts the next random walk. Collected and harvested slimes are left out, or a
    // random destination would replace a harvested slime's walk to the drop point.
    if (tag != TagCollectedSlime && tag != HarvestedSlimeTag && agent != nullptr &&
        agent->RemainingDistance() <= agent->StoppingDistance()) {
        agent->SetDestination(RandomNavMeshLocation());
    }

    // A normalized time above 1 means the state has played through once, so the slime goes when it
    // has finished growing.
    if (anim != nullptr && anim->CurrentStateName() == GrowingState &&
        anim->NormalizedTime() > 1.0f)
        DestroySlime();

    // Shrinking ends by whichever comes first: the flag from AllowDestroy or the Smalling state
    // having played through.
    if (isSmalling) {
        DestroySlime();
    } else if (anim != nullptr && anim->CurrentStateName() == SmallingState &&
               anim->NormalizedTime() > 1.0f) {
        DestroySlime();
    }
}

void SlimeController::OnTriggerEnter(engine::Collider& other) {
    engine::GameObject& object = other.GetGameObject();
    if (Is(object.Tag(), TagBarn) && Is(GetGameObject().Tag(), TagHarvestedSlime)) {
        AnimationJumping();
        // The first contact hurries the slime in, so it is seen walking into the barn while
        // its harvest plays.
        MoveTowardDropPoint(2.0f);
    }
    CheckMountainContact(object);
}

void SlimeController::OnTriggerStay(engine::Collider& other) {
    engine::GameObject& object = other.GetGameObject();
    CheckMountainContact(object);
    // The mountain check above may just have hidden the slime; the barn step must not run after
    // that.
    if (!GetGameObject().ActiveInHierarchy())
        return;
    // Waiting for arrival keeps the faster walk set on entry from being slowed down halfway.
    if (Is(object.Tag(), TagBarn) && agent != nullptr &&
        agent->RemainingDistance() <= agent->StoppingDistance() &&
        Is(GetGameObject().Tag(), TagHarvestedSlime)) {
        MoveTowardDropPoint(1.0f);
    }
}

void SlimeController::CheckMountainContact(engine::GameObject& other) {
    // Only a collected slime goes into a mountain; every other slime touching anything
    // (each other, most of all) is done here, before the four tag comparisons.
    if (GetGameObject().Tag() != CollectedSlimeTag)
        return;
    const std::string* mountainTags[4] = {&TagSlimeMountain, &TagBlueMountain, &TagPurpleMountain,
                                          &TagRedMountain};
    for (const std::string* mountainTag : mountainTags) {
        // The slime's own tag is tested again on each pass because a match changes it, so two
        // mountain tags with the same text do not put it away twice.
        if (!Is(other.Tag(), *mountainTag) || GetGameObject().Tag() != CollectedSlimeTag)
            continue;
        // The touched mountain becomes the home, so the next catch puts the slime away there.
        mountain = &other;
        if (auto* navAgent = GetGameObject().GetComponent<engine::NavMeshAgent>())
            navAgent->SetEnabled(false);
        GetGameObject().SetActive(false);
        GetGameObject().SetTag(SlimeTag);
    }
}

void SlimeController::MoveTowardDropPoint(float factor) {
    if (barnLocation == nullptr)
        return;
    const glm::vec3 drop = barnLocation->GetTransform().Position();
    if (agent != nullptr && agent->Enabled()) {
        // At speed 3.5, the factor 2 used on entering the barn gives 7, and the factor 1 used
        // while staying returns to 3.5.
        agent->SetSpeed(speed * factor);
        agent->SetDestination(drop);
        return;
    }
    // Without an agent the slime slides one frame's step toward the drop point.
    const glm::vec3 position = GetTransform().Position();
    const glm::vec3 toDrop = drop - position;
    const float distance = glm::length(toDrop);
    const float step = speed * factor * GetEngine().GetTime().DeltaTime();
    // Snapping to the drop point within the last step prevents overshoot and keeps a zero distance
    // out of the division. Speed 3.5, factor 2 and a 0.02 s frame make a step of 0.14 units.
    if (distance <= step || distance <= 0.0f) {
        GetTransform().SetPosition(drop);
    } else {
        GetTransform().SetPosition(position + toDrop / distance * step);
    }
}

// --- Catch and release ------------------------------------------------------------------

void SlimeController::PlayerInterection() {
    AnimationSlimeCatch();
    StartRoutine(CaughtSlime());
}

engine::RoutineOf<"SlimeController", "CaughtSlime"> SlimeController::CaughtSlime() {
    // The collider stays a non-trigger until MountainMelted turns it back.
    if (engine::Collider* collider = OwnCollider())
        collider->SetIsTrigger(false);
    co_await engine::WaitForSeconds(CaughtSeconds);

    engine::GameObject& self = GetGameObject();
    self.SetTag(CollectedSlimeTag);
    if (mountain != nullptr) {
        self.GetTransform().SetPosition(mountain->GetTransform().Position());
    } else {
        platform::Log::Warning("SlimeController: \"" + self.Name() +
                               "\" has no home mountain; it is put away where it was caught.");
    }
    if (self.ChildCount() > 0) {
        // With the slime at (4, 2, 7) its first child goes to (4, 0, 7): same x and z, height
        // zero.
        const glm::vec3 position = self.GetTransform().Position();
        self.Child(0).GetTransform().SetPosition({position.x, 0.0f, position.z});
    }
    // Deactivating ends this routine after the current step, so the last lines still run.
    self.SetActive(false);
    // MountainMelted does not clear the catch flag, so without this line the slime would come out
    // with it still set.
    SetAnimBool(animBoolCatch, false);
    AnimationJumping();
}

void SlimeController::MountainMelted() {
    // A stuck slime may be let out before its first frame ever ran, with no tags copied yet.
    if (!_tagsCopied)
        CopyTags();
    engine::GameObject& self = GetGameObject();
    self.SetTag(TagSlime);
    self.SetActive(true);
    // Looked up afresh, because the agent field is filled in Start, which may not have run yet.
    if (auto* navAgent = self.GetComponent<engine::NavMeshAgent>())
        navAgent->SetEnabled(true);
    if (engine::Collider* collider = OwnCollider())
        collider->SetIsTrigger(true);
    AnimationJumping();
}

void SlimeController::SlimeActivasion() {
    CopyTags();
}

// --- Harvest ----------------------------------------------------------------------------

void SlimeController::AnimationGrowing() {
    SetAnimBool(animBoolJumping, false);
    SetAnimBool(animBoolGrowing, true);
}

void SlimeController::AnimationSmalling() {
    SetAnimBool(animBoolJumping, false);
    SetAnimBool(animBoolSmalling, true);
    // The timer is a second way out: the flag is raised after destroyDelayTime even if the
    // Smalling state never plays through.
    Invoke([this] { AllowDestroy(); }, destroyDelayTime);
}

void SlimeController::AnimationJumping() {
    SetAnimBool(animBoolJumping, true);
}

void SlimeController::AnimationSlimeCatch() {
    SetAnimBool(animBoolCatch, true);
    SetAnimBool(animBoolJumping, false);
}

void SlimeController::AllowDestroy() {
    isSmalling = true;
}

void SlimeController::animSlimeFinalEvent() {
    DestroySlime();
}

// Turns the function name carried by an animation event into a method call; other names are
// ignored.
void SlimeController::OnAnimationEvent(const std::string& function) {
    if (function == "animSlimeFinalEvent") {
        animSlimeFinalEvent();
    } else if (function == "AllowDestroy") {
        AllowDestroy();
    }
}

// --- Helpers ----------------------------------------------------------------------------

void SlimeController::SetAnimBool(const std::string& name, bool value) {
    if (anim != nullptr && !name.empty())
        anim->SetBool(name, value);
}

void SlimeController::DestroySlime() {
    // Two rules may ask in one frame; the slime goes once.
    if (_destroyRequested)
        return;
    _destroyRequested = true;
    GetEngine().Destroy(GetGameObject());
}

// Null when the slime's object has no collider; the callers check for that.
engine::Collider* SlimeController::OwnCollider() const {
    return GetGameObject().GetComponent<engine::Collider>();
}
