#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"

namespace engine {
class Animator;
class Canvas;
class Collider;
class GameObject;
class Label;
}  // namespace engine

class CameraController;
class GameController;
class PlayerController;
class UIController;
class WayPointer;

// One plot of the farm's grid. A plot is for sale until the farmer walks into it with at
// least its price; then it is bought at once: the price is taken, its contents (child 0:
// slimes and mountains) appear, its obstacles go and the store remembers it under its key,
// so it is restored without charge at the next start.
//
// Every plot also applies the land rules each frame: the mid land opens when the easy
// land's last plot is bought, the hard land when the mid land's last plot is bought. A plot
// counts as bought when its mesh renderer is on.
class GroundData : public engine::ComponentBase<GroundData> {
public:
    // --- Scene data ----------------------------------------------------------------------
    std::int32_t fieldCost = 0;
    // Grid coordinates; they only form the plot's key.
    std::string horizontalIndex;
    std::string verticalIndex;
    engine::Animator* anim = nullptr;
    std::string animBoolNewGround = "isNewGround";
    // The price display.
    engine::Canvas* canvas = nullptr;
    engine::Label* amountText = nullptr;
    engine::GameObject* SaleSign = nullptr;
    // Removed when this plot is bought; each carries a navigation obstacle.
    std::vector<engine::GameObject*> groundObstaclesList;
    // Anchors of the land rules.
    engine::GameObject* easyLandLastGround = nullptr;
    engine::GameObject* midLandFirstGround = nullptr;
    engine::GameObject* midLandLastGround = nullptr;
    engine::GameObject* hardLandFirstGround = nullptr;
    engine::GameObject* BlueLandFirstGround = nullptr;
    std::vector<engine::GameObject*> midGroundList;
    std::vector<engine::GameObject*> hardGroundList;

    // --- Set by the plot itself ----------------------------------------------------------
    // The plot's key in the store: "H" + horizontalIndex + "V" + verticalIndex.
    std::string mainIndex;
    engine::Ref<GameController> GC;
    engine::Ref<WayPointer> WP;
    engine::Ref<PlayerController> Player;
    engine::Ref<UIController> UI;
    engine::Ref<CameraController> Camera;
    std::string TagFarmer;
    std::string TagNewGround;

    // --- Operations ----------------------------------------------------------------------
    // Buys the plot without charge, with its purchase animation, and stores it.
    void SetGround();
    // Shows the plot as bought.
    void ActivateGround();
    // Removes the plot's obstacles.
    void SetGroundObstacles();
    void AnimationNewGround();
    // Takes the price from the farmer's coins and saves them.
    void RemainingCoin();
    // Shows every object of the list.
    void OpenDiffrentLands(const std::vector<engine::GameObject*>& list);

    // Whether the plot object counts as bought: its mesh renderer is on.
    static bool IsBought(const engine::GameObject* plot);

    // --- Engine hooks --------------------------------------------------------------------
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnTriggerEnter(engine::Collider& other) override;

private:
    // Forms mainIndex from the two indices.
    void FormKey();
    // The land rules, applied every frame.
    void ApplyLandRules();
    // Makes a first plot of a land buyable (trigger, child 2 shown) or not (solid, hidden).
    static void SetLandOpen(engine::GameObject* firstGround, bool open);
    static void SetChildTwoShown(engine::GameObject* plot, bool shown);
};
