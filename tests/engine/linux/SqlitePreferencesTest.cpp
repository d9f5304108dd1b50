/*
 * Tests the SQLite store on real files: values kept across reopening, creation and file modes,
 * refusal of files that are not its own, hand-edited rows, a locked database and the default path.
 * Many tests write through one store, close it by leaving a scope and open the path again, so what
 * they check has come from the file. RunSql and a raw connection act as other programs using the
 * same file. The file-based parameterised cases carry a function that prepares the path before the
 * store sees it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/linux/SqlitePreferences.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

using engine::SqlitePreferences;
using ::testing::HasSubstr;

// Failure is only recorded, since a function with a return value cannot use ASSERT_NE. A caller
// therefore checks for null before using the result.
std::unique_ptr<SqlitePreferences> OpenOrFail(const std::string& path) {
    std::string error;
    auto store = SqlitePreferences::Open(path, error);
    EXPECT_NE(store, nullptr) << error;
    return store;
}

// Runs SQL on its own connection, the way another program (or a person with sqlite3)
// would touch the file.
void RunSql(const std::string& path, const std::string& sql, bool keepWal = false) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // When its last connection closes, SQLite normally copies the WAL into the database and
    // deletes it. This setting prevents that, so the rows stay in the -wal file.
    if (keepWal)
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << (message != nullptr ? message : "");
    // sqlite3_free accepts null, so the case without an error message needs no branch.
    sqlite3_free(message);
    sqlite3_close(db);
}

TEST(SqlitePreferencesTest, ReopeningKeepsEveryValueAndListsThemSortedWithTheirTypes) {
    tests::TempDir dir;
    const std::string path = dir.File("prefs.sqlite3");
    {
        auto store = OpenOrFail(path);
        store->SetInt("coinAmount", 120);
        store->SetFloat("speed", 1.4f);
        // The value is below the smallest normal float, about 1.18e-38, so it would be lost by any
        // step that flushes subnormal numbers to zero.
        store->SetFloat("tiny", 1e-40f);
        store->SetString("name", "Bob");
        store->SetString("temp", "gone");
        store->DeleteKey("temp");
    }
    auto store = OpenOrFail(path);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->GetInt("coinAmount"), 120);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(store->GetFloat("speed")),
              std::bit_cast<std::uint32_t>(1.4f));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(store->GetFloat("tiny")),
              std::bit_cast<std::uint32_t>(1e-40f));
    EXPECT_EQ(store->GetString("name"), "Bob");
    EXPECT_FALSE(store->HasKey("temp"));

    // The order is by key and not by insertion, since "name" was written after "speed" and "tiny".
    // A float is listed with its short text: 1.4 rather than 1.39999997..., which is what the
    // float becomes when widened to a double.
    const std::vector<SqlitePreferences::Entry> expected = {
        {"coinAmount", "int", "120"},
        {"name", "string", "Bob"},
        {"speed", "float", "1.4"},
        {"tiny", "float", "1e-40"},
    };
    EXPECT_EQ(store->Entries(), expected);
    EXPECT_EQ(store->Find("speed"), expected[2]);
    EXPECT_EQ(store->Find("temp"), std::nullopt);
}

struct NewStoreCase {
    const char* name;
    // Prepares what is at the path before the store opens it.
    std::function<void(const std::string& path)> prepare;
};

void PrintTo(const NewStoreCase& c, std::ostream* os) {
    *os << c.name;
}

class NewStoreTest : public ::testing::TestWithParam<NewStoreCase> {};

TEST_P(NewStoreTest, BecomesAStoreThatKeepsValues) {
    tests::TempDir dir;
    // Neither folder exists yet. The first case leaves them missing, so opening the store has to
    // create both.
    const std::string path = dir.File("deeper/still/prefs.sqlite3");
    GetParam().prepare(path);
    {
        auto store = OpenOrFail(path);
        ASSERT_NE(store, nullptr);
        store->SetInt("level", 3);
    }
    auto reopened = OpenOrFail(path);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->GetInt("level"), 3);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, NewStoreTest,
    ::testing::Values(NewStoreCase{"MissingDirectories", [](const std::string&) {}},
                      NewStoreCase{"EmptyFile",
                                   [](const std::string& path) {
                                       // Neither writing a file nor sqlite3_open creates parent
                                       // folders, so the cases that put something at the path make
                                       // them first.
                                       std::filesystem::create_directories(
                                           std::filesystem::path(path).parent_path());
                                       tests::WriteBytes(path, "");
                                   }},
                      NewStoreCase{"SqliteDatabaseWithoutTables",
                                   [](const std::string& path) {
                                       std::filesystem::create_directories(
                                           std::filesystem::path(path).parent_path());
                                       RunSql(path, "PRAGMA user_version = 0");
                                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// The save holds the install's device and advertising ids: what the store creates is the
// user's alone, whatever the umask lets others read, while folders that were there keep
// their mode.
TEST(SqlitePreferencesTest, ANewStoreAndItsFoldersAreTheUsersAlone) {
    namespace fs = std::filesystem;
    tests::TempDir dir;
    // The folder is given mode 0755 first, so that the last check can tell a mode left alone from
    // one tightened to 0700.
    fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    const std::string path = dir.File("share/slimefarm/prefs.sqlite3");
    // With this mask, ordinary creation would give folders 0755 and files 0644, so the 0700 and
    // 0600 expected below must come from the store itself. The mask belongs to the whole process
    // and is put back at the end.
    const mode_t previousMask = ::umask(022);
    {
        auto store = OpenOrFail(path);
        ASSERT_NE(store, nullptr);
        store->SetString("gmDeviceId", "abc");
        const auto mode = [](const std::string& file) {
            return fs::status(file).permissions() & fs::perms::all;
        };
        EXPECT_EQ(mode(dir.File("share")), fs::perms::owner_all);
        EXPECT_EQ(mode(dir.File("share/slimefarm")), fs::perms::owner_all);
        EXPECT_EQ(mode(path), fs::perms::owner_read | fs::perms::owner_write);
        // This is checked while the store is open, because SQLite usually removes the -wal file
        // when the last connection closes.
        EXPECT_EQ(mode(path + "-wal"), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(mode(dir.Path().string()), fs::perms::owner_all | fs::perms::group_read |
                                                 fs::perms::group_exec | fs::perms::others_read |
                                                 fs::perms::others_exec);
    }
    ::umask(previousMask);
}

// A tool that only reads a save must not make one where a path was mistyped.
TEST(SqlitePreferencesTest, OpeningWithoutCreationLeavesAMissingPathMissing) {
    tests::TempDir dir;
    const std::string path = dir.File("typo/prefs.sqlite3");
    std::string error;
    EXPECT_EQ(SqlitePreferences::Open(path, error, SqlitePreferences::Creation::Never), nullptr);
    EXPECT_THAT(error, HasSubstr(path));
    EXPECT_THAT(error, HasSubstr("no such file"));
    // The folder is checked rather than the file, so a parent directory created before the failure
    // would be noticed too.
    EXPECT_FALSE(std::filesystem::exists(dir.File("typo")));

    // The returned store is destroyed at the end of this statement, which leaves a closed,
    // existing file for the open that may not create one.
    OpenOrFail(dir.File("prefs.sqlite3"));
    EXPECT_NE(SqlitePreferences::Open(dir.File("prefs.sqlite3"), error,
                                      SqlitePreferences::Creation::Never),
              nullptr)
        << error;
}

// Two programs may open a store that does not exist yet at the same moment (the game and
// `slimefarm prefs dump`, say): whichever makes the table, both must open it.
TEST(SqlitePreferencesTest, StoresOpenedTogetherForTheFirstTimeAllOpen) {
    // A clash between openers depends on timing, so it gets many chances: 40 new files with 6
    // threads each make 240 first openings.
    constexpr int Rounds = 40;
    constexpr int Openers = 6;
    for (int round = 0; round < Rounds; ++round) {
        tests::TempDir dir;
        const std::string path = dir.File("prefs.sqlite3");
        // A starting gate: each thread adds one and spins until all 6 have arrived, so the calls
        // to Open begin as close together as possible.
        std::atomic<int> ready{0};
        // Sized before the threads start, so each one writes only its own element and no lock is
        // needed. The main thread reads them after the joins.
        std::vector<std::string> errors(Openers);
        std::vector<std::thread> threads;
        for (int i = 0; i < Openers; ++i) {
            // The index is captured by value because the loop changes it while threads run. The
            // rest is captured by reference and outlives the joins.
            threads.emplace_back([&, i] {
                ++ready;
                while (ready.load() < Openers) {
                }
                auto store = SqlitePreferences::Open(path, errors[static_cast<std::size_t>(i)]);
                if (store != nullptr)
                    store->SetInt("opener" + std::to_string(i), i);
            });
        }
        for (auto& thread : threads)
            thread.join();
        for (const std::string& error : errors)
            ASSERT_EQ(error, "") << "round " << round;
        auto store = OpenOrFail(path);
        ASSERT_NE(store, nullptr);
        // Each thread's write has to be there too, not just its successful open. The default of -1
        // keeps a lost opener0 from looking like its value, 0.
        for (int i = 0; i < Openers; ++i)
            EXPECT_EQ(store->GetInt("opener" + std::to_string(i), -1), i);
    }
}

struct InvalidFileCase {
    const char* name;
    std::function<void(const std::string& path)> make;
    // Text that the error must contain beside the path, so each kind of bad file has to be told
    // apart from the others.
    const char* problem;
};

void PrintTo(const InvalidFileCase& c, std::ostream* os) {
    *os << c.name;
}

class InvalidFileTest : public ::testing::TestWithParam<InvalidFileCase> {};

TEST_P(InvalidFileTest, IsRefusedWithAClearErrorAndLeftUnchanged) {
    tests::TempDir dir;
    const std::string path = dir.File("prefs.sqlite3");
    GetParam().make(path);
    const std::string before = tests::ReadBytes(path);
    // The WAL is compared as well, because a database's newest rows may exist only there.
    const std::string walBefore = tests::ReadBytes(path + "-wal");

    std::string error;
    EXPECT_EQ(SqlitePreferences::Open(path, error), nullptr);
    EXPECT_THAT(error, HasSubstr(path));
    EXPECT_THAT(error, HasSubstr(GetParam().problem));
    EXPECT_EQ(tests::ReadBytes(path), before);
    EXPECT_EQ(tests::ReadBytes(path + "-wal"), walBefore);
}

std::string RandomBytes(std::size_t count) {
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 generator(42);
    std::string bytes(count, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator());
    return bytes;
}

// A real store whose table page is overwritten with noise, as a bad disk would leave it.
void MakeCorruptedStore(const std::string& path) {
    {
        // Closing this store at the end of the scope brings its rows into the main file, which is
        // then read and damaged as a whole.
        auto store = OpenOrFail(path);
        for (int i = 0; i < 50; ++i)
            store->SetString("key" + std::to_string(i), "value");
    }
    std::string bytes = tests::ReadBytes(path);
    // The damage below assumes 4096-byte pages and needs a second page, so the file must have at
    // least 8192 bytes.
    ASSERT_GE(bytes.size(), 2u * 4096u);
    const std::string noise = RandomBytes(200);
    // The second page starts at offset 4096, and the further 8 bytes are the length of a leaf page
    // header in SQLite's format. The noise covers bytes 4104 to 4303, so the file header stays
    // valid and the damage shows only when the page's contents are examined.
    bytes.replace(4096 + 8, noise.size(), noise);
    tests::WriteBytes(path, bytes);
}

// The cases fail at different depths: no SQLite header at all, a valid database without the table,
// a table of the right name with the wrong columns, and the right table with damaged contents.
INSTANTIATE_TEST_SUITE_P(
    Files, InvalidFileTest,
    ::testing::Values(
        InvalidFileCase{"RandomBytes",
                        [](const std::string& path) { tests::WriteBytes(path, RandomBytes(8192)); },
                        "not a SQLite database"},
        InvalidFileCase{
            "Text",
            [](const std::string& path) { tests::WriteBytes(path, "coinAmount=120\nname=Bob\n"); },
            "not a SQLite database"},
        InvalidFileCase{"OtherSchema",
                        [](const std::string& path) {
                            RunSql(path,
                                   "CREATE TABLE scores (player TEXT, points INTEGER);"
                                   "INSERT INTO scores VALUES ('ann', 3);");
                        },
                        "without a preferences table"},
        // Another program's WAL database whose rows still live only in its WAL: closing
        // it must not fold the WAL into the file.
        InvalidFileCase{"OtherSchemaWithPendingWal",
                        [](const std::string& path) {
                            RunSql(path,
                                   "PRAGMA journal_mode = WAL;"
                                   "CREATE TABLE scores (player TEXT, points INTEGER);"
                                   "INSERT INTO scores VALUES ('ann', 3);",
                                   true);
                        },
                        "without a preferences table"},
        InvalidFileCase{"PreferencesTableOfAnotherShape",
                        [](const std::string& path) {
                            // The table has two columns, whereas the store's own takes three
                            // values per row, as the insert in the next test shows.
                            RunSql(path, "CREATE TABLE preferences (key TEXT, value TEXT);");
                        },
                        "unexpected shape"},
        InvalidFileCase{"CorruptedStore", MakeCorruptedStore, "corrupted"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SqlitePreferencesTest, HandEditedValuesThatDoNotMatchTheirTypeGiveTheDefault) {
    tests::TempDir dir;
    const std::string path = dir.File("prefs.sqlite3");
    // This opens and closes a store just to create the table that the SQL below fills.
    OpenOrFail(path);
    // Each row gives key, type and value. The int 10000000000 exceeds 2147483647 and 1e300 exceeds
    // the float limit of about 3.4e38, so both have the right kind of number but do not fit.
    RunSql(path,
           "INSERT INTO preferences VALUES"
           " ('textInt', 'int', 'abc'), ('wideInt', 'int', 10000000000),"
           " ('realInt', 'int', 1.5), ('textFloat', 'float', 'x'),"
           " ('hugeFloat', 'float', 1e300), ('nullFloat', 'float', NULL),"
           " ('numberString', 'string', 5), ('wholeFloat', 'float', 2)");
    auto store = OpenOrFail(path);
    ASSERT_NE(store, nullptr);

    // Capturing starts after the store is open, so the warnings found below come from the reads.
    tests::LogCapture log;
    EXPECT_EQ(store->GetInt("textInt", -1), -1);
    EXPECT_EQ(store->GetInt("wideInt", -1), -1);
    EXPECT_EQ(store->GetInt("realInt", -1), -1);
    EXPECT_EQ(store->GetFloat("textFloat", -1.0f), -1.0f);
    EXPECT_EQ(store->GetFloat("hugeFloat", -1.0f), -1.0f);
    EXPECT_EQ(store->GetFloat("nullFloat", -1.0f), -1.0f);
    EXPECT_EQ(store->GetString("numberString", "d"), "d");
    // An integer typed in by hand where a float belongs is still that number.
    EXPECT_EQ(store->GetFloat("wholeFloat"), 2.0f);
    EXPECT_TRUE(log.Contains(platform::LogChannel::Warning, "'wideInt'"));
    EXPECT_TRUE(log.Contains(platform::LogChannel::Warning, "'numberString'"));

    // Listing shows what is stored rather than failing.
    const auto entries = store->Entries();
    ASSERT_TRUE(entries.has_value());
    // All eight inserted rows are listed, including those whose typed reads gave the default.
    EXPECT_EQ(entries->size(), 8u);
}

TEST(SqlitePreferencesTest, AFailedWriteIsLoggedWithItsKeyButNeverItsValue) {
    tests::TempDir dir;
    const std::string path = dir.File("prefs.sqlite3");
    auto store = OpenOrFail(path);
    ASSERT_NE(store, nullptr);

    // Another process holds the write lock for longer than a write waits.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once without changing any data, so the store's write
    // has to wait and then give up.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    tests::LogCapture log;
    EXPECT_FALSE(store->Write("sessionToken", std::string("s3cr3t-value")));
    // The lock is released before the checks, because the last one repeats the same write and
    // expects it to succeed.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    EXPECT_TRUE(log.Contains(platform::LogChannel::Error, "'sessionToken'"));
    // Each captured entry is searched, not only the error, since the value must not appear on
    // another channel either.
    for (const auto& entry : log.entries)
        EXPECT_THAT(entry.text, ::testing::Not(HasSubstr("s3cr3t")));
    EXPECT_FALSE(store->HasKey("sessionToken"));
    EXPECT_TRUE(store->Write("sessionToken", std::string("s3cr3t-value")));
}

// Sets an environment variable for the life of the object, or removes it when the value is null,
// and then restores what was there. The environment belongs to the whole process, so without this
// a test would change the paths seen by later ones.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : _name(name) {
        if (const char* old = std::getenv(name))
            _old = old;
        // The old value was copied first, because the pointer from getenv may become invalid once
        // the variable is changed.
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        // An empty optional means that the variable did not exist, which differs from one that
        // existed with an empty value, so it is removed rather than set to "".
        if (_old) {
            setenv(_name, _old->c_str(), 1);
        } else {
            unsetenv(_name);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the object, as a string literal does.
    const char* _name;
    std::optional<std::string> _old;
};

struct DefaultPathCase {
    const char* name;
    // Null means that the variable is not set, while "" means that it is set but empty. The same
    // holds for home.
    const char* dataHome;
    const char* home;
    const char* expected;
};

void PrintTo(const DefaultPathCase& c, std::ostream* os) {
    *os << c.name;
}

class DefaultPathTest : public ::testing::TestWithParam<DefaultPathCase> {};

TEST_P(DefaultPathTest, FollowsTheDataHomeConvention) {
    // Both variables have to be in place before DefaultPath() is called, and each gets its old
    // value back at the end of the test, even if the check fails.
    ScopedEnv dataHome("XDG_DATA_HOME", GetParam().dataHome);
    ScopedEnv home("HOME", GetParam().home);
    EXPECT_EQ(SqlitePreferences::DefaultPath(), GetParam().expected);
}

// The data folder counts only if it is an absolute path: /data gives
// /data/slimefarm/prefs.sqlite3, while an unset, empty or relative one falls back to .local/share
// under the home folder. With neither variable set, the result is an empty string.
INSTANTIATE_TEST_SUITE_P(
    Environments, DefaultPathTest,
    ::testing::Values(DefaultPathCase{"DataHome", "/data", "/home/ann",
                                      "/data/slimefarm/prefs.sqlite3"},
                      DefaultPathCase{"NoDataHome", nullptr, "/home/ann",
                                      "/home/ann/.local/share/slimefarm/prefs.sqlite3"},
                      DefaultPathCase{"EmptyDataHome", "", "/home/ann",
                                      "/home/ann/.local/share/slimefarm/prefs.sqlite3"},
                      DefaultPathCase{"RelativeDataHome", "relative/dir", "/home/ann",
                                      "/home/ann/.local/share/slimefarm/prefs.sqlite3"},
                      DefaultPathCase{"NeitherVariable", nullptr, nullptr, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
