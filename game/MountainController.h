#pragma once

#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/Routine.h"
#include "engine/core/RoutineHandle.h"

namespace engine {
class Animator;
class Collider;
class GameObject;
}  // namespace engine

class GameController;
class PlayerController;
class SlimeController;
class UIController;
class WayPointer;

// A slime mountain. The farmer melts it by standing in its trigger volume with the flame
// going for the mountain's melt time; the mountain then lets every listed slime out wild,
// grows back and is ready again after its respawn time. Leaving before the melt time
// cancels the melt.
class MountainController : public engine::ComponentBase<MountainController> {
public:
    // --- Scene data ----------------------------------------------------------------------
    // The flame shown while the farmer burns the mountain.
    engine::GameObject* FlameThrower = nullptr;
    // The melting effect shown while the farmer burns the mountain.
    engine::GameObject* MeltParticule = nullptr;
    // The mountain's slimes, released at every melt in list order.
    std::vector<SlimeController*> StuckSlimes;
    std::string animBoolIsTrigger = "isTrigger";
    std::string animBoolIsMelting = "isMelting";
    std::string animBoolIsMeltingBack = "isMeltingBack";
    std::string animBoolIsBackNormal = "isBackNormal";
    // Seconds between the release of the slimes and the start of growing back, for
    // mountains of every colour.
    float purpleMountainRespwanSpeed = 10.0f;

    // --- Set by the mountain itself ------------------------------------------------------
    engine::Animator* anim = nullptr;
    // True from the farmer's entry until it leaves or the cycle ends.
    bool isMeltingContinue = false;
    // The melt routine started by the farmer's last entry.
    engine::RoutineHandle mountainCoroutine;
    engine::Ref<GameController> GC;
    engine::Ref<PlayerController> Player;
    engine::Ref<UIController> UI;
    engine::Ref<WayPointer> WP;

    // Copies of the registry's tags.
    std::string TagSlime;
    std::string TagFarmer;
    std::string TagSlimeMountain;
    std::string TagBlueMountain;
    std::string TagPurpleMountain;
    std::string TagRedMountain;
    std::string TagWayPointer;

    // The fixed waits of the melt cycle, in seconds.
    static constexpr float MeltingSeconds = 2.0f;
    static constexpr float RespawnExtraSeconds = 1.0f;
    static constexpr float GrowingBackSeconds = 5.0f;
    static constexpr float SettlingSeconds = 2.0f;

    // --- Operations ----------------------------------------------------------------------
    // Takes the registry and copies the tags; also called by a plot when it opens.
    void GetTags();
    // The melt cycle started by the farmer's entry.
    engine::RoutineOf<"MountainController", "MountainBoolControl"> MountainBoolControl();
    // Lets every listed slime out wild.
    void MeltMountain();
    void MountainTriggeredTrue();
    void MountainTriggeredFalse();
    void MountainMeltingAnimation();
    void MountainMeltingBackAnimation();
    // Seconds of flame that melt this mountain now: the farmer's gun power plus the extra
    // seconds of the mountain's colour; 0 for a tag that names no mountain.
    float MeltTime() const;

    // --- Engine hooks --------------------------------------------------------------------
    void Awake() override;
    void Start() override;
    void OnTriggerEnter(engine::Collider& other) override;
    void OnTriggerExit(engine::Collider& other) override;

private:
    void SetAnimBool(const std::string& name, bool value);
    void SetColliderOn(bool on);
    static void Show(engine::GameObject* object, bool shown);
};
