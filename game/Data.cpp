#include "game/Data.h"

#include <cmath>
#include <string>

#include "platform/IPreferences.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/PreferencesBatch.h"

namespace {

platform::IPreferences* Store() {
    return platform::Platform::Current().preferences;
}

// A stored float that is not a number (or infinite) would stall the flame routines and the
// farmer's agent, so it falls back to its default with a report; the stored value stays
// as it is until the next write of the key.
float FiniteOr(platform::IPreferences& store, const char* key, float defaultValue) {
    const float value = store.GetFloat(key, defaultValue);
    if (std::isfinite(value))
        return value;
    platform::Log::Warning(std::string("Data: the stored ") + key +
                           " is not a finite number; using its default.");
    return defaultValue;
}

// Prices, the capacity and the levels only ever grow from their non-negative defaults, so a
// negative one is damage (a wrapped sum saved by an older build, an edited save). A negative
// price would pay the player for every purchase; the key's default takes its place, with a
// report, and the stored value stays until the next write of the key.
std::int32_t NonNegativeOr(platform::IPreferences& store, const char* key,
                           std::int32_t defaultValue) {
    const std::int32_t value = store.GetInt(key, defaultValue);
    if (value >= 0)
        return value;
    platform::Log::Warning(std::string("Data: the stored ") + key + " is negative (" +
                           std::to_string(value) + "); using its default " +
                           std::to_string(defaultValue) + ".");
    return defaultValue;
}

}  // namespace

void Data::GetData() {
    platform::IPreferences* store = Store();
    if (store == nullptr) {
        platform::Log::Error("Data: no preferences store is installed; the progress starts anew.");
        *this = Data();
        return;
    }
    // Coins stay as stored even below zero: such a save buys nothing until harvests bring it
    // back up, and nothing the player owns is thrown away.
    coinAmount = store->GetInt("coinAmount", 0);
    gunUpgradeCost = NonNegativeOr(*store, "gunUpgradeCost", 10);
    playerUpgradeCost = NonNegativeOr(*store, "playerUpgradeCost", 10);
    gunPower = FiniteOr(*store, "gunPower", 3.0f);
    playerSpeed = FiniteOr(*store, "playerSpeed", 16.0f);
    maxCapacity = NonNegativeOr(*store, "maxCapacity", 5);
    capacityUpgradeCost = NonNegativeOr(*store, "capacityUpgradeCost", 10);
    gunLevel = NonNegativeOr(*store, "gunLevel", 0);
    playerLevel = NonNegativeOr(*store, "playerLevel", 0);
    capacityLevel = NonNegativeOr(*store, "capacityLevel", 0);
    firstTime = store->GetInt("firstTime", 0);
}

void Data::StoreInt(const char* key, std::int32_t value) {
    platform::IPreferences* store = Store();
    if (store == nullptr) {
        platform::Log::Error(std::string("Data: no preferences store is installed; ") + key +
                             " was not saved.");
        return;
    }
    store->SetInt(key, value);
    store->Save();
}

void Data::StoreFloat(const char* key, float value) {
    platform::IPreferences* store = Store();
    if (store == nullptr) {
        platform::Log::Error(std::string("Data: no preferences store is installed; ") + key +
                             " was not saved.");
        return;
    }
    store->SetFloat(key, value);
    store->Save();
}

void Data::SetCoinAmount(std::int32_t amount) {
    StoreInt("coinAmount", amount);
}

void Data::AddCoinAmount(platform::PreferencesBatch& batch, std::int32_t amount) {
    batch.SetInt("coinAmount", amount);
}

bool Data::CommitBatch(const platform::PreferencesBatch& batch) {
    platform::IPreferences* store = Store();
    if (store == nullptr) {
        platform::Log::Error("Data: no preferences store is installed; the coins were not saved.");
        return false;
    }
    if (!store->Commit(batch)) {
        platform::Log::Error("Data: the coins and what belongs with them were not saved.");
        return false;
    }
    store->Save();
    return true;
}

void Data::SetGunUpgradeCost(std::int32_t cost) {
    StoreInt("gunUpgradeCost", cost);
}

void Data::SetPlayerUpgradeCost(std::int32_t cost) {
    StoreInt("playerUpgradeCost", cost);
}

void Data::SetGunPower(float power) {
    StoreFloat("gunPower", power);
}

void Data::SetPlayerSpeed(float speed) {
    StoreFloat("playerSpeed", speed);
}

void Data::SetMaxCapacity(std::int32_t capacity) {
    StoreInt("maxCapacity", capacity);
}

void Data::SetCapacityUpgradeCost(std::int32_t cost) {
    StoreInt("capacityUpgradeCost", cost);
}

void Data::SetGunLevel(std::int32_t level) {
    StoreInt("gunLevel", level);
}

void Data::SetPlayerLevel(std::int32_t level) {
    StoreInt("playerLevel", level);
}

void Data::SetCapacityLevel(std::int32_t level) {
    StoreInt("capacityLevel", level);
}

void Data::SetFirstTime(std::int32_t value) {
    StoreInt("firstTime", value);
}
