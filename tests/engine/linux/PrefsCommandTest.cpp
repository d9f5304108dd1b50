/*
 * Drives app::RunPrefsCommand with argument lists and checks its status, output and error text, in
 * places opening the store directly to see what was really kept. Run adds a --prefs option with a
 * path in the test's temporary directory, while RunRaw passes the arguments as given. The tests
 * pin three statuses: 0 for success, 1 for a missing key or a store that cannot be opened, and 2
 * for wrong usage or a refused value.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "app/PrefsCommand.h"
#include "engine/linux/SqlitePreferences.h"
#include "tests/support/TempDir.h"

namespace {

using ::testing::HasSubstr;

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

class PrefsCommandTest : public ::testing::Test {
protected:
    // The list is taken by value because the store option is inserted at its front: {"get", "k"}
    // is run as --prefs, the path, get, k.
    Outcome Run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--prefs", path});
        return RunRaw(args);
    }
    static Outcome RunRaw(const std::vector<std::string>& args) {
        std::ostringstream out;
        std::ostringstream err;
        const int status = app::RunPrefsCommand(args, out, err);
        return {status, out.str(), err.str()};
    }

    tests::TempDir dir;
    // Declared after dir, from which it is built. Naming the path creates no file, and some tests
    // rely on that.
    std::string path = dir.File("prefs.sqlite3");
};

TEST_F(PrefsCommandTest, SetGetDeleteAndDumpWorkOnTheStore) {
    struct Step {
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    // The steps run in order on one file, so later ones depend on earlier ones: "name" is set,
    // read in the dump, deleted, and then missing twice. The dump is sorted by key and writes a
    // newline as \n and a backslash as two, so each entry stays on one line.
    const std::vector<Step> steps = {
        {{"set", "coinAmount", "120"}, 0, ""},
        {{"set", "speed", "1.4"}, 0, ""},
        {{"set", "name", "Bob"}, 0, ""},
        {{"set", "code", "007", "--string"}, 0, ""},
        {{"set", "note", "two\nlines\\"}, 0, ""},
        {{"get", "coinAmount"}, 0, "120\n"},
        {{"get", "speed"}, 0, "1.4\n"},
        {{"get", "code"}, 0, "007\n"},
        {{"dump"},
         0,
         "code string 007\ncoinAmount int 120\nname string Bob\nnote string two\\nlines\\\\\n"
         "speed float 1.4\n"},
        {{"delete", "name"}, 0, ""},
        {{"get", "name"}, 1, ""},
        {{"delete", "name"}, 1, ""},
        // Options may stand anywhere before "--", which lets a key start with dashes.
        {{"--string", "set", "--", "--odd", "-5"}, 0, ""},
        {{"get", "--", "--odd"}, 0, "-5\n"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(::testing::PrintToString(step.args));
        const Outcome outcome = Run(step.args);
        EXPECT_EQ(outcome.status, step.status) << outcome.err;
        EXPECT_EQ(outcome.out, step.out);
        // The only steps that fail are the get and the second delete of "name", so the message can
        // be fixed here.
        if (step.status != 0) {
            EXPECT_THAT(outcome.err, HasSubstr("no key 'name'"));
        }
    }

    std::string error;
    auto store = engine::SqlitePreferences::Open(path, error);
    ASSERT_NE(store, nullptr) << error;
    // Typed reads on the store itself show what the text output cannot prove by itself, such as -5
    // being kept as a string because --string was given.
    EXPECT_EQ(store->GetInt("coinAmount"), 120);
    EXPECT_EQ(store->GetFloat("speed"), 1.4f);
    EXPECT_EQ(store->GetString("code"), "007");
    EXPECT_EQ(store->GetString("--odd"), "-5");
}

struct Inference {
    // The arguments that follow "set k": the value and, in some cases, a type flag.
    std::vector<std::string> args;
    std::string line;  // the dump line for key "k"
};

void PrintTo(const Inference& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.args) << " -> " << c.line;
}

class PrefsSetTypeTest : public PrefsCommandTest,
                         public ::testing::WithParamInterface<Inference> {};

TEST_P(PrefsSetTypeTest, StoresTheTypeTheTextOrTheFlagGives) {
    std::vector<std::string> args = {"set", "k"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const Outcome set = Run(args);
    ASSERT_EQ(set.status, 0) << set.err;
    // The whole dump is compared, so the command must have stored exactly one key.
    EXPECT_EQ(Run({"dump"}).out, GetParam().line + "\n");
}

// Without a flag, text that reads as an int within range becomes an int, other decimal numbers
// become floats, and the rest stays a string. Blanks around a number are ignored, so " -7 " gives
// -7. The words nan and Infinity stay text, while inf with --float becomes a float.
INSTANTIATE_TEST_SUITE_P(
    Values, PrefsSetTypeTest,
    ::testing::Values(Inference{{"120"}, "k int 120"}, Inference{{" -7 "}, "k int -7"},
                      Inference{{"+3"}, "k int 3"}, Inference{{"2147483647"}, "k int 2147483647"},
                      Inference{{"-2147483648"}, "k int -2147483648"},
                      Inference{{"1.5"}, "k float 1.5"}, Inference{{"1e3"}, "k float 1000"},
                      Inference{{"-.25"}, "k float -0.25"}, Inference{{"-0.0"}, "k float -0"},
                      Inference{{"abc"}, "k string abc"}, Inference{{"nan"}, "k string nan"},
                      Inference{{"Infinity"}, "k string Infinity"},
                      Inference{{"1.5x"}, "k string 1.5x"}, Inference{{"0x10"}, "k string 0x10"},
                      Inference{{""}, "k string "}, Inference{{"12", "--float"}, "k float 12"},
                      Inference{{"inf", "--float"}, "k float inf"},
                      Inference{{"12", "--string"}, "k string 12"},
                      Inference{{" 8", "--int"}, "k int 8"}));

// These calls use RunRaw because some of them test --prefs itself, once without its path and once
// given twice.
TEST_F(PrefsCommandTest, BadUsageShowsTheUsageAndTouchesNothing) {
    const std::vector<std::vector<std::string>> calls = {
        {},
        {"bogus"},
        {"dump", "extra"},
        {"get"},
        {"get", "a", "b"},
        {"set", "k"},
        {"set", "k", "v", "w"},
        {"delete"},
        {"get", "k", "--int"},
        {"set", "k", "1", "--int", "--float"},
        {"set", "k", "1", "--bool"},
        {"dump", "--prefs"},
        {"dump", "--prefs", "a", "--prefs", "b"},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(::testing::PrintToString(call));
        const Outcome outcome = RunRaw(call);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_THAT(outcome.err, HasSubstr("usage: slimefarm prefs"));
        EXPECT_EQ(outcome.out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Without a flag, a number that fits neither int nor float exactly enough is refused rather than
// stored as text. For example, 12345678901 is above the int limit of 2147483647 and has more
// digits than a float can hold.
TEST_F(PrefsCommandTest, ValuesThatDoNotFitTheirTypeAreRefused) {
    const std::vector<std::vector<std::string>> calls = {
        {"set", "k", "12345678901"},          // would lose digits as a float
        {"set", "k", "1e39"},                 // beyond the float range
        {"set", "k", "1.5", "--int"},         // a fraction is no int
        {"set", "k", "2147483648", "--int"},  // overflow
        {"set", "k", "many", "--float"},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(::testing::PrintToString(call));
        const Outcome outcome = Run(call);
        EXPECT_EQ(outcome.status, 2);
        // Element 2 is the value in each of these calls, and the message has to quote it as it was
        // typed.
        EXPECT_THAT(outcome.err, HasSubstr("'" + call[2] + "'"));
    }
    // The value has to be checked before the store is opened for writing, or a refused set would
    // leave a new file behind.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(PrefsCommandTest, AStoreThatFailsToOpenGivesItsErrorAndStaysUnchanged) {
    tests::WriteBytes(path, "not a database at all, but long enough to look at");
    const std::string before = tests::ReadBytes(path);
    for (const auto& call : std::vector<std::vector<std::string>>{
             {"dump"}, {"get", "k"}, {"set", "k", "1"}, {"delete", "k"}}) {
        SCOPED_TRACE(::testing::PrintToString(call));
        const Outcome outcome = Run(call);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_THAT(outcome.err, HasSubstr(path));
        EXPECT_THAT(outcome.err, HasSubstr("not a SQLite database"));
    }
    // The bytes are compared after all four commands, so the set must have left the foreign file
    // alone as well.
    EXPECT_EQ(tests::ReadBytes(path), before);
}

// The commands that read a save leave a mistyped path as it was: no folders, no empty
// store that the game would later take for a new install's.
TEST_F(PrefsCommandTest, ReadingAMissingStoreIsAnErrorThatCreatesNothing) {
    // Two folder levels are missing, so the later check on "no" also catches a command that
    // creates folders before it fails.
    const std::string missing = dir.File("no/such/prefs.sqlite3");
    for (const auto& call :
         std::vector<std::vector<std::string>>{{"dump"}, {"get", "k"}, {"delete", "k"}}) {
        SCOPED_TRACE(::testing::PrintToString(call));
        std::vector<std::string> args = {"--prefs", missing};
        args.insert(args.end(), call.begin(), call.end());
        const Outcome outcome = RunRaw(args);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_THAT(outcome.err, HasSubstr(missing));
        EXPECT_THAT(outcome.err, HasSubstr("no such file"));
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("no")));
    // Only set may create a store, and the value can then be read back.
    EXPECT_EQ(Run({"set", "k", "1"}).status, 0);
    EXPECT_EQ(Run({"get", "k"}).out, "1\n");
}

// A stored value is whatever a server sent; shown on a terminal it must not act on it.
// The store keeps it byte for byte.
TEST_F(PrefsCommandTest, GetAndDumpEscapeWhatIsNotPrintableText) {
    // The parts differ on purpose: a backslash sequence that is already plain text, a real escape
    // byte, a bell, a delete, a control character encoded in UTF-8, a lone byte that is not valid
    // UTF-8, a newline, and a printable accented letter that has to pass unchanged.
    const std::string hostile = "{\"t\":\"\\u001b\"}\x1b]0;x\x07\x7f\xc2\x9b\x9b\n\xc3\xa9";
    {
        std::string error;
        auto store = engine::SqlitePreferences::Open(path, error);
        ASSERT_NE(store, nullptr) << error;
        store->SetString("settings", hostile);
    }
    // get leaves the stored backslash single, whereas dump doubles it. Both show control and
    // invalid bytes as \x followed by two hex digits.
    EXPECT_EQ(Run({"get", "settings"}).out,
              "{\"t\":\"\\u001b\"}\\x1b]0;x\\x07\\x7f\\xc2\\x9b\\x9b\\n\xc3\xa9\n");
    EXPECT_EQ(
        Run({"dump"}).out,
        "settings string {\"t\":\"\\\\u001b\"}\\x1b]0;x\\x07\\x7f\\xc2\\x9b\\x9b\\n\xc3\xa9\n");
    std::string error;
    auto store = engine::SqlitePreferences::Open(path, error);
    ASSERT_NE(store, nullptr) << error;
    EXPECT_EQ(store->GetString("settings"), hostile);
}

}  // namespace
