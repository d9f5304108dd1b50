#pragma once

#include <cstdint>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/ContextStatic.h"
#include "engine/core/Ref.h"

namespace engine {
class Collider;
class GameObject;
}  // namespace engine

class GameController;
class PlayerController;
class UIController;

// The first-run tutorial: an arrow that hovers above the farmer and points at the next
// goal (the slime mountain, the barn, the upgrade house) while the tutorial panel shows the
// matching hint. It also gives ground away: the second ground group when the first step
// ends, and on every later run both groups at start, without a tutorial.
class WayPointer : public engine::ComponentBase<WayPointer> {
public:
    // --- Scene data ----------------------------------------------------------------------
    // The three goals the arrow points at.
    engine::GameObject* SlimeMountain = nullptr;
    engine::GameObject* Barn = nullptr;
    engine::GameObject* UpgradeHouse = nullptr;
    // The open step: 1 (mountain), 2 (barn), 3 (upgrade house), and the end.
    bool isStart = true;
    bool isMountainDone = false;
    bool isBarnDone = false;
    bool isAllDone = false;
    // Ground groups: each direct child holds a plot as its first child.
    engine::GameObject* SecondGrounds = nullptr;
    engine::GameObject* ThirdGrounds = nullptr;

    // --- Set by the pointer itself -------------------------------------------------------
    // The stored flag as loaded: 0 before the first run's tutorial started, then 1.
    std::int32_t firstTime = 0;
    // The plot handled last.
    engine::GameObject* tempChild = nullptr;
    engine::Ref<GameController> GC;
    engine::Ref<UIController> UI;
    engine::Ref<PlayerController> Player;
    std::string TagSlimeMountain;
    std::string TagBarn;
    std::string TagUpgrade;
    std::string TagWayPointer;
    std::string TagSecondGrounds;
    std::string TagThirdGrounds;

    // The tutorial pointer of the scene; the first live one wins, and a destroyed one
    // counts as none.
    static inline engine::ContextStatic<engine::Ref<WayPointer>, "WayPointer.instance"> instance;

    // How high above the farmer the arrow hovers.
    static constexpr float HoverHeight = 10.0f;

    // --- Operations ----------------------------------------------------------------------
    // Ends step 1; the farmer calls it when it carries five slimes of one colour.
    void ActivateGroundTutorialComplete();
    // Buys every plot of a ground group free of charge.
    void ActivateGround(engine::GameObject* ground);
    // Turns the arrow so that its forward axis points at the object.
    void SetLookAt(engine::GameObject* look);

    // --- Engine hooks --------------------------------------------------------------------
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnTriggerEnter(engine::Collider& other) override;
    void OnTriggerStay(engine::Collider& other) override;

private:
    // Removes the arrow (at the end of the frame) once.
    void RemoveArrow();

    bool _removed = false;
};
