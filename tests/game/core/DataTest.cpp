/*
 * Checks how saved progress is loaded into a Data record and written back through its setters.
 * GetData copies the store's values into the record and puts defaults in place of missing or
 * unusable ones, while a setter writes straight to the store, saves, and leaves the record as it
 * was. The two sides meet again at the next GetData. The tests seed or inspect the in-memory store
 * that the fixture installs as the platform's preferences, and search the captured log for the
 * warnings and errors a load or a write raises.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "game/Data.h"
#include "platform/Platform.h"
#include "tests/game/core/GameFixture.h"

namespace {

using gametest::RecordingPreferences;

class DataTest : public ::testing::Test {
protected:
    // The constructor's body runs after prefs and log are built and the destructor's body runs
    // before they are destroyed, so the platform lets go of the pointer while the store still
    // exists.
    DataTest() { platform::Platform::Current().preferences = &prefs; }
    ~DataTest() override { platform::Platform::Reset(); }

    RecordingPreferences prefs;
    tests::LogCapture log;
};

TEST_F(DataTest, AnEmptyStoreGivesTheFirstRunDefaults) {
    Data data;
    data.coinAmount = 99;  // loading must overwrite whatever the record held
    data.GetData();
    EXPECT_EQ(data.CoinAmount(), 0);
    EXPECT_EQ(data.GunUpgradeCost(), 10);
    EXPECT_EQ(data.PlayerUpgradeCost(), 10);
    EXPECT_EQ(data.CapacityUpgradeCost(), 10);
    EXPECT_FLOAT_EQ(data.GunPower(), 3.0f);
    EXPECT_FLOAT_EQ(data.PlayerSpeed(), 16.0f);
    EXPECT_EQ(data.MaxCapacity(), 5);
    EXPECT_EQ(data.GunLevel(), 0);
    EXPECT_EQ(data.PlayerLevel(), 0);
    EXPECT_EQ(data.CapacityLevel(), 0);
    EXPECT_EQ(data.FirstTime(), 0);
    EXPECT_TRUE(prefs.journal.empty()) << "loading writes nothing";
}

// The values differ from the defaults and nearly all from one another, so a getter filled from a
// neighbouring key would return a visibly wrong number. Only coinAmount and firstTime share a
// value, 1.
TEST_F(DataTest, LoadsEveryKeyWithItsStoredType) {
    prefs.store.SetInt("coinAmount", 1);
    prefs.store.SetInt("gunUpgradeCost", 2);
    prefs.store.SetInt("playerUpgradeCost", 3);
    prefs.store.SetFloat("gunPower", 2.6f);
    prefs.store.SetFloat("playerSpeed", 17.5f);
    prefs.store.SetInt("maxCapacity", 6);
    prefs.store.SetInt("capacityUpgradeCost", 7);
    prefs.store.SetInt("gunLevel", 8);
    prefs.store.SetInt("playerLevel", 9);
    prefs.store.SetInt("capacityLevel", 10);
    prefs.store.SetInt("firstTime", 1);
    Data data;
    data.GetData();
    EXPECT_EQ(data.CoinAmount(), 1);
    EXPECT_EQ(data.GunUpgradeCost(), 2);
    EXPECT_EQ(data.PlayerUpgradeCost(), 3);
    EXPECT_FLOAT_EQ(data.GunPower(), 2.6f);
    EXPECT_FLOAT_EQ(data.PlayerSpeed(), 17.5f);
    EXPECT_EQ(data.MaxCapacity(), 6);
    EXPECT_EQ(data.CapacityUpgradeCost(), 7);
    EXPECT_EQ(data.GunLevel(), 8);
    EXPECT_EQ(data.PlayerLevel(), 9);
    EXPECT_EQ(data.CapacityLevel(), 10);
    EXPECT_EQ(data.FirstTime(), 1);
}

// The store is shared by all the cases and keeps each 42, so later rounds load a record in which
// earlier fields already read 42. The record is therefore compared with a copy taken just before
// the call and not with fixed defaults. Each key occurs once in the table, so its own field still
// holds the default when its setter runs.
TEST_F(DataTest, EverySetterWritesItsKeyAndSavesButLeavesTheRecord) {
    struct Case {
        const char* key;
        bool isFloat;
        std::function<void(Data&)> set;
    };
    const std::vector<Case> cases = {
        {"coinAmount", false, [](Data& d) { d.SetCoinAmount(42); }},
        {"gunUpgradeCost", false, [](Data& d) { d.SetGunUpgradeCost(42); }},
        {"playerUpgradeCost", false, [](Data& d) { d.SetPlayerUpgradeCost(42); }},
        {"gunPower", true, [](Data& d) { d.SetGunPower(42.0f); }},
        {"playerSpeed", true, [](Data& d) { d.SetPlayerSpeed(42.0f); }},
        {"maxCapacity", false, [](Data& d) { d.SetMaxCapacity(42); }},
        {"capacityUpgradeCost", false, [](Data& d) { d.SetCapacityUpgradeCost(42); }},
        {"gunLevel", false, [](Data& d) { d.SetGunLevel(42); }},
        {"playerLevel", false, [](Data& d) { d.SetPlayerLevel(42); }},
        {"capacityLevel", false, [](Data& d) { d.SetCapacityLevel(42); }},
        {"firstTime", false, [](Data& d) { d.SetFirstTime(42); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        prefs.journal.clear();
        Data data;
        data.GetData();
        const Data before = data;
        c.set(data);
        // The recording store notes a float's key without its value, so the gun power case expects
        // "float gunPower" where the gun level case expects "int gunLevel=42".
        const std::string write =
            c.isFloat ? std::string("float ") + c.key : std::string("int ") + c.key + "=42";
        // Comparing the whole list also rules out a second write, a missing save and a save that
        // comes before the write.
        EXPECT_EQ(prefs.journal, (std::vector<std::string>{write, "save"}));
        // The fallback of -1 would come back if nothing had been stored under the key.
        if (c.isFloat) {
            EXPECT_FLOAT_EQ(prefs.store.GetFloat(c.key, -1.0f), 42.0f);
        } else {
            EXPECT_EQ(prefs.store.GetInt(c.key, -1), 42);
        }
        // The record is the snapshot of the start: the setter does not touch it.
        EXPECT_EQ(data.CoinAmount(), before.CoinAmount());
        EXPECT_FLOAT_EQ(data.GunPower(), before.GunPower());
        EXPECT_FLOAT_EQ(data.PlayerSpeed(), before.PlayerSpeed());
        EXPECT_EQ(data.GunUpgradeCost(), before.GunUpgradeCost());
        EXPECT_EQ(data.FirstTime(), before.FirstTime());
        EXPECT_EQ(data.CapacityLevel(), before.CapacityLevel());
    }
}

TEST_F(DataTest, ASetCoinAmountShowsOnlyInAFreshLoad) {
    Data data;
    data.GetData();
    data.SetCoinAmount(42);
    EXPECT_EQ(data.CoinAmount(), 0);
    // A load replaces the earlier snapshot, so calling it again on the same record is enough to
    // pick up the 42.
    data.GetData();
    EXPECT_EQ(data.CoinAmount(), 42);
}

// NaN and infinity stand for the two kinds of non-finite value. Each field is replaced on its own
// and named in a warning.
TEST_F(DataTest, AStoredFloatThatIsNotFiniteFallsBackToItsDefault) {
    prefs.store.SetFloat("gunPower", std::numeric_limits<float>::quiet_NaN());
    prefs.store.SetFloat("playerSpeed", std::numeric_limits<float>::infinity());
    Data data;
    data.GetData();
    EXPECT_FLOAT_EQ(data.GunPower(), 3.0f);
    EXPECT_FLOAT_EQ(data.PlayerSpeed(), 16.0f);
    EXPECT_TRUE(log.Contains(platform::LogChannel::Warning, "gunPower"));
    EXPECT_TRUE(log.Contains(platform::LogChannel::Warning, "playerSpeed"));
}

TEST_F(DataTest, HostileStoredIntegersLoadAsTheGameCanUseThem) {
    constexpr int Min = std::numeric_limits<std::int32_t>::min();
    constexpr int Max = std::numeric_limits<std::int32_t>::max();
    struct Case {
        const char* key;
        int stored;
        int loaded;
        bool warned;
    };
    // A negative price, capacity or level is damage: it loads as the key's default with a
    // warning. Zero and the type's top are values play can reach and stay as they are; so do
    // coins below zero, which buy nothing and are not thrown away.
    const std::vector<Case> cases = {
        {"gunUpgradeCost", -1, 10, true},
        {"playerUpgradeCost", Min, 10, true},
        {"capacityUpgradeCost", -40, 10, true},
        {"maxCapacity", -3, 5, true},
        {"gunLevel", -1, 0, true},
        {"playerLevel", -7, 0, true},
        {"capacityLevel", Min, 0, true},
        {"gunUpgradeCost", 0, 0, false},
        {"capacityUpgradeCost", Max, Max, false},
        {"capacityLevel", Max, Max, false},
        {"coinAmount", -2147482756, -2147482756, false},
        {"coinAmount", Max, Max, false},
    };
    // std::function can hold a member function pointer and takes the record as its argument, which
    // lets a getter be looked up by key. A case whose key is not listed here makes at() throw.
    const std::map<std::string, std::function<int(const Data&)>> fields = {
        {"coinAmount", &Data::CoinAmount},
        {"gunUpgradeCost", &Data::GunUpgradeCost},
        {"playerUpgradeCost", &Data::PlayerUpgradeCost},
        {"capacityUpgradeCost", &Data::CapacityUpgradeCost},
        {"maxCapacity", &Data::MaxCapacity},
        {"gunLevel", &Data::GunLevel},
        {"playerLevel", &Data::PlayerLevel},
        {"capacityLevel", &Data::CapacityLevel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + std::to_string(c.stored));
        prefs.store.SetInt(c.key, c.stored);
        // Several keys occur twice, first with a warning expected and later without, so entries
        // left from the earlier case would spoil the later check.
        log.entries.clear();
        Data data;
        data.GetData();
        EXPECT_EQ(fields.at(c.key)(data), c.loaded);
        EXPECT_EQ(log.Contains(platform::LogChannel::Warning, c.key), c.warned);
        // Loading repairs nothing in the store; the next write of the key does.
        EXPECT_EQ(prefs.store.GetInt(c.key, 12345), c.stored);
        prefs.store.DeleteKey(c.key);
    }
}

TEST_F(DataTest, WithoutAStoreTheRecordKeepsItsDefaultsAndReportsLostWrites) {
    // With a null store GetData leaves the defaults in place, and a setter, having nowhere to
    // write, logs an error that names the key.
    platform::Platform::Current().preferences = nullptr;
    Data data;
    data.GetData();
    EXPECT_EQ(data.GunUpgradeCost(), 10);
    data.SetCoinAmount(5);
    EXPECT_TRUE(log.Contains(platform::LogChannel::Error, "coinAmount was not saved"));
}

}  // namespace
