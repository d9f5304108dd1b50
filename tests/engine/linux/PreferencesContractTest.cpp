#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "engine/linux/SqlitePreferences.h"
#include "tests/support/MemoryPreferences.h"
#include "tests/support/TempDir.h"

// The behaviour every preferences store shares, checked on the in-memory store the unit
// tests use and on the real SQLite store, so the two cannot drift apart.
namespace {

using Value = std::variant<int, float, std::string>;

struct MemoryStore {
    std::unique_ptr<platform::IPreferences> Make() {
        return std::make_unique<tests::MemoryPreferences>();
    }
};

struct SqliteStore {
    tests::TempDir dir;
    std::unique_ptr<platform::IPreferences> Make() {
        std::string error;
        auto store = engine::SqlitePreferences::Open(dir.File("prefs.sqlite3"), error);
        // A function that returns a value cannot use ASSERT_NE, so a failed open is recorded here
        // and the null pointer is still returned.
        EXPECT_NE(store, nullptr) << error;
        return store;
    }
};

template <typename Store>
class PreferencesContractTest : public ::testing::Test {
protected:
    // The order matters: prefs is made from store and destroyed before it, so the SQLite file is
    // closed before its temporary directory goes away.
    Store store;
    std::unique_ptr<platform::IPreferences> prefs = store.Make();
};

using Stores = ::testing::Types<MemoryStore, SqliteStore>;
TYPED_TEST_SUITE(PreferencesContractTest, Stores);

// None of the three defaults occurs among the values stored in these tests, so a default that
// comes back cannot be mistaken for stored data.
constexpr int kIntDefault = -7;
constexpr float kFloatDefault = -7.5f;
const std::string kStringDefault = "default";

void Set(platform::IPreferences& prefs, const std::string& key, const Value& value) {
    if (const int* i = std::get_if<int>(&value))
        prefs.SetInt(key, *i);
    if (const float* f = std::get_if<float>(&value))
        prefs.SetFloat(key, *f);
    if (const std::string* s = std::get_if<std::string>(&value))
        prefs.SetString(key, *s);
}

// Reads the key as every type: its own type gives the value, the others their defaults.
void ExpectHolds(const platform::IPreferences& prefs, const std::string& key, const Value& value) {
    SCOPED_TRACE("key '" + key + "'");
    EXPECT_TRUE(prefs.HasKey(key));
    const int* i = std::get_if<int>(&value);
    const float* f = std::get_if<float>(&value);
    const std::string* s = std::get_if<std::string>(&value);
    EXPECT_EQ(prefs.GetInt(key, kIntDefault), i != nullptr ? *i : kIntDefault);
    const float readFloat = prefs.GetFloat(key, kFloatDefault);
    // NaN is unequal to itself, so only its being NaN is checked, not its exact bits.
    if (f != nullptr && std::isnan(*f)) {
        EXPECT_TRUE(std::isnan(readFloat));
    } else {
        // Comparing bits tells -0.0f (0x80000000) from 0.0f (0x00000000), which == would treat as
        // equal, and allows no rounding at all.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(readFloat),
                  std::bit_cast<std::uint32_t>(f != nullptr ? *f : kFloatDefault))
            << readFloat;
    }
    EXPECT_EQ(prefs.GetString(key, kStringDefault), s != nullptr ? *s : kStringDefault);
}

struct Stored {
    std::string key;
    Value value;
};

// Keys that would break a store that builds SQL text or matches patterns, values at the
// edges of their types.
const std::vector<Stored>& Cases() {
    // The strings with an embedded zero byte give their length, 7 and 9, because a plain literal
    // would end at that byte. A store that cut the key there would mix it up with the separate key
    // "nul", which holds 3.
    static const std::vector<Stored> cases = {
        {"coinAmount", 120},
        {"intMin", std::numeric_limits<int>::min()},
        {"intMax", std::numeric_limits<int>::max()},
        {"zero", 0},
        {"", std::string("empty key")},
        {"it's", std::string("quote's")},
        {"x'); DROP TABLE preferences; --", 1},
        {"a\"b\\c", std::string("\"double\" \\ quoted")},
        {"%", std::string("percent")},
        {"_", std::string("underscore")},
        {"?1", 2},
        {std::string("nul\0key", 7), std::string("nul\0value", 9)},
        {"nul", 3},
        {"\xd0\xba\xd0\xbb\xd1\x8e\xd1\x87", std::string("\xe2\x9c\x93")},
        {"emptyText", std::string()},
        {"longText", std::string(100000, 'x')},
        {"speed", 1.4f},
        {"tenth", 0.1f},
        {"negativeZero", -0.0f},
        {"smallestSubnormal", std::numeric_limits<float>::denorm_min()},
        {"smallestNormal", std::numeric_limits<float>::min()},
        {"largest", std::numeric_limits<float>::max()},
        {"lowest", std::numeric_limits<float>::lowest()},
        {"infinity", std::numeric_limits<float>::infinity()},
        {"minusInfinity", -std::numeric_limits<float>::infinity()},
        {"notANumber", std::numeric_limits<float>::quiet_NaN()},
        {"thirds", 1.0f / 3.0f},
    };
    return cases;
}

// The fixture's base depends on the template parameter, so its members must be reached through
// this->.
TYPED_TEST(PreferencesContractTest, EveryValueReadsBackExactlyAndOnlyAsItsOwnType) {
    for (const Stored& c : Cases())
        Set(*this->prefs, c.key, c.value);
    // Read after all writes, so a write that touched another key shows up as well.
    for (const Stored& c : Cases())
        ExpectHolds(*this->prefs, c.key, c.value);
    // An empty view without storage is the empty key too.
    this->prefs->SetInt(std::string_view{}, 9);
    // The empty key held the text "empty key" until now, so this also shows that the int replaced
    // it under the same key.
    ExpectHolds(*this->prefs, "", 9);
}

TYPED_TEST(PreferencesContractTest, MissingKeysGiveTheDefaults) {
    this->prefs->SetInt("present", 1);
    EXPECT_FALSE(this->prefs->HasKey("absent"));
    // Keys are case-sensitive: "Present" does not find "present".
    EXPECT_FALSE(this->prefs->HasKey("Present"));
    EXPECT_EQ(this->prefs->GetInt("absent", kIntDefault), kIntDefault);
    EXPECT_EQ(this->prefs->GetFloat("absent", kFloatDefault), kFloatDefault);
    EXPECT_EQ(this->prefs->GetString("absent", kStringDefault), kStringDefault);
    EXPECT_EQ(this->prefs->GetInt("absent"), 0);
    EXPECT_EQ(this->prefs->GetString("absent"), "");
}

TYPED_TEST(PreferencesContractTest, SettingAnotherTypeReplacesTheValue) {
    // Each step changes the type under one key. After 2.5f, for example, GetInt has to give -7
    // rather than the 5 from the step before.
    const std::vector<Value> sequence = {5, 2.5f, std::string("five"), 6};
    for (const Value& value : sequence) {
        Set(*this->prefs, "slot", value);
        ExpectHolds(*this->prefs, "slot", value);
    }
}

TYPED_TEST(PreferencesContractTest, DeleteKeyRemovesOnlyThatKey) {
    this->prefs->SetInt("keep", 1);
    this->prefs->SetString("drop", "x");
    this->prefs->DeleteKey("drop");
    // Deleting a key that was never set has no effect, as the later check on "keep" confirms.
    this->prefs->DeleteKey("never there");
    EXPECT_FALSE(this->prefs->HasKey("drop"));
    EXPECT_EQ(this->prefs->GetString("drop", kStringDefault), kStringDefault);
    ExpectHolds(*this->prefs, "keep", 1);
    // A deleted key can be used again.
    this->prefs->SetFloat("drop", 3.0f);
    ExpectHolds(*this->prefs, "drop", 3.0f);
}

}  // namespace

namespace {

// A batch's writes apply in their order, so a later write of a key wins, a delete removes a
// key written before it in the same batch, and nothing outside the batch is touched.
TYPED_TEST(PreferencesContractTest, ABatchAppliesItsWritesInOrder) {
    platform::IPreferences& prefs = *this->prefs;
    prefs.SetInt("kept", 5);
    prefs.SetString("deleted", "old");
    platform::PreferencesBatch empty;
    EXPECT_TRUE(prefs.Commit(empty));
    ExpectHolds(prefs, "kept", 5);

    platform::PreferencesBatch batch;
    batch.SetInt("coins", 10);
    batch.SetString("text", "a");
    batch.SetFloat("speed", 1.5f);
    batch.DeleteKey("deleted");
    batch.SetInt("coins", 35);
    batch.SetInt("briefly", 1);
    batch.DeleteKey("briefly");
    batch.DeleteKey("never");
    batch.SetString("text", "b");
    ASSERT_TRUE(prefs.Commit(batch));
    ExpectHolds(prefs, "coins", 35);
    ExpectHolds(prefs, "text", std::string("b"));
    ExpectHolds(prefs, "speed", 1.5f);
    ExpectHolds(prefs, "kept", 5);
    EXPECT_FALSE(prefs.HasKey("deleted"));
    EXPECT_FALSE(prefs.HasKey("briefly"));
    EXPECT_FALSE(prefs.HasKey("never"));
}

}  // namespace
