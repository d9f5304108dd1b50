#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Ref.h"
#include "engine/core/Routine.h"

namespace engine {
class Collider;
}  // namespace engine
namespace platform {
class PreferencesBatch;
}  // namespace platform

class GameController;
class PlayerController;
class UIController;
class WayPointer;

// Turns released slimes into coins: each one that comes into the barn's trigger volume is
// counted in the tier of its colour, and as soon as a tier holds five they are harvested
// (one grows, four shrink, all are destroyed) and the tier's worth is credited and saved.
// The populations live in memory only; slimes waiting in the barn are lost at the end,
// unless whoever runs the farm keeps them (SaveWithCoins).
class BarnController : public engine::ComponentBase<BarnController> {
public:
    // A list of slime objects in order of arrival. Weak references, so a slime destroyed
    // before its harvest is recognised and skipped.
    using SlimeList = std::vector<engine::Ref<engine::GameObject>>;

    SlimeList TierZeroPopulation;
    SlimeList TierOnePopulation;
    SlimeList TierTwoPopulation;
    SlimeList TierThreePopulation;
    SlimeList TierZeroHarvestedSlime;
    SlimeList TierOneHarvestedSlime;
    SlimeList TierTwoHarvestedSlime;
    SlimeList TierThreeHarvestedSlime;

    engine::Ref<GameController> GC;
    engine::Ref<PlayerController> Player;
    engine::Ref<UIController> UI;
    engine::Ref<WayPointer> WP;

    // Copies of the registry's tags, taken at the first frame.
    std::string TagSlime;
    std::string TagBlueSlime;
    std::string TagPurpleSlime;
    std::string TagRedSlime;
    std::string TagHarvestedSlime;
    std::string TagWayPointer;
    std::string TagCyanSlime;

    // How many slimes of one tier make a harvest, and what a harvest of each tier is worth.
    static constexpr std::size_t HarvestSize = 5;
    static constexpr std::int32_t TierWorth[4] = {25, 40, 70, 100};
    static constexpr float CoinEffectSeconds = 5.0f;

    // Harvests the tier if its population holds five live slimes.
    void CheckPopulation(SlimeList& population, SlimeList& harvestedList, std::int32_t coin);
    // Plays the harvest on a batch of five: the third grows, the others shrink.
    void HarvestedSlimeControl(SlimeList& harvestedList);
    // Credits the farmer and saves the coins at once, in one commit with whatever
    // SaveWithCoins adds.
    void UpdateCoin(std::int32_t slimeWorth);

    // Called at every harvest with the batch that saves the coins. Whoever keeps more of
    // what a harvest changes (the desktop keeps the slimes waiting in the barn, which the
    // harvest takes away) adds its writes, so a process killed at any moment finds coins
    // and slimes that agree and no harvest is ever paid twice.
    std::function<void(platform::PreferencesBatch&)> SaveWithCoins;
    // Shows the coin effect (the barn's direct children) for five seconds.
    engine::RoutineOf<"BarnController", "CoinParticule"> CoinParticule();

    void Start() override;
    void OnTriggerEnter(engine::Collider& other) override;

private:
    void ShowCoinEffect(bool shown);
};
