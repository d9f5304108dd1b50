#include "game/GameController.h"

#include <map>
#include <utility>

#include "engine/core/GameObject.h"
#include "game/CameraController.h"
#include "game/PlayerController.h"
#include "game/UIController.h"
#include "game/WayPointer.h"
#include "platform/Log.h"

void GameController::Awake() {
    // A second registry never replaces the first: every component has already been told
    // which one holds the scene's progress.
    if (!instance)
        instance = this;
    data = Data();
    data.GetData();
    if (instance == this)
        ReportTagProblems();
}

void GameController::Start() {
    if (OnStartOfPlay)
        OnStartOfPlay();
    WP = WayPointer::instance.Get();
    Player = PlayerController::instance.Get();
    UI = UIController::instance.Get();
    Camera = CameraController::instance.Get();
}

void GameController::ReportTagProblems() const {
    // Three tags are compared against their literal text elsewhere as well, so any other
    // text would split the game's idea of a slime's kind.
    const std::pair<const std::string*, const char*> fixed[] = {
        {&TagSlime, "Slime"},
        {&TagCollectedSlime, "CollectedSlime"},
        {&TagHarvastedSlime, "HarvestedSlime"},
    };
    for (const auto& [tag, text] : fixed) {
        if (*tag != text)
            platform::Log::Error("GameController: the tag \"" + *tag + "\" must read \"" + text +
                                 "\".");
    }

    // Two roles sharing one tag would make each component mistake the other's objects.
    const std::pair<const char*, const std::string*> tags[] = {
        {"TagBarn", &TagBarn},
        {"TagCollectedSlime", &TagCollectedSlime},
        {"TagBarnLocation", &TagBarnLocation},
        {"TagFarmer", &TagFarmer},
        {"TagHarvastedSlime", &TagHarvastedSlime},
        {"TagShootedSlime", &TagShootedSlime},
        {"TagGunLocation", &TagGunLocation},
        {"TagNewGround", &TagNewGround},
        {"TagUpgrade", &TagUpgrade},
        {"TagSlimeMountain", &TagSlimeMountain},
        {"TagBlueMountain", &TagBlueMountain},
        {"TagPurpleMountain", &TagPurpleMountain},
        {"TagRedMountain", &TagRedMountain},
        {"TagSlime", &TagSlime},
        {"TagCyanSlime", &TagCyanSlime},
        {"TagBlueSlime", &TagBlueSlime},
        {"TagPurpleSlime", &TagPurpleSlime},
        {"TagRedSlime", &TagRedSlime},
        {"TagWayPointer", &TagWayPointer},
        {"TagSecondGrounds", &TagSecondGrounds},
        {"TagThirdGrounds", &TagThirdGrounds},
    };
    std::map<std::string, const char*> seen;
    for (const auto& [name, tag] : tags) {
        auto [it, added] = seen.emplace(*tag, name);
        if (!added)
            platform::Log::Error(std::string("GameController: ") + name + " and " + it->second +
                                 " share the tag \"" + *tag + "\".");
    }
}
