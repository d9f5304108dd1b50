/*
 * Sells a plot of land to the farmer and reopens it in later runs. A trigger contact with enough
 * coins leads to SetGround, which opens the plot and records it in the preferences store, and then
 * to RemainingCoin, which takes the price; Start reopens a recorded plot without charge or
 * animation. Separately, Update applies the land rules each frame, judging by the renderers of
 * certain plots whether they are bought and so which further land is open.
 */
#include "game/GroundData.h"

#include "engine/anim/Animator.h"
#include "engine/anim/MeshRenderer.h"
#include "engine/core/GameObject.h"
#include "engine/nav/NavMeshObstacle.h"
#include "engine/physics/Collider.h"
#include "engine/ui/Canvas.h"
#include "game/CameraController.h"
#include "game/GameController.h"
#include "game/MountainController.h"
#include "game/PlayerController.h"
#include "game/Saturating.h"
#include "game/SlimeController.h"
#include "game/UIController.h"
#include "game/WayPointer.h"
#include "platform/IPreferences.h"
#include "platform/Log.h"
#include "platform/Platform.h"

namespace {

// The parts of a plot's object, by child position.
constexpr std::size_t ContentsChild = 0;
constexpr std::size_t UnboughtLookChild = 1;
constexpr std::size_t OpenLandChild = 2;

platform::IPreferences* Store() {
    return platform::Platform::Current().preferences;
}

void SetChildActive(engine::GameObject* object, std::size_t index, bool active) {
    if (object != nullptr && object->ChildCount() > index)
        object->Child(index).SetActive(active);
}

}  // namespace

void GroundData::Awake() {
    // The tutorial can buy a plot before its first frame, so the key exists from creation.
    FormKey();
}

void GroundData::FormKey() {
    // Horizontal index 2 and vertical index 3 give "H2V3". Two plots with the same pair would
    // share one saved state, and a changed format would lose the plots already recorded.
    mainIndex = "H" + horizontalIndex + "V" + verticalIndex;
}

void GroundData::Start() {
    WP = WayPointer::instance.Get();
    GC = GameController::instance.Get();
    Player = PlayerController::instance.Get();
    UI = UIController::instance.Get();
    Camera = CameraController::instance.Get();
    if (GameController* gc = GC.Get(); gc != nullptr) {
        TagFarmer = gc->TagFarmer;
        TagNewGround = gc->TagNewGround;
    } else {
        platform::Log::Error("GroundData: the scene has no GameController; plot " + mainIndex +
                             " cannot be bought.");
    }

    FormKey();
    platform::IPreferences* store = Store();
    if (store == nullptr) {
        platform::Log::Error("GroundData: no preferences store is installed; plot " + mainIndex +
                             " starts for sale.");
        return;
    }
    // The reset has to precede the read below, which then finds 0 and leaves the plot for sale.
    if (GC && GC->resetGrounds)
        store->SetInt(mainIndex, 0);
    if (store->GetInt(mainIndex, 0) == 1) {
        ActivateGround();
        SetGroundObstacles();
    }
}

void GroundData::OnTriggerEnter(engine::Collider& other) {
    if (TagFarmer.empty() || other.GetGameObject().Tag() != TagFarmer)
        return;
    PlayerController* player = Player.Get();
    if (player == nullptr)
        return;
    // Widened, so that no price and no coin amount can overflow the comparison.
    if (static_cast<long long>(fieldCost) - player->coinAmount <= 0) {
        // Having exactly the price is enough: cost 50 with 50 coins gives 0 and buys, with 49
        // coins it gives 1 and does not. SetGround goes first so that its key is already in the
        // store when RemainingCoin saves.
        SetGround();
        RemainingCoin();
        if (SaleSign != nullptr)
            SaleSign->SetActive(false);
    }
}

// Opens and records the plot without looking at the coins, so the caller has to check and take the
// price.
void GroundData::SetGround() {
    ActivateGround();
    AnimationNewGround();
    if (mainIndex.empty())
        FormKey();
    // No save here: the coin amount saved right after a purchase makes the key durable
    // with it, and the real store commits every write anyway.
    if (platform::IPreferences* store = Store(); store != nullptr) {
        store->SetInt(mainIndex, 1);
    } else {
        platform::Log::Error("GroundData: no preferences store is installed; plot " + mainIndex +
                             " will be for sale again at the next start.");
    }
    SetGroundObstacles();
}

void GroundData::ActivateGround() {
    engine::GameObject& self = GetGameObject();
    engine::GameObject* contents =
        self.ChildCount() > ContentsChild ? &self.Child(ContentsChild) : nullptr;
    if (contents != nullptr) {
        // Slimes and mountains among the direct children are set up before the contents are
        // switched on; deeper descendants are not searched.
        for (engine::GameObject* child : contents->Children()) {
            if (auto* slime = child->GetComponent<SlimeController>()) {
                slime->SlimeActivasion();
            } else if (auto* mountain = child->GetComponent<MountainController>()) {
                mountain->GetTags();
            }
        }
        contents->SetActive(true);
    }
    // Disabling comes before the trigger flag is cleared below, so a trigger collider does not
    // become an enabled solid one in between.
    engine::Collider* collider = self.GetComponent<engine::Collider>();
    if (collider != nullptr)
        collider->SetEnabled(false);
    if (auto* obstacle = self.GetComponent<engine::NavMeshObstacle>())
        obstacle->SetEnabled(false);
    if (canvas != nullptr)
        canvas->SetEnabled(false);
    if (collider != nullptr)
        collider->SetIsTrigger(false);
    // IsBought reads this as the mark of a bought plot, so the renderer has to stay disabled until
    // the purchase.
    if (auto* renderer = self.GetComponent<engine::MeshRenderer>())
        renderer->SetEnabled(true);
    SetChildActive(&self, UnboughtLookChild, false);
    if (SaleSign != nullptr)
        SaleSign->SetActive(false);
}

void GroundData::SetGroundObstacles() {
    for (engine::GameObject* obstacle : groundObstaclesList) {
        if (obstacle == nullptr)
            continue;
        if (auto* carve = obstacle->GetComponent<engine::NavMeshObstacle>())
            carve->SetEnabled(false);
        obstacle->SetActive(false);
    }
}

void GroundData::AnimationNewGround() {
    if (anim != nullptr && !animBoolNewGround.empty())
        anim->SetBool(animBoolNewGround, true);
}

void GroundData::RemainingCoin() {
    PlayerController* player = Player.Get();
    if (player == nullptr)
        return;
    player->coinAmount = Saturating::Subtract(player->coinAmount, fieldCost);
    if (GameController* gc = GC.Get(); gc != nullptr)
        gc->data.SetCoinAmount(player->coinAmount);
    if (UIController* ui = UI.Get(); ui != nullptr)
        UIController::ShowNumber(ui->textCoinAmount, player->coinAmount);
}

void GroundData::OpenDiffrentLands(const std::vector<engine::GameObject*>& list) {
    for (engine::GameObject* object : list) {
        if (object != nullptr)
            object->SetActive(true);
    }
}

// A null plot or one without a renderer counts as unbought, so the land that depends on it stays
// closed.
bool GroundData::IsBought(const engine::GameObject* plot) {
    if (plot == nullptr)
        return false;
    const auto* renderer = plot->GetComponent<engine::MeshRenderer>();
    return renderer != nullptr && renderer->Enabled();
}

// --- Land rules -------------------------------------------------------------------------

void GroundData::Update() {
    ApplyLandRules();
}

// The rules run in order and the later one wins. With the last easy plot bought and the last
// middle plot not, middle land opens and hard land closes; with only the last middle plot bought,
// the first rule closes hard land and the final one opens it again in the same call. Slime images
// and texts are switched on here but not off, and land opens even without a UI.
void GroundData::ApplyLandRules() {
    UIController* ui = UI.Get();

    if (!IsBought(easyLandLastGround)) {
        SetLandOpen(midLandFirstGround, false);
        SetLandOpen(hardLandFirstGround, false);
        for (engine::GameObject* plot : midGroundList)
            SetChildTwoShown(plot, false);
        for (engine::GameObject* plot : hardGroundList)
            SetChildTwoShown(plot, false);
    } else {
        SetLandOpen(midLandFirstGround, true);
        if (ui != nullptr) {
            ui->SetSlimeImages(ui->imagePurpleSlime, true);
            ui->SetSlimeText(ui->textPurpleSlime, true);
        }
        for (engine::GameObject* plot : midGroundList)
            SetChildTwoShown(plot, true);
    }

    if (IsBought(BlueLandFirstGround) && ui != nullptr) {
        ui->SetSlimeImages(ui->imageBlueSlime, true);
        ui->SetSlimeText(ui->textBlueSlime, true);
    }

    if (!IsBought(midLandLastGround)) {
        SetLandOpen(hardLandFirstGround, false);
        for (engine::GameObject* plot : hardGroundList)
            SetChildTwoShown(plot, false);
    } else {
        SetLandOpen(hardLandFirstGround, true);
        if (ui != nullptr) {
            ui->SetSlimeImages(ui->imageRedSlime, true);
            ui->SetSlimeText(ui->textRedSlime, true);
        }
        for (engine::GameObject* plot : hardGroundList)
            SetChildTwoShown(plot, true);
    }
}

// A purchase on contact starts from OnTriggerEnter, so the trigger flag puts the plot up for sale.
// The collider's enabled state is left alone: a plot already bought keeps the collider that
// ActivateGround disabled, although this runs every frame.
void GroundData::SetLandOpen(engine::GameObject* firstGround, bool open) {
    if (firstGround == nullptr)
        return;
    if (auto* collider = firstGround->GetComponent<engine::Collider>())
        collider->SetIsTrigger(open);
    SetChildTwoShown(firstGround, open);
}

// The two is a zero-based position, so this is the third child; a null plot or one with fewer
// children is passed over.
void GroundData::SetChildTwoShown(engine::GameObject* plot, bool shown) {
    SetChildActive(plot, OpenLandChild, shown);
}
