/*
 * Tells the component registry which scene keys fill which members of the farm's components. Plain
 * members are bound by key and member pointer, while a plot's price and the HUD's button wiring go
 * through reader functions that check the value first. Those readers report through a string:
 * empty means success, and other text says what was wrong and where. Wiring a button takes two
 * phases: the entry's shape and operation name are checked while the JSON is read, and the
 * subscription waits in the load context until the button reference can be used.
 */
#include "app/GameComponents.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "engine/anim/Animator.h"
#include "engine/core/Ref.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Joystick.h"
#include "engine/ui/Label.h"
#include "engine/ui/Panel.h"
#include "game/BarnController.h"
#include "game/CameraController.h"
#include "game/GameController.h"
#include "game/GroundData.h"
#include "game/MountainController.h"
#include "game/PlayerController.h"
#include "game/SlimeController.h"
#include "game/UIController.h"
#include "game/WayPointer.h"

namespace app {

namespace {

using engine::Json;
using engine::LoadContext;

// The HUD operations a button may run: every operation of the HUD that takes nothing.
using HudOperation = void (UIController::*)();

// Turns a scene's operation name into a member function pointer, or null when the name is not in
// the table. ReadButtonWiring makes the null into a load error, so a stored operation is never
// null.
HudOperation FindHudOperation(const std::string& name) {
    // The strings are what scene files contain, so they have to stay as they are even if a method
    // is renamed. A new HUD operation can't be reached from a scene until it has a row here.
    static const std::pair<const char*, HudOperation> operations[] = {
        {"OpenUpgradePanel", &UIController::OpenUpgradePanel},
        {"CloseUpgradePanel", &UIController::CloseUpgradePanel},
        {"OpenTutorialPanel", &UIController::OpenTutorialPanel},
        {"CloseTutorialPanel", &UIController::CloseTutorialPanel},
        {"GunUpgradeButton", &UIController::GunUpgradeButton},
        {"PlayerUpgradeButton", &UIController::PlayerUpgradeButton},
        {"CapacityUpgradeButton", &UIController::CapacityUpgradeButton},
        {"TutorialOpenMountain", &UIController::TutorialOpenMountain},
        {"TutorialCloseMountain", &UIController::TutorialCloseMountain},
        {"TutorialOpenBarn", &UIController::TutorialOpenBarn},
        {"TutorialCloseBarn", &UIController::TutorialCloseBarn},
        {"TutorialOpenUpgrade", &UIController::TutorialOpenUpgrade},
        {"TutorialCloseUpgrade", &UIController::TutorialCloseUpgrade},
        {"OpenPlayerUpgradeButton", &UIController::OpenPlayerUpgradeButton},
        {"ClosePlayerUpgradeButton", &UIController::ClosePlayerUpgradeButton},
        {"OpenGunUpgradeButton", &UIController::OpenGunUpgradeButton},
        {"CloseGunUpgradeButton", &UIController::CloseGunUpgradeButton},
        {"OpenInactivePlayerImage", &UIController::OpenInactivePlayerImage},
        {"CloseInactivePlayerImage", &UIController::CloseInactivePlayerImage},
        {"OpenInactiveGunImage", &UIController::OpenInactiveGunImage},
        {"CloseInactiveGunImage", &UIController::CloseInactiveGunImage},
    };
    for (const auto& [operationName, operation] : operations) {
        // Because name is a std::string, this compares characters and not addresses. Case counts:
        // "GunUpgradeButton" matches, "gunUpgradeButton" does not.
        if (name == operationName)
            return operation;
    }
    return nullptr;
}

// "onClick": [{"button": {"ref": "HUD/Upgrades/GunButton"}, "call": "GunUpgradeButton"}]
// Each press of the button runs the HUD operation. The handler holds the HUD weakly, so a
// press after the HUD is gone does nothing.
std::string ReadButtonWiring(UIController& ui, const Json& v, LoadContext& ctx) {
    // An empty array passes this check and simply wires nothing.
    if (!v.is_array())
        return "expected an array of {\"button\": reference, \"call\": operation name}";
    // Reading stops at the first bad entry. Entries before it have already queued their deferred
    // subscriptions by then, so an error return does not undo them.
    for (std::size_t i = 0; i < v.size(); ++i) {
        const Json& entry = v[i];
        // The position prefixes each message, counted from zero: a bad operation name in the
        // second entry is reported as "[1].call: ...".
        const std::string at = "[" + std::to_string(i) + "]";
        if (!entry.is_object())
            return at + ": expected {\"button\": reference, \"call\": operation name}";
        // Unknown keys are refused before the required ones are looked for, so a misspelled
        // "buton" is reported under that spelling and not as a missing button.
        for (const auto& [key, value] : entry.items()) {
            if (key != "button" && key != "call")
                return at + "." + key + ": unknown member of a button wiring";
        }
        // The contains test has to come first, so that the lookup with [] runs on a key that is
        // present.
        if (!entry.contains("call") || !entry["call"].is_string())
            return at + ".call: expected the name of a HUD operation";
        const std::string call = entry["call"].get<std::string>();
        // The name is resolved during reading, so a wrong one fails the load instead of going
        // unnoticed until somebody presses the button.
        const HudOperation operation = FindHudOperation(call);
        if (operation == nullptr)
            return at + ".call: UIController has no operation \"" + call + "\"";
        // An explicit null gets the same message as a missing key, since a wiring without a button
        // has no use.
        if (!entry.contains("button") || entry["button"].is_null())
            return at + ".button: expected a reference to a button";

        // The reference is resolved once every object exists; the subscription follows it.
        auto button = std::make_shared<engine::Button*>(nullptr);
        // The reader is given the shared slot and not a local pointer, because the slot may be
        // filled after this function has returned. This call has to stay ahead of the Defer below,
        // which relies on the slot being filled when its step runs.
        std::string error =
            engine::FieldReader<engine::Button*>::Read(entry["button"], *button, ctx);
        if (!error.empty())
            return at + ".button: " + error;
        // Everything is captured by value because the loop's locals are gone when this runs. The
        // shared pointer keeps the slot alive until then, and the copy of the position lets a late
        // error still name its entry. Two entries for the same button subscribe twice, once for
        // each operation.
        ctx.Defer([button, hud = engine::Ref<UIController>(&ui), operation, at]() {
            if (*button == nullptr)
                return at + ".button: expected a reference to a button";
            (*button)->OnClick.Subscribe([hud, operation] {
                if (UIController* target = hud.Get())
                    (target->*operation)();
            });
            // The deferred step reports the way the readers do, with an empty string for success.
            return std::string();
        });
    }
    // Success here means that the entries were well formed. A button that turns out to be null is
    // reported later, by the deferred step.
    return {};
}

// A plot's price: a negative one would pay the farmer for walking in.
std::string ReadFieldCost(GroundData& plot, const Json& v, LoadContext& ctx) {
    // The value goes into a local first, so a failed read or a refused price leaves the plot's
    // fieldCost as it was.
    std::int32_t cost = 0;
    std::string error = engine::FieldReader<std::int32_t>::Read(v, cost, ctx);
    if (!error.empty())
        return error;
    // Zero is accepted, which allows a free plot; -1 is refused.
    if (cost < 0)
        return "expected a price of 0 or more";
    plot.fieldCost = cost;
    return {};
}

}  // namespace

// Each string is the key a scene file uses and each member pointer is where the value goes.
// Renaming a C++ member leaves scenes valid as long as its string stays the same, while changing a
// string breaks the scenes that use it.
void RegisterGameComponents(engine::ComponentRegistry& registry) {
    // Keys such as "TagHarvastedSlime" and "TagShootedSlime" have to be spelled in scenes exactly
    // as here. The cyan, blue, purple and red slime tags also decide which slimes GameState counts
    // as released, and one left empty matches no slime there.
    registry.Add<GameController>("GameController")
        .Field("resetGrounds", &GameController::resetGrounds)
        .Field("TagBarn", &GameController::TagBarn)
        .Field("TagCollectedSlime", &GameController::TagCollectedSlime)
        .Field("TagBarnLocation", &GameController::TagBarnLocation)
        .Field("TagFarmer", &GameController::TagFarmer)
        .Field("TagHarvastedSlime", &GameController::TagHarvastedSlime)
        .Field("TagShootedSlime", &GameController::TagShootedSlime)
        .Field("TagGunLocation", &GameController::TagGunLocation)
        .Field("TagNewGround", &GameController::TagNewGround)
        .Field("TagUpgrade", &GameController::TagUpgrade)
        .Field("TagSlimeMountain", &GameController::TagSlimeMountain)
        .Field("TagBlueMountain", &GameController::TagBlueMountain)
        .Field("TagPurpleMountain", &GameController::TagPurpleMountain)
        .Field("TagRedMountain", &GameController::TagRedMountain)
        .Field("TagSlime", &GameController::TagSlime)
        .Field("TagCyanSlime", &GameController::TagCyanSlime)
        .Field("TagBlueSlime", &GameController::TagBlueSlime)
        .Field("TagPurpleSlime", &GameController::TagPurpleSlime)
        .Field("TagRedSlime", &GameController::TagRedSlime)
        .Field("TagWayPointer", &GameController::TagWayPointer)
        .Field("TagSecondGrounds", &GameController::TagSecondGrounds)
        .Field("TagThirdGrounds", &GameController::TagThirdGrounds);

    // Coins, levels and upgrade prices have no key here, so a scene cannot set them through this
    // registration. CollectedSlimes does have one, and GameState reports its first four entries as
    // the carried slimes.
    registry.Add<PlayerController>("PlayerController")
        .Field("joystick", &PlayerController::joystick)
        .Field("anim", &PlayerController::anim)
        .Field("animBoolStanding", &PlayerController::animBoolStanding)
        .Field("animBoolRunning", &PlayerController::animBoolRunning)
        .Field("animBoolJumping", &PlayerController::animBoolJumping)
        .Field("animBoolFlameThrower", &PlayerController::animBoolFlameThrower)
        .Field("barnLocation", &PlayerController::barnLocation)
        .Field("slimeVacuum", &PlayerController::slimeVacuum)
        .Field("myAgent", &PlayerController::myAgent)
        .Field("CollectedSlimes", &PlayerController::CollectedSlimes)
        .Field("CloneTemplates", &PlayerController::CloneTemplates);

    // GameState uses index as the colour slot of a harvest, so a value outside 0 to 3 leaves that
    // slime's harvest uncounted. It also looks up animBoolGrowing in the slime's animator, and a
    // name the animator lacks has the same effect.
    registry.Add<SlimeController>("SlimeController")
        .Field("speed", &SlimeController::speed)
        .Field("walkRadius", &SlimeController::walkRadius)
        .Field("index", &SlimeController::index)
        .Field("animBoolGrowing", &SlimeController::animBoolGrowing)
        .Field("animBoolSmalling", &SlimeController::animBoolSmalling)
        .Field("animBoolJumping", &SlimeController::animBoolJumping)
        .Field("animBoolCatch", &SlimeController::animBoolCatch)
        .Field("mountain", &SlimeController::mountain)
        .Field("barnLocation", &SlimeController::barnLocation);

    // "MeltParticule" and "purpleMountainRespwanSpeed" are the spellings scenes must use. Tidying
    // either string would stop it matching existing scene files.
    registry.Add<MountainController>("MountainController")
        .Field("FlameThrower", &MountainController::FlameThrower)
        .Field("MeltParticule", &MountainController::MeltParticule)
        .Field("StuckSlimes", &MountainController::StuckSlimes)
        .Field("animBoolIsTrigger", &MountainController::animBoolIsTrigger)
        .Field("animBoolIsMelting", &MountainController::animBoolIsMelting)
        .Field("animBoolIsMeltingBack", &MountainController::animBoolIsMeltingBack)
        .Field("animBoolIsBackNormal", &MountainController::animBoolIsBackNormal)
        .Field("purpleMountainRespwanSpeed", &MountainController::purpleMountainRespwanSpeed);

    // The barn's populations start empty and its coin effect is its children: nothing to set.
    registry.Add<BarnController>("BarnController");

    // The price goes through ReadFieldCost for its range check, and the other members are bound
    // directly. The key that GameState lists for a bought plot, mainIndex, is not among the
    // settable fields.
    registry.Add<GroundData>("GroundData")
        .Custom("fieldCost", ReadFieldCost)
        .Field("horizontalIndex", &GroundData::horizontalIndex)
        .Field("verticalIndex", &GroundData::verticalIndex)
        .Field("anim", &GroundData::anim)
        .Field("animBoolNewGround", &GroundData::animBoolNewGround)
        .Field("canvas", &GroundData::canvas)
        .Field("amountText", &GroundData::amountText)
        .Field("SaleSign", &GroundData::SaleSign)
        .Field("groundObstaclesList", &GroundData::groundObstaclesList)
        .Field("easyLandLastGround", &GroundData::easyLandLastGround)
        .Field("midLandFirstGround", &GroundData::midLandFirstGround)
        .Field("midLandLastGround", &GroundData::midLandLastGround)
        .Field("hardLandFirstGround", &GroundData::hardLandFirstGround)
        .Field("BlueLandFirstGround", &GroundData::BlueLandFirstGround)
        .Field("midGroundList", &GroundData::midGroundList)
        .Field("hardGroundList", &GroundData::hardGroundList);

    // GameState tests isStart, isMountainDone and isBarnDone in that order and takes the first
    // that is true. A scene that sets both isStart and isBarnDone is therefore reported at step 1,
    // not 3.
    registry.Add<WayPointer>("WayPointer")
        .Field("SlimeMountain", &WayPointer::SlimeMountain)
        .Field("Barn", &WayPointer::Barn)
        .Field("UpgradeHouse", &WayPointer::UpgradeHouse)
        .Field("isStart", &WayPointer::isStart)
        .Field("isMountainDone", &WayPointer::isMountainDone)
        .Field("isBarnDone", &WayPointer::isBarnDone)
        .Field("isAllDone", &WayPointer::isAllDone)
        .Field("SecondGrounds", &WayPointer::SecondGrounds)
        .Field("ThirdGrounds", &WayPointer::ThirdGrounds);

    // "onClick" is not bound to a member: its reader subscribes to the buttons and stores nothing
    // in the HUD. The button fields above it, such as buttonGunDev, are separate, and filling one
    // here does not connect a press to an operation.
    registry.Add<UIController>("UIController")
        .Field("PanelDevelopment", &UIController::PanelDevelopment)
        .Field("buttonGunDev", &UIController::buttonGunDev)
        .Field("buttonPlayerDev", &UIController::buttonPlayerDev)
        .Field("buttonExitPanel", &UIController::buttonExitPanel)
        .Field("buttonCapacityDev", &UIController::buttonCapacityDev)
        .Field("ImagePlayerInactive", &UIController::ImagePlayerInactive)
        .Field("ImageGunInactive", &UIController::ImageGunInactive)
        .Field("PanelInGame", &UIController::PanelInGame)
        .Field("textCoinAmount", &UIController::textCoinAmount)
        .Field("imageBlueSlime", &UIController::imageBlueSlime)
        .Field("imagePurpleSlime", &UIController::imagePurpleSlime)
        .Field("imageRedSlime", &UIController::imageRedSlime)
        .Field("textCyanSlime", &UIController::textCyanSlime)
        .Field("textBlueSlime", &UIController::textBlueSlime)
        .Field("textPurpleSlime", &UIController::textPurpleSlime)
        .Field("textRedSlime", &UIController::textRedSlime)
        .Field("PanelTutorial", &UIController::PanelTutorial)
        .Field("textMountain", &UIController::textMountain)
        .Field("textBarn", &UIController::textBarn)
        .Field("textUpgrade", &UIController::textUpgrade)
        .Field("textUpgradeGunCost", &UIController::textUpgradeGunCost)
        .Field("textUpgradePlayerCost", &UIController::textUpgradePlayerCost)
        .Field("textUpgradeCapacity", &UIController::textUpgradeCapacity)
        .Field("textGunLevel", &UIController::textGunLevel)
        .Field("textPlayerLevel", &UIController::textPlayerLevel)
        .Field("textCapacityLevel", &UIController::textCapacityLevel)
        .Custom("onClick", ReadButtonWiring);

    // These are plain bindings with no check of their own. A member that needs a limit has to be
    // registered through Custom with a reader, as fieldCost is.
    registry.Add<CameraController>("CameraController")
        .Field("offset", &CameraController::offset)
        .Field("smoothTime", &CameraController::smoothTime)
        .Field("rotationOffset", &CameraController::rotationOffset);
}

}  // namespace app
