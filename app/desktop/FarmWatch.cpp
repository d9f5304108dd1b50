#include "app/desktop/FarmWatch.h"

#include <algorithm>
#include <limits>
#include <numeric>

#include "app/desktop/FarmerContacts.h"
#include "engine/anim/ParticleSystem.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/physics/Collider.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputSystem.h"
#include "engine/ui/Label.h"
#include "game/BarnController.h"
#include "game/GroundData.h"
#include "game/MountainController.h"
#include "game/PlayerController.h"
#include "game/SlimeController.h"
#include "game/UIController.h"
#include "game/WayPointer.h"
#include "platform/IPreferences.h"

namespace app {

namespace {

// A widget under a hidden parent counts as hidden too, and a missing one is never shown.
bool Shown(const engine::Component* widget) {
    return widget != nullptr && widget->GetGameObject().ActiveInHierarchy();
}

}  // namespace

FarmWatch::FarmWatch(engine::Engine& engine, const platform::IPreferences& preferences)
    : _engine(engine), _preferences(preferences) {
    _buttonPressed = engine::InputSystem::Of(engine).ButtonPressed.SubscribeScoped(
        [this](engine::Button& button) { OnButton(button); });
}

FarmWatch::~FarmWatch() = default;

void FarmWatch::SceneLoaded() {
    _pending.clear();
    _last = Snapshot();
    _plots.clear();
    _mountains.clear();
    _storedPlots = 0;
    for (engine::GameObject* object : _engine.AllObjects()) {
        if (auto* plot = object->GetComponent<GroundData>()) {
            _plots.emplace_back(plot);
            if (_preferences.GetInt(plot->mainIndex, 0) == 1)
                ++_storedPlots;
        }
        if (auto* mountain = object->GetComponent<MountainController>())
            _mountains.emplace_back(mountain);
    }
    if (PlayerController* farmer = PlayerController::instance.Get()) {
        auto& contacts = farmer->GetGameObject().AddComponent<FarmerContacts>();
        contacts.entered = [this](engine::Collider& other) { OnContact(other); };
    }
}

// Without a farmer the snapshot stays invalid, and Collect then reports no differences on either
// side of the gap.
FarmWatch::Snapshot FarmWatch::Take() const {
    Snapshot s;
    const PlayerController* farmer = PlayerController::instance.Get();
    if (farmer == nullptr)
        return s;
    s.valid = true;
    // Bounded by both sizes; a colour the farmer has no entry for stays 0.
    for (std::size_t c = 0; c < 4 && c < farmer->CollectedSlimes.size(); ++c)
        s.carried[c] = farmer->CollectedSlimes[c];
    s.coins = farmer->coinAmount;
    s.levels = {farmer->gunLevel, farmer->playerLevel, farmer->capaticyLevel};
    // A plot that no longer exists gives a null reference and is not counted.
    for (const engine::Ref<GroundData>& plot : _plots) {
        if (const GroundData* p = plot.Get();
            p != nullptr && GroundData::IsBought(&p->GetGameObject()))
            ++s.plotsBought;
    }
    if (const UIController* ui = UIController::instance.Get()) {
        s.countersShown = {Shown(ui->textCyanSlime), Shown(ui->imageBlueSlime),
                           Shown(ui->imagePurpleSlime), Shown(ui->imageRedSlime)};
    }
    // A pointer marked for destruction already counts as gone, so the tutorial's end is seen
    // without waiting for the object to be removed.
    const WayPointer* pointer = WayPointer::instance.Get();
    if (pointer != nullptr && !pointer->GetGameObject().IsMarkedForDestroy()) {
        s.tutorialPresent = true;
        // The first flag set in this order decides the step; 0 means none of them is set.
        s.tutorialStep = pointer->isStart          ? 1
                         : pointer->isMountainDone ? 2
                         : pointer->isBarnDone     ? 3
                                                   : 0;
    }
    return s;
}

// Every happening is placed at the farmer. With no farmer the position keeps its default, the
// origin.
void FarmWatch::Add(FarmHappening::Kind kind, int colour, int amount) {
    FarmHappening happening;
    happening.kind = kind;
    happening.colour = colour;
    happening.amount = amount;
    FarmerPosition(happening.position);
    _pending.push_back(happening);
}

std::vector<FarmHappening> FarmWatch::Collect() {
    using Kind = FarmHappening::Kind;
    const Snapshot now = Take();
    if (_last.valid && now.valid) {
        const int before = std::accumulate(_last.carried.begin(), _last.carried.end(), 0);
        const int after = std::accumulate(now.carried.begin(), now.carried.end(), 0);
        for (int c = 0; c < 4; ++c) {
            for (int i = _last.carried[c]; i < now.carried[c]; ++i)
                Add(Kind::Caught, c, 1);
        }
        if (after == 0 && before > 0)
            Add(Kind::Released, 0, before);
        if (now.coins > _last.coins)
            Add(Kind::CoinsPaid, 0, now.coins - _last.coins);
        for (int k = 0; k < 3; ++k) {
            if (now.levels[k] > _last.levels[k])
                Add(Kind::UpgradeBought, k, now.levels[k]);
        }
        if (now.plotsBought > _last.plotsBought) {
            // Coins paid for it: a purchase; no coins: the tutorial's gift.
            const bool paid = now.coins < _last.coins;
            Add(paid ? Kind::PlotBought : Kind::LandGivenAway, 0,
                now.plotsBought - _last.plotsBought);
        }
        for (int c = 1; c < 4; ++c) {
            if (now.countersShown[c] && !_last.countersShown[c])
                Add(Kind::LandUnlocked, c, 0);
        }
        if (_last.tutorialPresent && _last.tutorialStep > 0 &&
            (!now.tutorialPresent || now.tutorialStep != _last.tutorialStep))
            Add(Kind::TutorialStepDone, 0, _last.tutorialStep);
        if (_last.tutorialPresent && !now.tutorialPresent)
            Add(Kind::TutorialStepDone, 0, 4);
    } else if (now.valid && _storedPlots >= 0 && now.plotsBought > _storedPlots) {
        // The first frame: the tutorial gives its plots at a later start before anything
        // could be seen, and the save did not hold them.
        Add(Kind::LandGivenAtStart, 0, now.plotsBought - _storedPlots);
    }
    if (now.valid)
        _storedPlots = -1;
    _last = now;
    _carriedAtContact = now.carried;
    std::vector<FarmHappening> happened;
    happened.swap(_pending);
    return happened;
}

void FarmWatch::OnContact(engine::Collider& other) {
    const PlayerController* farmer = PlayerController::instance.Get();
    const engine::GameObject& object = other.GetGameObject();
    const auto* slime = object.GetComponent<SlimeController>();
    if (farmer == nullptr || slime == nullptr || object.Tag() != SlimeController::SlimeTag)
        return;
    const int colour = slime->index;
    if (colour < 0 || colour >= 4 ||
        static_cast<std::size_t>(colour) >= farmer->CollectedSlimes.size())
        return;
    // With a limit of 5, a contact that takes the count from 4 to 5 differs from the remembered 4
    // and is a catch. The next contact finds 5 again, unchanged and at the limit, and is refused.
    const int carried = farmer->CollectedSlimes[static_cast<std::size_t>(colour)];
    // The farmer has acted on the contact already: a catch raised the count.
    if (carried == _carriedAtContact[static_cast<std::size_t>(colour)] &&
        carried >= farmer->maxSlimeCount)
        Add(FarmHappening::Kind::Refused, colour, carried);
    // Updated on each contact rather than once a frame, so several slimes touched in one frame are
    // told apart.
    _carriedAtContact[static_cast<std::size_t>(colour)] = carried;
}

void FarmWatch::OnButton(engine::Button&) {
    Add(FarmHappening::Kind::ButtonPressed, 0, 0);
}

// On false the argument is left as it was, so callers set their own fallback first.
bool FarmWatch::FarmerPosition(glm::vec3& position) const {
    const PlayerController* farmer = PlayerController::instance.Get();
    if (farmer == nullptr)
        return false;
    position = farmer->GetTransform().Position();
    return true;
}

bool FarmWatch::VacuumRunning() const {
    const PlayerController* farmer = PlayerController::instance.Get();
    if (farmer == nullptr || farmer->slimeVacuum == nullptr)
        return false;
    const auto* effect = farmer->slimeVacuum->GetComponentInChildren<engine::ParticleSystem>(true);
    return effect != nullptr && effect->IsPlaying();
}

// A mountain burns while its FlameThrower is active in the hierarchy. The position is written only
// when one is found.
bool FarmWatch::NearestBurningMountain(glm::vec3& position) const {
    glm::vec3 farmer(0.0f);
    FarmerPosition(farmer);
    float best = std::numeric_limits<float>::max();
    bool found = false;
    for (const engine::Ref<MountainController>& ref : _mountains) {
        const MountainController* mountain = ref.Get();
        if (mountain == nullptr || mountain->FlameThrower == nullptr ||
            !mountain->FlameThrower->ActiveInHierarchy())
            continue;
        const glm::vec3 at = mountain->GetTransform().Position();
        const glm::vec3 d = at - farmer;
        // The squared distance orders the mountains just as well and spares the square root.
        const float distance = glm::dot(d, d);
        if (distance < best) {
            best = distance;
            position = at;
            found = true;
        }
    }
    return found;
}

}  // namespace app
