#pragma once

#include <cstdint>
#include <string>

#include <glm/glm.hpp>

#include "engine/anim/IAnimationEventReceiver.h"
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/Routine.h"

namespace engine {
class Animator;
class Collider;
class GameObject;
class NavMeshAgent;
}  // namespace engine

class GameController;
class PlayerController;
class UIController;
class WayPointer;

// One component serves every slime of the game; its kind is its tag. Wild slimes ("Slime")
// wander on the navigation mesh until the farmer catches them; a caught slime is put away,
// hidden, at its home mountain ("CollectedSlime") until that mountain melts again. Released
// slimes walk from the barn's drop point until the barn harvests them ("HarvestedSlime"),
// after which they grow or shrink and are destroyed.
class SlimeController : public engine::ComponentBase<SlimeController>,
                        public engine::IAnimationEventReceiver {
public:
    // --- Scene data ----------------------------------------------------------------------
    float speed = 3.5f;
    // Radius of the random walk, in world units.
    float walkRadius = 10.0f;
    // Colour index 0-3: cyan, blue, purple, red.
    std::int32_t index = 0;
    std::string animBoolGrowing = "isGrowing";
    std::string animBoolSmalling = "isSmalling";
    std::string animBoolJumping = "isJumping";
    std::string animBoolCatch = "isCatch";
    // The home mountain, where a caught slime is put away.
    engine::GameObject* mountain = nullptr;
    // The barn's drop point; the farmer sets it on released slimes.
    engine::GameObject* barnLocation = nullptr;

    // --- Set by the slime itself ---------------------------------------------------------
    // Found at creation on the slime's object or its children.
    engine::Animator* anim = nullptr;
    // The agent on the slime's own object, taken at the first frame; may be absent.
    engine::NavMeshAgent* agent = nullptr;
    // Set by AllowDestroy(): the slime is destroyed at the next frame.
    bool isSmalling = false;
    // Seconds from the start of shrinking to AllowDestroy().
    float destroyDelayTime = 5.0f;
    // Last random destination and the raw point it was sampled from.
    glm::vec3 finalPosition{0.0f};
    glm::vec3 randomPosition{0.0f};

    engine::Ref<GameController> GC;
    engine::Ref<PlayerController> Player;
    engine::Ref<UIController> UI;
    engine::Ref<WayPointer> WP;

    // Copies of the registry's tags.
    std::string TagSlime;
    std::string TagCollectedSlime;
    std::string TagBarn;
    std::string TagBarnLocation;
    std::string TagSlimeMountain;
    std::string TagHarvestedSlime;
    std::string TagFarmer;
    std::string TagShootedSlime;
    std::string TagBlueMountain;
    std::string TagPurpleMountain;
    std::string TagRedMountain;
    std::string TagBlueSlime;
    std::string TagPurpleSlime;
    std::string TagRedSlime;

    // The literal tags that the rules compare against besides the copied fields.
    static constexpr const char* SlimeTag = "Slime";
    static constexpr const char* CollectedSlimeTag = "CollectedSlime";
    static constexpr const char* HarvestedSlimeTag = "HarvestedSlime";
    // The base-layer states of the slime's animation controller.
    static constexpr const char* GrowingState = "Growing";
    static constexpr const char* SmallingState = "Smalling";
    // Seconds between the farmer's touch and the slime being put away.
    static constexpr float CaughtSeconds = 0.8f;

    // --- Operations ----------------------------------------------------------------------
    // A random reachable point near the slime; the world origin when none was found.
    glm::vec3 RandomNavMeshLocation();
    // The farmer caught this slime.
    void PlayerInterection();
    // A mountain whose list holds this slime melted: the slime comes out wild.
    void MountainMelted();
    // A plot holding this slime opened: take the registry and copy the tags again.
    void SlimeActivasion();
    // The barn harvested this slime: it grows (one of five) or shrinks (the others).
    void AnimationGrowing();
    void AnimationSmalling();
    void AnimationJumping();
    void AnimationSlimeCatch();
    void AllowDestroy();
    // Destroys the slime at once; the slime's animations may call it as an event.
    void animSlimeFinalEvent();

    // Puts the caught slime away at its home mountain after CaughtSeconds.
    engine::RoutineOf<"SlimeController", "CaughtSlime"> CaughtSlime();

    // --- Engine hooks --------------------------------------------------------------------
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnTriggerEnter(engine::Collider& other) override;
    void OnTriggerStay(engine::Collider& other) override;
    void OnAnimationEvent(const std::string& function) override;

private:
    // Takes the registry and copies its tags; false (and a log line) without a registry.
    bool CopyTags();
    // The four mountain checks shared by contact begin and contact stay.
    void CheckMountainContact(engine::GameObject& other);
    // Walks a harvested slime in the barn toward the drop point.
    void MoveTowardDropPoint(float factor);
    void SetAnimBool(const std::string& name, bool value);
    void DestroySlime();
    engine::Collider* OwnCollider() const;

    bool _tagsCopied = false;
    bool _destroyRequested = false;
};
