#include "app/GameState.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>

#include "engine/anim/Animator.h"
#include "engine/core/Engine.h"
#include "engine/physics/Collider.h"
#include "game/GameController.h"
#include "game/GroundData.h"
#include "game/PlayerController.h"
#include "game/SlimeController.h"
#include "game/WayPointer.h"

namespace app {

namespace {

// A float as the shortest decimal that reads back as the same float, so 2.8f is written as
// 2.8 and not as the double 2.799999952316284.
double ShortestDouble(float value) {
    // JSON has no notation for infinity or NaN, so both are reported as 0.
    if (!std::isfinite(value))
        return 0.0;
    char text[32];
    // to_chars writes no terminator, and strtod needs one, so the last byte is held back for it.
    // The shortest form of a float fits easily in the other 31.
    const auto result = std::to_chars(text, text + sizeof text - 1, value);
    *result.ptr = '\0';
    return std::strtod(text, nullptr);
}

bool IsReleasedTag(const std::string& tag, const GameController* gc) {
    if (gc == nullptr)
        return false;
    for (const std::string* released :
         {&gc->TagCyanSlime, &gc->TagBlueSlime, &gc->TagPurpleSlime, &gc->TagRedSlime}) {
        // Skipping empty tags keeps an untagged slime from matching a colour whose tag was never
        // set.
        if (!released->empty() && tag == *released)
            return true;
    }
    return false;
}

// The kind of a slime as a player would tell it apart: by its tag, whether it is shown,
// and whether the vacuum has hold of it (its trigger is off while it is being caught).
const char* KindOf(const engine::GameObject& object, const GameController* gc) {
    const std::string& tag = object.Tag();
    if (tag == SlimeController::HarvestedSlimeTag)
        return "harvested";
    if (tag == SlimeController::CollectedSlimeTag)
        return "collected";
    if (IsReleasedTag(tag, gc))
        return "released";
    if (tag == SlimeController::SlimeTag) {
        // Visibility is tested before the collider, so a hidden slime is stuck whatever its
        // trigger says. A shown slime without a collider counts as wild.
        if (!object.ActiveInHierarchy())
            return "stuck";
        const auto* collider = object.GetComponent<engine::Collider>();
        return collider != nullptr && !collider->IsTrigger() ? "caught" : "wild";
    }
    // A slime with some other tag has no kind, and Contribute leaves it out of the counts.
    return nullptr;
}

// The defaults describe a scene without a pointer: no step open, tutorial finished.
struct Tutorial {
    int step = 0;
    bool finished = true;
};

Tutorial TutorialState() {
    Tutorial tutorial;
    const WayPointer* pointer = WayPointer::instance.Get();
    // A pointer waiting to be destroyed already counts as gone.
    if (pointer == nullptr || pointer->GetGameObject().IsMarkedForDestroy())
        return tutorial;
    tutorial.finished = false;
    if (pointer->isStart) {
        tutorial.step = 1;
    } else if (pointer->isMountainDone) {
        tutorial.step = 2;
    } else if (pointer->isBarnDone) {
        tutorial.step = 3;
    }
    return tutorial;
}

// The set sorts keys as text, so "10" comes before "2", and plots sharing a key count once.
std::vector<std::string> BoughtPlots(const engine::Engine& engine) {
    std::set<std::string> keys;
    for (const engine::GameObject* object : engine.AllObjects()) {
        const auto* plot = object->GetComponent<GroundData>();
        if (plot != nullptr && GroundData::IsBought(object))
            keys.insert(plot->mainIndex);
    }
    return {keys.begin(), keys.end()};
}

}  // namespace

GameState::GameState(engine::Engine& engine) : _engine(engine) {
    _token = _engine.AddStageHandler(engine::FrameStage::Network, [this] { Observe(); });
}

GameState::~GameState() {
    // The handler captures this, so it must be removed before the object goes.
    _engine.RemoveStageHandler(engine::FrameStage::Network, _token);
}

void GameState::Observe() {
    std::erase_if(_counted, [](const engine::Ref<engine::GameObject>& ref) { return !ref; });
    // Harvested slimes are released slimes, which the farmer creates as roots of the scene.
    for (engine::GameObject* object : _engine.Roots()) {
        if (object->Tag() != SlimeController::HarvestedSlimeTag)
            continue;
        const auto* slime = object->GetComponent<SlimeController>();
        // The index is checked before it selects a slot in _harvests, and the parameter is
        // confirmed to exist before its value is read.
        if (slime == nullptr || slime->anim == nullptr || slime->index < 0 ||
            slime->index >= static_cast<std::int32_t>(_harvests.size()) ||
            !slime->anim->HasParameter(slime->animBoolGrowing) ||
            !slime->anim->GetBool(slime->animBoolGrowing))
            continue;
        const bool seen = std::any_of(_counted.begin(), _counted.end(),
                                      [object](const auto& ref) { return ref.Get() == object; });
        if (seen)
            continue;
        // The growing flag stays true over many frames; remembering the slime makes them add up to
        // one harvest.
        _counted.emplace_back(object);
        ++_harvests[static_cast<std::size_t>(slime->index)];
    }
}

void GameState::Contribute(nlohmann::json& state) const {
    const PlayerController* farmer = PlayerController::instance.Get();
    if (farmer == nullptr)
        return;
    const GameController* gc = GameController::instance.Get();

    state["coins"] = farmer->coinAmount;
    nlohmann::json carried = nlohmann::json::array();
    // Four numbers are written whatever the list's length: {3, 1} becomes [3, 1, 0, 0].
    for (std::size_t colour = 0; colour < 4; ++colour) {
        carried.push_back(colour < farmer->CollectedSlimes.size() ? farmer->CollectedSlimes[colour]
                                                                  : 0);
    }
    state["carried"] = carried;
    state["levels"] = {{"gun", farmer->gunLevel},
                       {"speed", farmer->playerLevel},
                       {"capacity", farmer->capaticyLevel}};
    state["prices"] = {{"gun", farmer->gunUpgradeCost},
                       {"speed", farmer->playerUpgradeCost},
                       {"capacity", farmer->maxCapacityCost}};
    state["gunPower"] = ShortestDouble(farmer->gunPower);
    state["speed"] = ShortestDouble(farmer->speed);
    state["capacity"] = farmer->maxSlimeCount;
    state["plotsBought"] = BoughtPlots(_engine);

    const Tutorial tutorial = TutorialState();
    state["tutorial"] = {{"step", tutorial.step}, {"finished", tutorial.finished}};

    // Starting each kind at zero keeps all six keys in the summary even when no slime is of that
    // kind.
    nlohmann::json slimes = {{"stuck", 0},     {"wild", 0},     {"caught", 0},
                             {"collected", 0}, {"released", 0}, {"harvested", 0}};
    for (const engine::GameObject* object : _engine.AllObjects()) {
        if (object->IsMarkedForDestroy() || object->GetComponent<SlimeController>() == nullptr)
            continue;
        if (const char* kind = KindOf(*object, gc))
            slimes[kind] = slimes[kind].get<int>() + 1;
    }
    state["slimes"] = slimes;
    state["harvests"] = _harvests;
}

std::string GameState::ProgressLine() const {
    // Whole minutes, rounded down: 125.9 seconds gives 125, then "2 min".
    const auto seconds = static_cast<long long>(std::floor(_engine.GetTime().RealTime()));
    std::string line = std::to_string(seconds / 60) + " min";
    const PlayerController* farmer = PlayerController::instance.Get();
    if (farmer == nullptr)
        return line + ": no farmer in the scene";
    line += ": coins " + std::to_string(farmer->coinAmount);
    line += ", plots " + std::to_string(BoughtPlots(_engine).size());
    line += ", levels gun " + std::to_string(farmer->gunLevel) + " speed " +
            std::to_string(farmer->playerLevel) + " capacity " +
            std::to_string(farmer->capaticyLevel);
    line += ", harvests";
    for (int count : _harvests)
        line += " " + std::to_string(count);
    const Tutorial tutorial = TutorialState();
    line += tutorial.finished ? ", tutorial finished"
                              : ", tutorial step " + std::to_string(tutorial.step);
    return line;
}

}  // namespace app
