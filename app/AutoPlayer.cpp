#include "app/AutoPlayer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "engine/anim/Animator.h"
#include "engine/core/Engine.h"
#include "engine/core/Transform.h"
#include "engine/nav/NavigationWorld.h"
#include "engine/physics/Collider.h"
#include "engine/ui/Button.h"
#include "engine/ui/InputSystem.h"
#include "engine/ui/Label.h"
#include "engine/ui/Panel.h"
#include "game/BarnController.h"
#include "game/GameController.h"
#include "game/GroundData.h"
#include "game/MountainController.h"
#include "game/PlayerController.h"
#include "game/SlimeController.h"
#include "game/UIController.h"
#include "game/WayPointer.h"

// What this file holds, in order:
//   the player's pace and its guesses of the farm (timings, harvest worth, speeds);
//   --- Seeing: finding the farm's objects, reading the HUD, telling what a mountain, a
//     slime or a plot is ready for, and the short blocks on what failed;
//   --- Deciding: Decide and the Choose* steps that pick the next goal (a plot, slimes,
//     a mountain, an upgrade) and what to keep coins for;
//   --- Acting: Step and Act (walking to the goal and doing it), Shop, pressing buttons and
//     walking with the joystick only.

namespace app {

namespace {

// How often the player looks up and reconsiders what to do, and how quickly it can press
// one button after another, in seconds.
constexpr double DecisionInterval = 0.25;
constexpr double PressInterval = 0.35;
// A person takes in the screen before touching it.
constexpr double StartDelay = 0.5;
// Routes are planned again this often, or when the goal moves by more than RouteSlack.
constexpr double RouteInterval = 0.5;
constexpr float RouteSlack = 1.0f;
// Corners closer than this count as passed.
constexpr float CornerReach = 0.4f;
// Without this much headway for StuckSeconds the farmer steps aside for NudgeSeconds.
constexpr float Headway = 0.5f;
constexpr double StuckSeconds = 2.0;
constexpr double NudgeSeconds = 0.5;
// What a harvest of five is worth per colour, and the extra seconds of flame each colour's
// mountain takes over a cyan one, as a player learns them by playing.
constexpr float HarvestWorth[4] = {25.0f, 40.0f, 70.0f, 100.0f};
constexpr float ExtraFlame[4] = {0.0f, 5.0f, 10.0f, 15.0f};
constexpr float FlameGuess = 3.0f;
constexpr float RunSpeedGuess = 16.0f;
// The carrying limit a new farmer has, and how much room a mountain's colour needs before
// melting it is worth the walk.
constexpr int BaseCapacity = 5;
constexpr int RoomWanted = 3;
// Seconds to stay by a mountain after it started melting, so its slimes are out.
constexpr double SlimesOutSeconds = 2.5;
// Give-up times for the goals, and how long a given-up target is left alone.
constexpr double CatchSeconds = 12.0;
constexpr double MeltSeconds = 60.0;
constexpr double StandInMountainSeconds = 25.0;
constexpr double DeliverSeconds = 40.0;
constexpr double PlotPushSeconds = 2.0;
constexpr double PlotWalkSeconds = 40.0;
constexpr double HouseSeconds = 25.0;
constexpr double TutorialHouseSeconds = 45.0;
constexpr double ShoppingPause = 45.0;
constexpr double BlockSeconds = 20.0;

bool Shown(const engine::Component* widget) {
    return widget != nullptr && widget->GetGameObject().ActiveInHierarchy();
}

bool Offered(const engine::Component* widget) {
    return widget != nullptr && widget->GetGameObject().ActiveSelf();
}

// The number a label shows, or `fallback` when it shows none.
int Number(const engine::Label* label, int fallback = 0) {
    if (label == nullptr)
        return fallback;
    const std::string& text = label->Text();
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : fallback;
}

float Flat(const glm::vec3& a, const glm::vec3& b) {
    return glm::length(glm::vec2(a.x - b.x, a.z - b.z));
}

bool AnimBool(const engine::Animator* anim, const std::string& name) {
    return anim != nullptr && anim->HasParameter(name) && anim->GetBool(name);
}

glm::vec3 PositionOf(const engine::Component& component) {
    return component.GetGameObject().GetTransform().Position();
}

}  // namespace

AutoPlayer::AutoPlayer(engine::Engine& engine)
    : _engine(engine), _input(engine::InputSystem::Of(engine)) {}

// --- Seeing ------------------------------------------------------------------------------

bool AutoPlayer::FindWorld() {
    _farmer = PlayerController::instance.Get();
    _ui = UIController::instance.Get();
    const GameController* gc = GameController::instance.Get();
    if (!_farmer || !_ui || gc == nullptr)
        return false;
    for (engine::GameObject* object : _engine.AllObjects()) {
        if (auto* plot = object->GetComponent<GroundData>())
            _plots.emplace_back(plot);
        if (auto* mountain = object->GetComponent<MountainController>())
            _mountains.emplace_back(mountain);
        if (auto* slime = object->GetComponent<SlimeController>())
            _slimes.emplace_back(slime);
        if (!_barn && object->GetComponent<BarnController>() != nullptr)
            _barn = object;
        if (!_house && !gc->TagUpgrade.empty() && object->Tag() == gc->TagUpgrade)
            _house = object;
    }
    return true;
}

AutoPlayer::Hud AutoPlayer::ReadHud() const {
    Hud hud;
    const UIController* ui = _ui.Get();
    if (ui == nullptr)
        return hud;
    hud.coins = Number(ui->textCoinAmount);
    const engine::Label* counters[4] = {ui->textCyanSlime, ui->textBlueSlime, ui->textPurpleSlime,
                                        ui->textRedSlime};
    for (std::size_t c = 0; c < 4; ++c)
        hud.carried[c] = Number(counters[c]);
    hud.capacityLevel = Number(ui->textCapacityLevel);
    hud.panelOpen = Shown(ui->PanelDevelopment);
    hud.tutorialShown = Shown(ui->PanelTutorial);
    hud.mountainHint = hud.tutorialShown && Shown(ui->textMountain);
    hud.barnHint = hud.tutorialShown && Shown(ui->textBarn);
    hud.upgradeHint = hud.tutorialShown && Shown(ui->textUpgrade);
    const WayPointer* pointer = WayPointer::instance.Get();
    hud.pointerShown = pointer != nullptr && !pointer->GetGameObject().IsMarkedForDestroy();
    return hud;
}

int AutoPlayer::Capacity(const Hud& hud) const {
    return BaseCapacity + hud.capacityLevel;
}

int AutoPlayer::MountainColour(const engine::GameObject& mountain) const {
    const GameController* gc = GameController::instance.Get();
    if (gc == nullptr)
        return -1;
    const std::string* tags[4] = {&gc->TagSlimeMountain, &gc->TagBlueMountain,
                                  &gc->TagPurpleMountain, &gc->TagRedMountain};
    for (int c = 0; c < 4; ++c) {
        if (!tags[c]->empty() && mountain.Tag() == *tags[c])
            return c;
    }
    return -1;
}

// A mountain shows its state: standing normal, burning, melting, growing back, settling.
// Without an animation to look at, whether it can be entered is all there is.
bool AutoPlayer::MountainReady(const MountainController& mountain) const {
    if (!mountain.GetGameObject().ActiveInHierarchy())
        return false;
    if (mountain.anim == nullptr) {
        const auto* collider = mountain.GetGameObject().GetComponent<engine::Collider>();
        return collider != nullptr && collider->Enabled();
    }
    return !AnimBool(mountain.anim, mountain.animBoolIsMelting) &&
           !AnimBool(mountain.anim, mountain.animBoolIsMeltingBack) &&
           !AnimBool(mountain.anim, mountain.animBoolIsBackNormal);
}

bool AutoPlayer::MountainMelting(const MountainController& mountain) const {
    if (mountain.anim == nullptr) {
        const auto* collider = mountain.GetGameObject().GetComponent<engine::Collider>();
        return collider != nullptr && !collider->Enabled();
    }
    return AnimBool(mountain.anim, mountain.animBoolIsMelting);
}

bool AutoPlayer::IsWild(const SlimeController& slime) const {
    const engine::GameObject& object = slime.GetGameObject();
    if (!object.ActiveInHierarchy() || object.IsMarkedForDestroy() ||
        object.Tag() != SlimeController::SlimeTag)
        return false;
    // A slime in the vacuum's hold is already on its way.
    const auto* collider = object.GetComponent<engine::Collider>();
    return collider == nullptr || collider->IsTrigger();
}

bool AutoPlayer::ForSale(const GroundData& plot, int& price) const {
    const engine::GameObject& object = plot.GetGameObject();
    if (!object.ActiveInHierarchy() || GroundData::IsBought(&object))
        return false;
    // A land that is not open yet shows no marker on its plots.
    if (object.ChildCount() > 2 && !object.Child(2).ActiveSelf())
        return false;
    price = Number(plot.amountText, -1);
    return price >= 0;
}

bool AutoPlayer::Blocked(const engine::GameObject* object, double now) const {
    for (const BlockEntry& entry : _blocked) {
        if (entry.object.Get() == object && entry.until > now)
            return true;
    }
    return false;
}

void AutoPlayer::Block(const engine::GameObject* object, double now, double seconds) {
    std::erase_if(_blocked, [now](const BlockEntry& e) { return !e.object || e.until <= now; });
    if (object != nullptr)
        _blocked.push_back({object, now + seconds});
}

// --- Deciding ----------------------------------------------------------------------------

void AutoPlayer::Decide(const Hud& hud, double now) {
    // Some goals are not worth breaking off: a mountain being burnt (leaving cancels the
    // melt), a shop visit with the panel open, a walk into a plot.
    if (_goal.task == Task::Melt && _goal.reached >= 0.0 && _goal.object)
        return;
    if (_goal.task == Task::House && hud.panelOpen)
        return;
    if (_goal.task == Task::BuyPlot && _goal.reached >= 0.0)
        return;

    Goal next;
    const int capacityPrice = _ui ? Number(_ui->textUpgradeCapacity, -1) : -1;
    const bool tutorialIdle =
        hud.pointerShown && !hud.mountainHint && !hud.barnHint && !hud.upgradeHint;
    if (hud.barnHint && _barn) {
        next.task = Task::Deliver;
        next.object = _barn;
        next.waitForBarnHint = true;
    } else if (_house && (hud.upgradeHint ||
                          (tutorialIdle && (hud.capacityLevel > 0 ||
                                            (capacityPrice >= 0 && hud.coins >= capacityPrice))))) {
        next.task = Task::House;
        next.object = _house;
        next.waitForPointer = true;
    } else if (!ChoosePlot(hud, now, next) && !ChooseSlime(hud, now, next)) {
        // Nothing to buy and nothing out to catch: bring a harvest's worth to the barn, or
        // whatever is carried when there is no mountain worth melting; spend spare coins on
        // upgrades; else melt the mountain that pays best for the time it takes.
        Goal melt;
        const bool canMelt = ChooseMountain(hud, now, melt);
        int total = 0;
        bool harvestCarried = false;
        for (int count : hud.carried) {
            total += count;
            harvestCarried =
                harvestCarried || count >= static_cast<int>(BarnController::HarvestSize);
        }
        const int upgrade = CheapestUpgrade(hud.coins - PlotReserve());
        if (total > 0 && !hud.mountainHint && (harvestCarried || !canMelt) && _barn) {
            next.task = Task::Deliver;
            next.object = _barn;
        } else if (!hud.pointerShown && upgrade >= 0 && now >= _nextShopping && _house) {
            next.task = Task::House;
            next.object = _house;
        } else if (canMelt) {
            next = melt;
        }
    }
    SetGoal(next, now);
}

bool AutoPlayer::ChoosePlot(const Hud& hud, double now, Goal& out) {
    const glm::vec3 here = FarmerPosition();
    GroundData* best = nullptr;
    int bestPrice = std::numeric_limits<int>::max();
    float bestDistance = std::numeric_limits<float>::max();
    glm::vec3 bestPoint{0.0f};
    for (const auto& ref : _plots) {
        GroundData* plot = ref.Get();
        int price = 0;
        if (plot == nullptr || !ForSale(*plot, price) || price > hud.coins ||
            Blocked(&plot->GetGameObject(), now))
            continue;
        const float distance = Flat(here, PositionOf(*plot));
        if (price > bestPrice || (price == bestPrice && distance >= bestDistance))
            continue;
        glm::vec3 point;
        if (!PlotApproach(*plot, point)) {
            // Out of reach for now (behind ground that is still for sale); look again later.
            Block(&plot->GetGameObject(), now, 5.0);
            continue;
        }
        best = plot;
        bestPrice = price;
        bestDistance = distance;
        bestPoint = point;
    }
    if (best == nullptr)
        return false;
    if (_goal.Is(Task::BuyPlot, &best->GetGameObject())) {
        out = _goal;
        return true;
    }
    out.task = Task::BuyPlot;
    out.object = &best->GetGameObject();
    out.point = bestPoint;
    return true;
}

bool AutoPlayer::ChooseSlime(const Hud& hud, double now, Goal& out) {
    const glm::vec3 here = FarmerPosition();
    const int capacity = Capacity(hud);
    SlimeController* best = nullptr;
    float bestDistance = std::numeric_limits<float>::max();
    for (const auto& ref : _slimes) {
        SlimeController* slime = ref.Get();
        if (slime == nullptr || !IsWild(*slime) || slime->index < 0 || slime->index > 3 ||
            hud.carried[static_cast<std::size_t>(slime->index)] >= capacity ||
            Blocked(&slime->GetGameObject(), now))
            continue;
        float distance = Flat(here, PositionOf(*slime));
        // Staying on the slime already chased keeps the farmer from dithering between two.
        if (_goal.Is(Task::Catch, &slime->GetGameObject()))
            distance -= 3.0f;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = slime;
        }
    }
    if (best == nullptr)
        return false;
    out.task = Task::Catch;
    out.object = &best->GetGameObject();
    return true;
}

bool AutoPlayer::ChooseMountain(const Hud& hud, double now, Goal& out) {
    const glm::vec3 here = FarmerPosition();
    const int capacity = Capacity(hud);
    MountainController* best = nullptr;
    float bestScore = 0.0f;
    for (const auto& ref : _mountains) {
        MountainController* mountain = ref.Get();
        if (mountain == nullptr || !MountainReady(*mountain) ||
            Blocked(&mountain->GetGameObject(), now))
            continue;
        const int colour = MountainColour(mountain->GetGameObject());
        if (colour < 0)
            continue;
        const int room = capacity - hud.carried[static_cast<std::size_t>(colour)];
        if (room < std::min(RoomWanted, capacity))
            continue;
        const float seconds = Flat(here, PositionOf(*mountain)) / RunSpeedGuess + FlameGuess +
                              ExtraFlame[colour] + static_cast<float>(SlimesOutSeconds) + 4.0f;
        const float score = HarvestWorth[colour] / seconds;
        if (score > bestScore) {
            bestScore = score;
            best = mountain;
        }
    }
    if (best == nullptr)
        return false;
    out.task = Task::Melt;
    out.object = &best->GetGameObject();
    return true;
}

int AutoPlayer::PlotReserve() const {
    int reserve = 0;
    for (const auto& ref : _plots) {
        int price = 0;
        if (ref && ForSale(*ref.Get(), price) && (reserve == 0 || price < reserve))
            reserve = price;
    }
    return reserve;
}

int AutoPlayer::CheapestUpgrade(int budget) const {
    const UIController* ui = _ui.Get();
    if (ui == nullptr)
        return -1;
    const std::pair<const engine::Button*, const engine::Label*> offers[] = {
        {ui->buttonPlayerDev, ui->textUpgradePlayerCost},
        {ui->buttonGunDev, ui->textUpgradeGunCost},
        {ui->buttonCapacityDev, ui->textUpgradeCapacity},
    };
    int cheapest = -1;
    for (const auto& [button, label] : offers) {
        const int price = Number(label, -1);
        if (Offered(button) && price >= 0 && price <= budget && (cheapest < 0 || price < cheapest))
            cheapest = price;
    }
    return cheapest;
}

void AutoPlayer::SetGoal(const Goal& goal, double now) {
    if (goal.task == _goal.task && goal.object.Get() == _goal.object.Get()) {
        // The same goal goes on; only what the tutorial asks for may change.
        _goal.waitForPointer = goal.waitForPointer;
        _goal.waitForBarnHint = goal.waitForBarnHint;
        return;
    }
    _goal = goal;
    _goal.started = now;
    _goal.reached = -1.0;
    _routeTime = -1.0;
}

void AutoPlayer::Finish(double now, double blockSeconds) {
    if (blockSeconds > 0.0)
        Block(_goal.object.Get(), now, blockSeconds);
    _goal = Goal();
    _nextDecision = now;
}

// --- Acting ------------------------------------------------------------------------------

void AutoPlayer::Step() {
    const double now = _engine.GetTime().RealTime();
    if (now < StartDelay)
        return;
    if (!_worldFound) {
        _worldFound = FindWorld();
        if (!_worldFound)
            return;
        _lastPlaceTime = now;
    }
    if (!_farmer || !_ui)
        return;
    const Hud hud = ReadHud();
    if (now >= _nextDecision) {
        Decide(hud, now);
        _nextDecision = now + DecisionInterval;
    }
    Act(hud, now);
}

void AutoPlayer::Act(const Hud& hud, double now) {
    if (hud.panelOpen)
        Shop(hud, now);

    engine::GameObject* target = _goal.object.Get();
    if (_goal.task != Task::None && (target == nullptr || target->IsMarkedForDestroy())) {
        Finish(now);
        target = nullptr;
    }
    const glm::vec3 here = FarmerPosition();
    const double elapsed = now - _goal.started;

    switch (_goal.task) {
        case Task::None:
            Stand();
            return;

        case Task::Melt: {
            auto* mountain = target->GetComponent<MountainController>();
            if (mountain == nullptr || !target->ActiveInHierarchy()) {
                Finish(now);
                Stand();
                return;
            }
            if (MountainMelting(*mountain)) {
                // The slimes come out where the mountain stood; wait for them there.
                if (_goal.melting < 0.0)
                    _goal.melting = now;
                Stand();
                if (now - _goal.melting >= SlimesOutSeconds)
                    Finish(now);
                return;
            }
            if (!MountainReady(*mountain) || elapsed > MeltSeconds) {
                Finish(now, BlockSeconds);
                Stand();
                return;
            }
            if (_goal.reached < 0.0) {
                if (WalkTo(PositionOf(*mountain), 0.6f, now))
                    _goal.reached = now;
                return;
            }
            Stand();
            // Standing in it should burn it; if nothing happens, this one is not working.
            if (now - _goal.reached > StandInMountainSeconds)
                Finish(now, BlockSeconds);
            return;
        }

        case Task::Catch: {
            auto* slime = target->GetComponent<SlimeController>();
            if (slime == nullptr || !IsWild(*slime)) {
                Finish(now);
                return;
            }
            if (elapsed > CatchSeconds) {
                Finish(now, BlockSeconds);
                return;
            }
            const glm::vec3 position = PositionOf(*slime);
            // Close by, run straight at it; farther away, follow the ground.
            if (Flat(here, position) < 3.0f) {
                Push(glm::vec2(position.x - here.x, position.z - here.z));
            } else {
                WalkTo(position, 0.0f, now);
            }
            return;
        }

        case Task::Deliver: {
            int total = 0;
            for (int count : hud.carried)
                total += count;
            if (total == 0 && !(_goal.waitForBarnHint && hud.barnHint)) {
                Finish(now);
                return;
            }
            if (elapsed > DeliverSeconds) {
                Finish(now);
                return;
            }
            const glm::vec3 barn = target->GetTransform().Position();
            if (_goal.reached < 0.0 && WalkTo(barn, 0.3f, now))
                _goal.reached = now;
            if (_goal.reached >= 0.0) {
                // Lean on the fence, so the farmer stays within the barn's reach.
                Push(glm::vec2(barn.x - here.x, barn.z - here.z) * 0.2f);
            }
            return;
        }

        case Task::BuyPlot: {
            auto* plot = target->GetComponent<GroundData>();
            int price = 0;
            if (plot == nullptr || GroundData::IsBought(target)) {
                Finish(now);
                return;
            }
            if (!ForSale(*plot, price) || price > hud.coins) {
                Finish(now);
                return;
            }
            if (_goal.reached < 0.0) {
                if (elapsed > PlotWalkSeconds) {
                    Finish(now, BlockSeconds);
                } else if (WalkTo(_goal.point, 0.3f, now)) {
                    _goal.reached = now;
                }
                return;
            }
            const glm::vec3 centre = target->GetTransform().Position();
            Push(glm::vec2(centre.x - here.x, centre.z - here.z));
            if (now - _goal.reached > PlotPushSeconds)
                Finish(now, BlockSeconds);
            return;
        }

        case Task::House: {
            const double limit = _goal.waitForPointer ? TutorialHouseSeconds : HouseSeconds;
            if (elapsed > limit) {
                _nextShopping = now + ShoppingPause;
                Finish(now);
                return;
            }
            if (_goal.waitForPointer) {
                const int capacityPrice = Number(_ui->textUpgradeCapacity, -1);
                if (!hud.pointerShown) {
                    // The tutorial is over; what is left is an ordinary visit.
                    _goal.waitForPointer = false;
                } else if (!hud.upgradeHint && hud.capacityLevel == 0 &&
                           (capacityPrice < 0 || hud.coins < capacityPrice)) {
                    // The pointer wants a capacity upgrade that cannot be paid yet.
                    Finish(now);
                    return;
                }
            }
            if (_goal.reached >= 0.0 && !hud.panelOpen && !_goal.waitForPointer) {
                // The panel was seen and closed again: the visit is over.
                _nextShopping = now + ShoppingPause;
                Finish(now);
                return;
            }
            if (hud.panelOpen && _goal.reached < 0.0)
                _goal.reached = now;
            const glm::vec3 house = target->GetTransform().Position();
            if (WalkTo(house, 0.3f, now) || hud.panelOpen)
                Push(glm::vec2(house.x - here.x, house.z - here.z) * 0.2f);
            return;
        }
    }
}

void AutoPlayer::Shop(const Hud& hud, double now) {
    UIController* ui = _ui.Get();
    if (ui == nullptr || now < _nextPress)
        return;
    if (_goal.task != Task::House) {
        // Walked through the upgrade house on the way elsewhere.
        Press(ui->buttonExitPanel, now);
        return;
    }
    const int capacityPrice = Number(ui->textUpgradeCapacity, -1);
    if (hud.capacityLevel == 0 && Shown(ui->buttonCapacityDev) && capacityPrice >= 0 &&
        hud.coins >= capacityPrice) {
        Press(ui->buttonCapacityDev, now);
        return;
    }
    if (_goal.waitForPointer)
        return;
    const int budget = hud.coins - PlotReserve();
    const std::pair<engine::Button*, const engine::Label*> offers[] = {
        {ui->buttonPlayerDev, ui->textUpgradePlayerCost},
        {ui->buttonGunDev, ui->textUpgradeGunCost},
        {ui->buttonCapacityDev, ui->textUpgradeCapacity},
    };
    engine::Button* cheapest = nullptr;
    int cheapestPrice = 0;
    for (const auto& [button, label] : offers) {
        const int price = Number(label, -1);
        if (Shown(button) && price >= 0 && price <= budget &&
            (cheapest == nullptr || price < cheapestPrice)) {
            cheapest = button;
            cheapestPrice = price;
        }
    }
    Press(cheapest != nullptr ? cheapest : ui->buttonExitPanel, now);
}

void AutoPlayer::Press(engine::Button* button, double now) {
    if (button == nullptr)
        return;
    _input.QueueButtonPress(*button);
    _nextPress = now + PressInterval;
}

bool AutoPlayer::WalkTo(const glm::vec3& point, float reach, double now) {
    const glm::vec3 here = FarmerPosition();
    if (reach > 0.0f && Flat(here, point) <= reach)
        return true;

    // No headway for a while: step aside in a random direction, then plan again.
    if (glm::length(here - _lastPlace) > Headway) {
        _lastPlace = here;
        _lastPlaceTime = now;
    } else if (now - _lastPlaceTime > StuckSeconds) {
        const float angle = _engine.GetRandom().Range(0.0f, 6.2831853f);
        _nudge = glm::vec2(std::cos(angle), std::sin(angle));
        _nudgeUntil = now + NudgeSeconds;
        _lastPlaceTime = now;
        _routeTime = -1.0;
    }
    if (now < _nudgeUntil) {
        Push(_nudge);
        return false;
    }

    if (_routeTime < 0.0 || now - _routeTime > RouteInterval ||
        glm::length(point - _routeGoal) > RouteSlack) {
        const engine::NavPath path =
            engine::NavigationWorld::Of(_engine).CalculatePath(here, point);
        _route = path.corners;
        _routeGoal = point;
        _routeTime = now;
        _routeReachesGoal = path.status == engine::NavPathStatus::Complete;
    }
    if (_route.empty()) {
        // No route to plan: head straight for it.
        Push(glm::vec2(point.x - here.x, point.z - here.z));
        return false;
    }
    for (std::size_t i = 1; i < _route.size(); ++i) {
        if (Flat(here, _route[i]) > CornerReach) {
            Push(glm::vec2(_route[i].x - here.x, _route[i].z - here.z));
            return false;
        }
    }
    // At the end of the route: the goal itself, or as near to it as the ground goes.
    if (!_routeReachesGoal || reach > 0.0f)
        return true;
    Push(glm::vec2(point.x - here.x, point.z - here.z));
    return false;
}

void AutoPlayer::Push(const glm::vec2& direction) {
    // A full push, unless the goal is less than a step away: the farmer steers toward the
    // point the stick gives, so a shorter push keeps it from overshooting.
    const float length = glm::length(direction);
    const glm::vec2 stick = length > 1e-4f ? direction / std::max(length, 1.0f) : glm::vec2(0.0f);
    if (!_held) {
        _input.QueuePointerDown();
        _held = true;
        _input.QueueStick(stick.x, stick.y);
        _stick = stick;
        return;
    }
    if (glm::length(stick - _stick) > 0.01f) {
        _input.QueueStick(stick.x, stick.y);
        _stick = stick;
    }
}

void AutoPlayer::Stand() {
    if (_held) {
        _input.QueuePointerUp();
        _held = false;
        _stick = glm::vec2(0.0f);
    }
    _lastPlace = FarmerPosition();
    _lastPlaceTime = _engine.GetTime().RealTime();
}

bool AutoPlayer::PlotApproach(const GroundData& plot, glm::vec3& out) {
    const engine::GameObject& object = plot.GetGameObject();
    const auto* collider = object.GetComponent<engine::Collider>();
    if (collider == nullptr)
        return false;
    const engine::Bounds bounds = collider->WorldBounds();
    const glm::vec3 centre = bounds.Center();
    const glm::vec3 half = bounds.Size() * 0.5f;
    const glm::vec3 here = FarmerPosition();
    // Just inside the plot's sale zone, beside each of its four edges; the nearest one the
    // farmer can walk to wins.
    const float inset = 0.3f;
    const glm::vec3 sides[4] = {
        {centre.x + half.x - inset, here.y, centre.z},
        {centre.x - half.x + inset, here.y, centre.z},
        {centre.x, here.y, centre.z + half.z - inset},
        {centre.x, here.y, centre.z - half.z + inset},
    };
    engine::NavigationWorld& nav = engine::NavigationWorld::Of(_engine);
    float bestLength = std::numeric_limits<float>::max();
    bool found = false;
    for (const glm::vec3& side : sides) {
        const engine::NavPath path = nav.CalculatePath(here, side);
        if (path.status != engine::NavPathStatus::Complete || path.corners.empty() ||
            Flat(path.corners.back(), side) > 0.5f)
            continue;
        const float length = path.Length();
        if (length < bestLength) {
            bestLength = length;
            out = path.corners.back();
            found = true;
        }
    }
    return found;
}

glm::vec3 AutoPlayer::FarmerPosition() const {
    const PlayerController* farmer = _farmer.Get();
    return farmer != nullptr ? farmer->GetTransform().Position() : glm::vec3(0.0f);
}

}  // namespace app
