#pragma once

#include <cstdint>

namespace platform {
class PreferencesBatch;
}

// The player's saved progress: a snapshot of the preferences store taken by GetData(). The
// components that own the running values copy them out at their first frame and write every
// change back through the setters, which go straight to the store and save it, so a change
// is durable on return. The setters leave the snapshot as it was: nothing reads the record
// after the first frames, and keeping it unchanged keeps it a faithful picture of the start.
//
// The store is the one installed in platform::Platform::Current().preferences. Without one
// the record keeps its defaults and the setters only report the lost write.
class Data {
public:
    std::int32_t coinAmount = 0;
    std::int32_t gunUpgradeCost = 10;
    std::int32_t playerUpgradeCost = 10;
    float gunPower = 3.0f;
    float playerSpeed = 16.0f;
    std::int32_t maxCapacity = 5;
    std::int32_t capacityUpgradeCost = 10;
    std::int32_t gunLevel = 0;
    std::int32_t playerLevel = 0;
    std::int32_t capacityLevel = 0;
    std::int32_t firstTime = 0;

    std::int32_t CoinAmount() const { return coinAmount; }
    std::int32_t MaxCapacity() const { return maxCapacity; }
    std::int32_t CapacityUpgradeCost() const { return capacityUpgradeCost; }
    std::int32_t GunUpgradeCost() const { return gunUpgradeCost; }
    std::int32_t PlayerUpgradeCost() const { return playerUpgradeCost; }
    float GunPower() const { return gunPower; }
    float PlayerSpeed() const { return playerSpeed; }
    std::int32_t GunLevel() const { return gunLevel; }
    std::int32_t PlayerLevel() const { return playerLevel; }
    std::int32_t CapacityLevel() const { return capacityLevel; }
    std::int32_t FirstTime() const { return firstTime; }

    // Reads all eleven keys from the store, each with its default when the key is absent.
    void GetData();

    void SetCoinAmount(std::int32_t amount);
    void SetGunUpgradeCost(std::int32_t gunUpgradeCost);
    void SetPlayerUpgradeCost(std::int32_t playerUpgradeCost);
    void SetGunPower(float gunPower);
    void SetPlayerSpeed(float speed);
    void SetMaxCapacity(std::int32_t capacity);
    void SetCapacityUpgradeCost(std::int32_t capacityUpgradeCost);
    void SetGunLevel(std::int32_t gunLevel);
    void SetPlayerLevel(std::int32_t playerLevel);
    void SetCapacityLevel(std::int32_t capacityLevel);
    void SetFirstTime(std::int32_t firstTime);

    // The coins as a write of a batch, for a change whose other writes belong with them
    // (the slimes a harvest paid for): committed together, no end of the process keeps
    // the one without the other.
    static void AddCoinAmount(platform::PreferencesBatch& batch, std::int32_t amount);
    // Commits the batch and saves; false, with the lost write reported, when the store did
    // not take it.
    [[nodiscard]] static bool CommitBatch(const platform::PreferencesBatch& batch);

private:
    static void StoreInt(const char* key, std::int32_t value);
    static void StoreFloat(const char* key, float value);
};
