#include "app/desktop/EarnedSlimes.h"

#include <algorithm>
#include <string>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "game/BarnController.h"
#include "game/GameController.h"
#include "game/PlayerController.h"
#include "platform/IPreferences.h"
#include "platform/Log.h"
#include "platform/PreferencesBatch.h"

namespace app {

namespace {

// The released-slime tag of each colour, as the registry names them.
std::array<const std::string*, 4> ReleasedTags(const GameController& gc) {
    return {&gc.TagCyanSlime, &gc.TagBlueSlime, &gc.TagPurpleSlime, &gc.TagRedSlime};
}

}  // namespace

EarnedSlimes::EarnedSlimes(engine::Engine& engine, platform::IPreferences& preferences)
    : _engine(engine), _preferences(preferences) {}

EarnedSlimes::~EarnedSlimes() {
    LeaveBarns();
}

void EarnedSlimes::Forget(platform::PreferencesBatch& batch) {
    for (const char* key : CarriedKeys)
        batch.DeleteKey(key);
    for (const char* key : WaitingKeys)
        batch.DeleteKey(key);
}

void EarnedSlimes::JoinBarns() {
    LeaveBarns();
    for (engine::GameObject* object : _engine.AllObjects()) {
        if (auto* barn = object->GetComponent<BarnController>()) {
            barn->SaveWithCoins = [this](platform::PreferencesBatch& batch) {
                AddCounts(batch, true);
            };
            _barns.emplace_back(barn);
        }
    }
}

void EarnedSlimes::LeaveBarns() {
    for (const engine::Ref<BarnController>& barn : _barns) {
        if (BarnController* live = barn.Get())
            live->SaveWithCoins = nullptr;
    }
    _barns.clear();
}

void EarnedSlimes::AddCounts(platform::PreferencesBatch& batch, bool all) {
    std::array<int, 4> carried{};
    std::array<int, 4> waiting{};
    if (!Measure(carried, waiting))
        return;
    for (std::size_t colour = 0; colour < 4; ++colour) {
        if (all || carried[colour] != _storedCarried[colour])
            batch.SetInt(CarriedKeys[colour], carried[colour]);
        if (all || waiting[colour] != _storedWaiting[colour])
            batch.SetInt(WaitingKeys[colour], waiting[colour]);
    }
    _storedCarried = carried;
    _storedWaiting = waiting;
}

int EarnedSlimes::ReadCount(const char* key, int most) const {
    if (!_preferences.HasKey(key))
        return 0;
    const int value = _preferences.GetInt(key, 0);
    if (value < 0 || value > most) {
        const int kept = std::clamp(value, 0, most);
        platform::Log::Warning(std::string("The stored count ") + key + " = " +
                               std::to_string(value) + " is out of range; the game uses " +
                               std::to_string(kept) + ".");
        return kept;
    }
    return value;
}

bool EarnedSlimes::Measure(std::array<int, 4>& carried, std::array<int, 4>& waiting) const {
    const PlayerController* farmer = PlayerController::instance.Get();
    const GameController* gc = GameController::instance.Get();
    if (farmer == nullptr || gc == nullptr)
        return false;
    for (std::size_t colour = 0; colour < 4; ++colour)
        carried[colour] =
            colour < farmer->CollectedSlimes.size() ? farmer->CollectedSlimes[colour] : 0;
    // A released slime is earned until the barn harvests it (it is tagged harvested then),
    // whether or not the barn has counted it yet.
    waiting.fill(0);
    const auto tags = ReleasedTags(*gc);
    for (const engine::GameObject* object : _engine.Roots()) {
        if (object->IsMarkedForDestroy())
            continue;
        for (std::size_t colour = 0; colour < 4; ++colour) {
            if (!tags[colour]->empty() && object->Tag() == *tags[colour]) {
                ++waiting[colour];
                break;
            }
        }
    }
    return true;
}

void EarnedSlimes::Restore() {
    PlayerController* farmer = PlayerController::instance.Get();
    if (farmer == nullptr || farmer->CollectedSlimes.size() < 4)
        return;
    std::array<int, 4> carried{};
    std::array<int, 4> waiting{};
    for (std::size_t colour = 0; colour < 4; ++colour) {
        waiting[colour] = ReadCount(WaitingKeys[colour], MostWaiting);
        carried[colour] = ReadCount(CarriedKeys[colour], MostWaiting);
        // More than the gun holds now (a save edited by hand, or one from a larger gun):
        // what does not fit is not thrown away, it waits in the barn instead.
        const int capacity = std::max(0, farmer->maxSlimeCount);
        if (carried[colour] > capacity) {
            waiting[colour] = std::min(MostWaiting, waiting[colour] + carried[colour] - capacity);
            carried[colour] = capacity;
        }
    }

    // The barn's slimes are released as the farmer releases its own, from its templates at
    // the drop point, with the carried counts set aside meanwhile.
    for (std::size_t colour = 0; colour < 4; ++colour)
        farmer->CollectedSlimes[colour] = waiting[colour];
    farmer->InstantiateSlime();
    for (std::size_t colour = 0; colour < 4; ++colour) {
        farmer->CollectedSlimes[colour] = carried[colour];
        for (int i = 0; i < carried[colour]; ++i)
            farmer->SetSlimeTextValues(static_cast<std::int32_t>(colour));
    }
}

void EarnedSlimes::AfterFrame() {
    if (!_restored) {
        // Until the scene has a farmer there is nothing to put back, and nothing may be
        // stored over what the last run left.
        if (PlayerController::instance.Get() == nullptr)
            return;
        Restore();
        _restored = true;
        JoinBarns();
        Store(true);
        return;
    }
    Store(false);
}

void EarnedSlimes::Store(bool all) {
    const std::array<int, 4> carried = _storedCarried;
    const std::array<int, 4> waiting = _storedWaiting;
    platform::PreferencesBatch batch;
    AddCounts(batch, all);
    if (batch.Empty())
        return;
    // A delivery moves slimes from the carried counts to the waiting ones: both go in one
    // commit. What the store did not take is tried again after the next frame.
    if (!_preferences.Commit(batch)) {
        _storedCarried = carried;
        _storedWaiting = waiting;
    }
}

}  // namespace app
