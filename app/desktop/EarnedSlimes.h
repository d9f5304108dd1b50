#pragma once

#include <array>
#include <string>
#include <vector>

#include "engine/core/Ref.h"

class BarnController;

namespace engine {
class Engine;
}
namespace platform {
class IPreferences;
class PreferencesBatch;
}  // namespace platform

namespace app {

// Keeps what the player has earned and not yet been paid for across restarts: the slimes
// the farmer carries and the released slimes waiting in the barn for the next five of
// their colour. The farm itself holds both in memory only, so without this a restart
// would lose them with their coins. They are stored under keys of the desktop build,
// one integer per colour, written as soon as they change (a killed game loses at most
// the frame it was killed in), and put back at the first frame of the next start: the
// carried counts onto the farmer and its HUD counters, the waiting slimes as released
// slimes at the barn's drop point, where the barn counts them again.
//
// Counts that change together are written in one commit, and at a harvest in the same
// commit as the coins it paid: a killed game never finds the coins of a harvest beside the
// slimes it harvested (which would pay again), nor a delivery's carried slimes gone before
// they wait in the barn (which would lose them).
class EarnedSlimes {
public:
    static constexpr std::array<const char*, 4> CarriedKeys = {
        "desktopCarriedCyan", "desktopCarriedBlue", "desktopCarriedPurple", "desktopCarriedRed"};
    static constexpr std::array<const char*, 4> WaitingKeys = {
        "desktopBarnCyan", "desktopBarnBlue", "desktopBarnPurple", "desktopBarnRed"};
    // More slimes than any farm holds: a stored count above it is damage, not progress,
    // and would only make the start crawl.
    static constexpr int MostWaiting = 200;

    EarnedSlimes(engine::Engine& engine, platform::IPreferences& preferences);
    ~EarnedSlimes();
    EarnedSlimes(const EarnedSlimes&) = delete;
    EarnedSlimes& operator=(const EarnedSlimes&) = delete;

    // Once after every frame: the first call puts the stored slimes back, later calls
    // store the counts that changed.
    void AfterFrame();
    // The next AfterFrame puts the stored slimes back again (a new scene has loaded).
    void Rearm() { _restored = false; }

    // Adds the deletion of the stored counts to a batch (a farm started over).
    static void Forget(platform::PreferencesBatch& batch);

private:
    void Restore();
    // The counts as the scene shows them now; false when there is no farmer.
    bool Measure(std::array<int, 4>& carried, std::array<int, 4>& waiting) const;
    int ReadCount(const char* key, int most) const;
    // Measures the counts and adds the writes of those that differ from the stored ones
    // (all of them when `all`); the stored ones are taken as written.
    void AddCounts(platform::PreferencesBatch& batch, bool all);
    // Writes the counts that changed (all of them when `all`) in one commit.
    void Store(bool all);
    // The barns of the scene save the counts with the coins of each harvest.
    void JoinBarns();
    void LeaveBarns();

    engine::Engine& _engine;
    platform::IPreferences& _preferences;
    bool _restored = false;
    std::array<int, 4> _storedCarried{};
    std::array<int, 4> _storedWaiting{};
    std::vector<engine::Ref<BarnController>> _barns;
};

}  // namespace app
