/*
 * Pins down a dictionary that lives in code as a map with a stable entry order and in JSON as two
 * parallel arrays of keys and values. Most tests push text or entries through JsonUtility and
 * compare the live entries as an ordered list of pairs, so position counts as much as content. The
 * lenient reader, FromJsonOverwrite, and the strict one, FromJsonExact, get largely the same
 * malformed texts: the first succeeds and leaves the map alone, the second fails with an error.
 * The closing test embeds dictionaries as fields of a record, one of them with its own value
 * encoding.
 */
#include "foundation/utils/SerializableDictionary.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/utils/InvariantText.h"
#include "foundation/utils/JsonUtility.h"

namespace {

using KestrelUtils::InvariantText;
using KestrelUtils::JsonUtility;
using KestrelUtils::SerializableDictionary;
using KestrelUtils::SerializableDictionaryBase;
using KestrelUtils::SerializableDictionaryBaseT;

using Counts = SerializableDictionary<std::string, int>;
using Entries = std::vector<std::pair<std::string, int>>;

// Copies the entries in iteration order, so a comparison with an Entries literal fails on a wrong
// order as well as on a wrong value.
Entries EntriesOf(const Counts& counts) {
    return Entries(counts.begin(), counts.end());
}

// Starts from an empty dictionary, so a count of 0 afterwards means the text added nothing. The
// check is EXPECT_TRUE because gtest's ASSERT macros return without a value and so do not compile
// in a function that returns one.
Counts Read(const std::string& text) {
    Counts counts;
    EXPECT_TRUE(JsonUtility::FromJsonOverwrite(text, counts)) << text;
    return counts;
}

// Both bases stay abstract, so a usable dictionary has to supply the conversion between live and
// stored values. TextStoredCounts below becomes concrete by overriding GetValue and SetValue.
static_assert(std::is_abstract_v<SerializableDictionaryBase>);
static_assert(std::is_abstract_v<SerializableDictionaryBaseT<int, int, int>>);
static_assert(std::is_base_of_v<SerializableDictionaryBase, Counts>);

TEST(SerializableDictionaryTest, StoredFormIsKeysAndValuesInEntryOrder) {
    Counts counts;
    counts.Add("a", 1);
    counts.Add("b", 2);
    EXPECT_EQ(JsonUtility::ToJson(counts), R"({"m_keys":["a","b"],"m_values":[1,2]})");
    // An empty map still writes both arrays, so its text has the same shape as that of a filled
    // one.
    EXPECT_EQ(JsonUtility::ToJson(Counts()), R"({"m_keys":[],"m_values":[]})");
}

TEST(SerializableDictionaryTest, WrittenDictionariesReadBackWithTheSameEntries) {
    Counts counts;
    counts.Set("z", 26);
    counts.Set("a", 1);
    counts.Set("m", -13);
    // Removing the middle entry leaves z, m, and q is then appended. The expected z, m, q is
    // therefore insertion order; sorted keys would give m, q, z.
    counts.Remove("a");
    counts.Set("q", 17);
    const Counts back = Read(JsonUtility::ToJson(counts));
    EXPECT_EQ(EntriesOf(back), EntriesOf(counts));
    EXPECT_EQ(EntriesOf(back), (Entries{{"z", 26}, {"m", -13}, {"q", 17}}));

    EXPECT_EQ(Read(JsonUtility::ToJson(Counts())).Count(), 0u);
}

TEST(SerializableDictionaryTest, StoredFormsThatDoNotPairUpAreIgnored) {
    // The texts cover unequal lengths, a missing array on either side, a null array, a value of
    // the wrong type, and neither array. The lenient read reports success for each of them, so a
    // caller cannot tell from its result that the stored form was ignored.
    for (const char* text :
         {R"({"m_keys":["a"],"m_values":[]})", R"({"m_keys":["a"]})", R"({"m_values":[1]})",
          R"({"m_keys":null,"m_values":[1]})", R"({"m_keys":["a"],"m_values":["one"]})", R"({})"}) {
        EXPECT_EQ(Read(text).Count(), 0u) << text;

        // The live map keeps what it held.
        Counts counts;
        counts.Set("kept", 1);
        ASSERT_TRUE(JsonUtility::FromJsonOverwrite(text, counts)) << text;
        EXPECT_EQ(EntriesOf(counts), (Entries{{"kept", 1}})) << text;
    }
}

TEST(SerializableDictionaryTest, AnExactReadingRefusesStoredFormsThatDoNotPairUp) {
    // A null array counts as absent, so it gives the same error as a missing one. With both arrays
    // absent nothing is left unpaired, which is why the bare object is accepted even by the strict
    // reader.
    const struct {
        const char* text;
        const char* error;  // empty: the text is taken
    } cases[] = {
        {R"({"m_keys":["a"],"m_values":[]})",
         R"(the record has "m_keys" and "m_values" of different lengths)"},
        {R"({"m_keys":["a"]})", R"(the record has only one of "m_keys" and "m_values")"},
        {R"({"m_keys":null,"m_values":[1]})",
         R"(the record has only one of "m_keys" and "m_values")"},
        {R"({"m_keys":["a"],"m_values":["one"]})", R"("m_values[0]" is not of its stored type)"},
        {R"({"m_keys":{},"m_values":{}})", R"("m_keys" is not of its stored type)"},
        {R"({"m_keys":["a","b"],"m_values":[1,2]})", ""},
        {R"({})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Counts counts;
        counts.Set("kept", 1);
        std::string error;
        const bool taken = JsonUtility::FromJsonExact(c.text, counts, &error);
        // The error string starts empty, so these two checks together also show that a successful
        // read leaves no message behind.
        EXPECT_EQ(taken, c.error[0] == '\0');
        EXPECT_EQ(error, c.error);
        // Only refusals must keep the old entry: the accepted text with keys a and b is free to
        // replace it.
        if (!taken) {
            EXPECT_EQ(EntriesOf(counts), (Entries{{"kept", 1}}));
        }
    }
}

// A later duplicate overwrites the value but keeps the position of the first occurrence. Keys a,
// b, a with values 1, 2, 3 give a = 3 in first place, then b = 2.
TEST(SerializableDictionaryTest, ARepeatedKeyTakesItsLastValue) {
    EXPECT_EQ(EntriesOf(Read(R"({"m_keys":["a","a"],"m_values":[1,2]})")), (Entries{{"a", 2}}));
    EXPECT_EQ(EntriesOf(Read(R"({"m_keys":["a","b","a"],"m_values":[1,2,3]})")),
              (Entries{{"a", 3}, {"b", 2}}));
}

// Nothing is merged: the entry "old" is not in the text, so it must be gone after the read.
TEST(SerializableDictionaryTest, ReadingReplacesTheWholeMap) {
    Counts counts;
    counts.Set("old", 1);
    ASSERT_TRUE(JsonUtility::FromJsonOverwrite(R"({"m_keys":["new"],"m_values":[2]})", counts));
    EXPECT_EQ(EntriesOf(counts), (Entries{{"new", 2}}));
    // The stored form was consumed by the read, so the next write comes from the live map.
    counts.Set("newer", 3);
    EXPECT_EQ(JsonUtility::ToJson(counts), R"({"m_keys":["new","newer"],"m_values":[2,3]})");
}

// The steps share one map and depend on their order. The second Add of "a" is refused and leaves 1
// in place, Set then overwrites it with 10 without moving it, and "c" is appended, which gives a,
// b, c with 10, 2, 3.
TEST(SerializableDictionaryTest, OffersTheMapOperations) {
    Counts counts;
    EXPECT_TRUE(counts.Add("a", 1));
    EXPECT_FALSE(counts.Add("a", 5));
    EXPECT_TRUE(counts.Add(Counts::KeyValuePair{"b", 2}));
    counts.Set("a", 10);
    counts.Set("c", 3);
    EXPECT_EQ(counts.Get("a"), 10);
    EXPECT_EQ(counts.Get("missing"), std::nullopt);
    EXPECT_TRUE(counts.ContainsKey("b"));
    EXPECT_TRUE(counts.Contains(Counts::KeyValuePair{"b", 2}));
    EXPECT_FALSE(counts.Contains(Counts::KeyValuePair{"b", 3}));
    EXPECT_FALSE(counts.IsReadOnly());
    EXPECT_EQ(counts.Keys(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(counts.Values(), (std::vector<int>{10, 2, 3}));

    // A failed lookup must not touch the output: the 3 from the hit on "c" is still there after
    // the miss.
    int value = -1;
    EXPECT_TRUE(counts.TryGetValue("c", value));
    EXPECT_EQ(value, 3);
    EXPECT_FALSE(counts.TryGetValue("missing", value));
    EXPECT_EQ(value, 3);

    // Removing by pair needs both key and value to match. "a" holds 10 here, so the pair with 11
    // removes nothing and the pair with 10 does.
    EXPECT_FALSE(counts.Remove(Counts::KeyValuePair{"a", 11}));
    EXPECT_TRUE(counts.Remove(Counts::KeyValuePair{"a", 10}));
    EXPECT_FALSE(counts.Remove("a"));
    EXPECT_TRUE(counts.Remove("b"));
    EXPECT_EQ(counts.Count(), 1u);
    // Lookups still find entries that moved when others were removed.
    EXPECT_EQ(counts.Get("c"), 3);
    counts.Set("d", 4);
    EXPECT_EQ(EntriesOf(counts), (Entries{{"c", 3}, {"d", 4}}));

    // The second argument is the first slot to fill, and the copy is refused unless all entries
    // fit. With two entries and three slots, start 2 leaves room for one, start 4 lies past the
    // end, and start 1 fits exactly, leaving slot 0 at its empty initial value.
    std::array<std::pair<std::string, int>, 3> target{};
    EXPECT_FALSE(counts.CopyTo(target, 2));
    EXPECT_FALSE(counts.CopyTo(target, 4));
    EXPECT_TRUE(counts.CopyTo(target, 1));
    EXPECT_EQ(target[0].first, "");
    EXPECT_EQ(target[1], (std::pair<std::string, int>{"c", 3}));
    EXPECT_EQ(target[2], (std::pair<std::string, int>{"d", 4}));

    counts.Clear();
    EXPECT_EQ(counts.Count(), 0u);
    EXPECT_FALSE(counts.ContainsKey("c"));
}

// A dictionary that keeps its values in another stored form.
class TextStoredCounts : public SerializableDictionaryBaseT<std::string, int, std::string> {
protected:
    // Reading direction: turns the stored text at position i into the live integer, such as "12"
    // into 12.
    int GetValue(const std::vector<std::string>& storage, std::size_t i) const override {
        int value = 0;
        InvariantText::TryParseInt(storage[i], value);
        return value;
    }
    // Writing direction: assigns to an existing slot, so the storage must already have more than i
    // elements when this is called.
    void SetValue(std::vector<std::string>& storage, std::size_t i,
                  const int& value) const override {
        storage[i] = InvariantText::FormatInt(value);
    }
};

// A record in the form JsonUtility handles: it offers its fields by name to a visitor. The visitor
// gets references to the members, so the one function serves both writing and reading.
struct Inventory {
    int version = 0;
    SerializableDictionary<int, std::vector<std::string>> slots;
    TextStoredCounts counts;

    // The order of these calls is the order of the fields in the written text, which the test
    // below compares literally.
    template <class V>
    void Fields(V& v) {
        v("version", version);
        v("slots", slots);
        v("counts", counts);
    }
};

// Integer keys stay numbers because keys are array elements and not JSON member names. The counts
// field shows the custom conversion at work: 12 is stored as the string "12" and comes back as an
// integer.
TEST(SerializableDictionaryTest, WorksAsAFieldAndWithItsOwnStoredForm) {
    Inventory inventory;
    inventory.version = 3;
    inventory.slots.Set(7, {"seed", "hoe"});
    inventory.slots.Set(2, {});
    inventory.counts.Set("gems", 12);
    const std::string text = JsonUtility::ToJson(inventory);
    EXPECT_EQ(text, R"({"version":3,"slots":{"m_keys":[7,2],"m_values":[["seed","hoe"],[]]},)"
                    R"("counts":{"m_keys":["gems"],"m_values":["12"]}})");

    Inventory back;
    ASSERT_TRUE(JsonUtility::FromJsonOverwrite(text, back));
    EXPECT_EQ(back.version, 3);
    EXPECT_EQ(back.slots.Get(7), (std::vector<std::string>{"seed", "hoe"}));
    // An empty list is a real value: a missing key would give nullopt, which does not equal an
    // empty vector.
    EXPECT_EQ(back.slots.Get(2), std::vector<std::string>{});
    EXPECT_EQ(back.counts.Get("gems"), 12);
}

}  // namespace
