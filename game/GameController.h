#pragma once

#include <functional>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/ContextStatic.h"
#include "engine/core/Ref.h"
#include "game/Data.h"

class PlayerController;
class UIController;
class CameraController;
class WayPointer;

// The hub of the game scene: the tag names by which the components recognise each other's
// objects in trigger contacts, the saved progress and the developer switch for the plots.
// Every other game component reads it at its first frame, which is why it registers itself
// and loads the progress at creation: every creation step runs before any first frame.
class GameController : public engine::ComponentBase<GameController> {
public:
    // Developer switch: every plot forgets at its first frame that it was bought.
    bool resetGrounds = false;

    std::string TagBarn = "Barn";
    // Fixed text: other components compare against the literal as well as this field.
    std::string TagCollectedSlime = "CollectedSlime";
    std::string TagBarnLocation = "BarnLocation";
    std::string TagFarmer = "Farmer";
    // Fixed text, as TagCollectedSlime.
    std::string TagHarvastedSlime = "HarvestedSlime";
    std::string TagShootedSlime = "ShootedSlime";
    std::string TagGunLocation = "GunLocation";
    std::string TagNewGround = "NewGround";
    std::string TagUpgrade = "Upgrade";
    std::string TagSlimeMountain = "SlimeMountain";
    std::string TagBlueMountain = "BlueMountain";
    std::string TagPurpleMountain = "PurpleMountain";
    std::string TagRedMountain = "RedMountain";
    // Fixed text, as TagCollectedSlime.
    std::string TagSlime = "Slime";
    std::string TagCyanSlime = "CyanSlime";
    std::string TagBlueSlime = "BlueSlime";
    std::string TagPurpleSlime = "PurpleSlime";
    std::string TagRedSlime = "RedSlime";
    std::string TagWayPointer = "WayPointer";
    std::string TagSecondGrounds = "SecondGrounds";
    std::string TagThirdGrounds = "ThirdGrounds";

    // Taken at the first frame from the other singletons.
    engine::Ref<PlayerController> Player;
    engine::Ref<UIController> UI;
    engine::Ref<CameraController> Camera;
    engine::Ref<WayPointer> WP;

    // The saved progress, loaded at creation.
    Data data;

    // The registry of the scene; the first live one wins, and a destroyed one counts as none.
    // Kept by the engine, so a new engine starts without one.
    static inline engine::ContextStatic<engine::Ref<GameController>, "GameController.instance">
        instance;

    // The announcement of the start of play, made at the registry's first frame. The
    // application installs it (before the engine exists, it goes to the next engine made);
    // the game itself depends on no service.
    static inline engine::ContextStatic<std::function<void()>, "GameController.OnStartOfPlay">
        OnStartOfPlay;

    void Awake() override;
    void Start() override;

private:
    // Reports scene data that would make the components miss each other's objects.
    void ReportTagProblems() const;
};
