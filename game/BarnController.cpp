#include "game/BarnController.h"

#include <algorithm>

#include "engine/core/Wait.h"
#include "engine/physics/Collider.h"
#include "game/GameController.h"
#include "game/PlayerController.h"
#include "game/Saturating.h"
#include "game/SlimeController.h"
#include "game/UIController.h"
#include "game/WayPointer.h"
#include "platform/Log.h"
#include "platform/PreferencesBatch.h"

namespace {

bool Is(const std::string& tag, const std::string& expected) {
    return !expected.empty() && tag == expected;
}

}  // namespace

void BarnController::Start() {
    GC = GameController::instance.Get();
    Player = PlayerController::instance.Get();
    UI = UIController::instance.Get();
    WP = WayPointer::instance.Get();
    GameController* gc = GC.Get();
    if (gc == nullptr) {
        platform::Log::Error(
            "BarnController: the scene has no GameController; the barn counts no slime.");
        return;
    }
    TagSlime = gc->TagSlime;
    TagBlueSlime = gc->TagBlueSlime;
    TagPurpleSlime = gc->TagPurpleSlime;
    TagRedSlime = gc->TagRedSlime;
    TagHarvestedSlime = gc->TagHarvastedSlime;
    TagWayPointer = gc->TagWayPointer;
    TagCyanSlime = gc->TagCyanSlime;
}

void BarnController::OnTriggerEnter(engine::Collider& other) {
    engine::GameObject& object = other.GetGameObject();
    const std::string& tag = object.Tag();
    struct Tier {
        const std::string& tag;
        SlimeList& population;
        SlimeList& harvested;
    };
    // Row order must follow TierWorth, since one index serves both: a blue slime matches row 1 and
    // its harvest pays 40. The rows hold references, so the new entry below lands in the barn's
    // own list.
    Tier tiers[4] = {
        {TagCyanSlime, TierZeroPopulation, TierZeroHarvestedSlime},
        {TagBlueSlime, TierOnePopulation, TierOneHarvestedSlime},
        {TagPurpleSlime, TierTwoPopulation, TierTwoHarvestedSlime},
        {TagRedSlime, TierThreePopulation, TierThreeHarvestedSlime},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        if (!Is(tag, tiers[i].tag))
            continue;
        tiers[i].population.emplace_back(&object);
        CheckPopulation(tiers[i].population, tiers[i].harvested, TierWorth[i]);
        return;
    }
}

void BarnController::CheckPopulation(SlimeList& population, SlimeList& harvestedList,
                                     std::int32_t coin) {
    // A slime counted earlier may be gone by now (one that was counted twice is harvested
    // with its first entry); it can neither be tagged nor paid for, so it no longer counts.
    std::erase_if(population, [](const engine::Ref<engine::GameObject>& entry) {
        return entry.Get() == nullptr || entry->IsMarkedForDestroy();
    });
    // Tested after the dead entries are dropped: five entries with one destroyed slime leave four,
    // and the tier waits for another arrival.
    if (population.size() < HarvestSize)
        return;
    for (std::size_t i = 0; i < HarvestSize; ++i) {
        // The cleanup above lets the entry be dereferenced without a null test. The new tag keeps
        // the slime from being counted if it enters again, provided no tier uses that tag.
        engine::Ref<engine::GameObject> oldest = population.front();
        oldest->SetTag(SlimeController::HarvestedSlimeTag);
        harvestedList.push_back(oldest);
        population.erase(population.begin());
    }
    HarvestedSlimeControl(harvestedList);
    UpdateCoin(coin);
}

void BarnController::HarvestedSlimeControl(SlimeList& harvestedList) {
    // With five entries the sizes at steps 0 to 4 are 5, 4, 3, 2 and 1, so only i = 2 equals size
    // minus one. A batch of four would match at no step and start no coin effect.
    for (std::size_t i = 0; i < HarvestSize && !harvestedList.empty(); ++i) {
        engine::GameObject* object = harvestedList.front().Get();
        SlimeController* slime =
            object != nullptr ? object->GetComponent<SlimeController>() : nullptr;
        // The list shrinks by one at each step, so this holds for the third of the five.
        if (i == harvestedList.size() - 1) {
            if (slime != nullptr)
                slime->AnimationGrowing();
            harvestedList.erase(harvestedList.begin());
            StartRoutine(CoinParticule());
        } else {
            if (slime != nullptr)
                slime->AnimationSmalling();
            harvestedList.erase(harvestedList.begin());
        }
    }
}

void BarnController::UpdateCoin(std::int32_t slimeWorth) {
    PlayerController* player = Player.Get();
    if (player == nullptr) {
        platform::Log::Error("BarnController: there is no farmer to credit " +
                             std::to_string(slimeWorth) + " coins to.");
        return;
    }
    player->coinAmount = Saturating::Add(player->coinAmount, slimeWorth);
    if (GC.Get() != nullptr) {
        // The five slimes are tagged harvested by now, so what SaveWithCoins measures is
        // what is left after this harvest.
        platform::PreferencesBatch batch;
        Data::AddCoinAmount(batch, player->coinAmount);
        if (SaveWithCoins)
            SaveWithCoins(batch);
        // A store that did not take the batch has said so; the farm plays on with the
        // coins in hand, and the next save of the coins writes them.
        static_cast<void>(Data::CommitBatch(batch));
    }
    if (UIController* ui = UI.Get(); ui != nullptr)
        UIController::ShowNumber(ui->textCoinAmount, player->coinAmount);
}

engine::RoutineOf<"BarnController", "CoinParticule"> BarnController::CoinParticule() {
    ShowCoinEffect(true);
    co_await engine::WaitForSeconds(CoinEffectSeconds);
    ShowCoinEffect(false);
}

// Switches each direct child of the barn, so an object parented there for another purpose would
// appear and vanish with the effect.
void BarnController::ShowCoinEffect(bool shown) {
    for (engine::GameObject* child : GetGameObject().Children())
        child->SetActive(shown);
}
