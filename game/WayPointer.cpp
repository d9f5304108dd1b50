/*
 * Runs the first-run tutorial as a chain of flags that Update reads each frame to aim the arrow.
 * Start either gives both ground groups away and removes the arrow, or opens the first hint. From
 * there ActivateGroundTutorialComplete moves on to the barn, and OnTriggerEnter moves from the
 * barn to the upgrade house and then closes the panel. OnTriggerStay sets the final flag, on which
 * Update unlocks the upgrade buttons and destroys the arrow.
 */
#include "game/WayPointer.h"

#include <algorithm>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/physics/Collider.h"
#include "game/GameController.h"
#include "game/GroundData.h"
#include "game/PlayerController.h"
#include "game/UIController.h"
#include "platform/IPreferences.h"
#include "platform/Log.h"
#include "platform/Platform.h"

namespace {

bool Is(const std::string& tag, const std::string& expected) {
    // An unset tag matches nothing. Without a GameController the tags stay unfilled, and a plain
    // comparison would then accept objects whose own tag is empty.
    return !expected.empty() && tag == expected;
}

}  // namespace

void WayPointer::Awake() {
    if (!instance)
        instance = this;
}

void WayPointer::Start() {
    GC = GameController::instance.Get();
    GameController* gc = GC.Get();
    if (gc == nullptr) {
        platform::Log::Error(
            "WayPointer: the scene has no GameController; the tutorial runs as a first run and "
            "its progress is not stored.");
    }
    firstTime = gc != nullptr ? gc->data.firstTime : 0;
    UI = UIController::instance.Get();
    Player = PlayerController::instance.Get();
    if (gc != nullptr) {
        TagSlimeMountain = gc->TagSlimeMountain;
        TagBarn = gc->TagBarn;
        TagUpgrade = gc->TagUpgrade;
        TagWayPointer = gc->TagWayPointer;
        TagSecondGrounds = gc->TagSecondGrounds;
        TagThirdGrounds = gc->TagThirdGrounds;
    }

    if (firstTime == 1) {
        ActivateGround(ThirdGrounds);
        ActivateGround(SecondGrounds);
        RemoveArrow();
        return;
    }
    // The panel opens for every stored value except 1, while only 0 is written back as 1 and swaps
    // the upgrade buttons for their inactive images.
    UIController* ui = UI.Get();
    if (ui != nullptr) {
        ui->OpenTutorialPanel();
        ui->TutorialOpenMountain();
    }
    if (firstTime == 0) {
        // Saved at once: a run that ends before the tutorial is finished does not offer it
        // again, the next start gives the ground away instead.
        firstTime = 1;
        if (gc != nullptr)
            gc->data.SetFirstTime(1);
        if (ui != nullptr) {
            ui->ClosePlayerUpgradeButton();
            ui->CloseGunUpgradeButton();
            ui->OpenInactivePlayerImage();
            ui->OpenInactiveGunImage();
        }
    }
}

void WayPointer::Update() {
    // Frames that still run before the object is gone must not move the arrow or open the buttons
    // a second time.
    if (_removed)
        return;
    engine::Transform& transform = GetTransform();
    if (PlayerController* player = Player.Get(); player != nullptr) {
        const glm::vec3 f = player->GetTransform().Position();
        const glm::vec3 c = transform.Position();
        // The frame time serves as the share of the remaining distance to cover: at 0.02 s an
        // arrow 10 units off moves 0.2. The clamp keeps a frame longer than one second from
        // overshooting the target.
        const float t = std::clamp(GetEngine().GetTime().DeltaTime(), 0.0f, 1.0f);
        transform.SetPosition(c + (glm::vec3(f.x, f.y + HoverHeight, f.z) - c) * t);
    }

    // The order decides: the first flag set wins, so isAllDone takes effect only once the three
    // step flags are clear. Between the end of the upgrade step and isAllDone no branch runs, and
    // the arrow follows the player with its last rotation.
    if (isStart) {
        SetLookAt(SlimeMountain);
    } else if (isMountainDone) {
        SetLookAt(Barn);
    } else if (isBarnDone) {
        SetLookAt(UpgradeHouse);
    } else if (isAllDone) {
        RemoveArrow();
        if (UIController* ui = UI.Get(); ui != nullptr) {
            ui->OpenPlayerUpgradeButton();
            ui->OpenGunUpgradeButton();
            ui->CloseInactivePlayerImage();
            ui->CloseInactiveGunImage();
        }
    }
}

void WayPointer::ActivateGroundTutorialComplete() {
    firstTime = 1;
    if (platform::IPreferences* store = platform::Platform::Current().preferences;
        store != nullptr) {
        // Written straight to the preferences, so this also works when there is no GameController.
        store->SetInt("firstTime", 1);
    }
    ActivateGround(SecondGrounds);
    isStart = false;
    isMountainDone = true;
    if (UIController* ui = UI.Get(); ui != nullptr) {
        ui->TutorialCloseMountain();
        ui->TutorialOpenBarn();
    }
}

void WayPointer::OnTriggerEnter(engine::Collider& other) {
    const std::string& tag = other.GetGameObject().Tag();
    UIController* ui = UI.Get();
    // The step flag is tested with the tag, so touching the barn early, or again later, changes
    // nothing.
    if (Is(tag, TagBarn) && isMountainDone) {
        if (ui != nullptr) {
            ui->TutorialCloseBarn();
            ui->TutorialOpenUpgrade();
        }
        isMountainDone = false;
        isBarnDone = true;
    }
    if (Is(tag, TagUpgrade) && isBarnDone) {
        if (ui != nullptr) {
            ui->TutorialCloseUpgrade();
            ui->CloseTutorialPanel();
        }
        isBarnDone = false;
    }
}

// Checked on every stay rather than on entry, because the level can rise above 0 while the arrow
// is already inside the upgrade trigger.
void WayPointer::OnTriggerStay(engine::Collider& other) {
    PlayerController* player = Player.Get();
    if (Is(other.GetGameObject().Tag(), TagUpgrade) && player != nullptr &&
        player->capaticyLevel > 0) {
        isAllDone = true;
    }
}

void WayPointer::ActivateGround(engine::GameObject* ground) {
    if (ground == nullptr) {
        platform::Log::Warning("WayPointer: a ground group is not set; no plot is given away.");
        return;
    }
    for (engine::GameObject* holder : ground->Children()) {
        holder->SetActive(true);
        if (holder->ChildCount() == 0) {
            platform::Log::Warning("WayPointer: \"" + holder->Name() +
                                   "\" holds no plot; nothing is given away for it.");
            // Skipping here keeps Child(0) from being asked for on an empty holder; the remaining
            // holders are still handled.
            continue;
        }
        tempChild = &holder->Child(0);
        if (auto* plot = tempChild->GetComponent<GroundData>()) {
            plot->SetGround();
        } else {
            platform::Log::Warning("WayPointer: \"" + tempChild->Name() +
                                   "\" has no GroundData; nothing is given away for it.");
        }
    }
}

void WayPointer::SetLookAt(engine::GameObject* look) {
    if (look != nullptr)
        GetTransform().LookAt(look->GetTransform().Position());
}

void WayPointer::RemoveArrow() {
    if (_removed)
        return;
    // Set before the destroy request, so later calls return early and the object is destroyed
    // once.
    _removed = true;
    GetEngine().Destroy(GetGameObject());
}
