#include "tracker/storage/TrackerStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <set>
#include <thread>

#include "foundation/utils/Json.h"
#include "tests/support/StoreBackends.h"
#include "tests/support/TempDir.h"
#include "tracker/storage/PostgresConnection.h"
#include "tracker/storage/Schema.h"
#include "tracker/storage/SqliteConnection.h"

namespace tracker {
namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The promises of the store, for every database behind it.
class TrackerStoreTest : public ::testing::TestWithParam<tests::StoreBackend> {
protected:
    void SetUp() override {
        _where = tests::StoreLocation(GetParam(), _dir);
        if (_where.empty())
            GTEST_SKIP() << "no database server for this backend";
        _store = Open();
    }

    std::unique_ptr<TrackerStore> Open(bool readOnly = false) {
        std::string error;
        auto store = TrackerStore::Open(_where, readOnly, 4, &error);
        EXPECT_TRUE(store) << error;
        return store;
    }

    std::int64_t Count(const char* table) {
        std::string error;
        const auto count = _store->CountRows(table, &error);
        EXPECT_TRUE(count) << error;
        return count.value_or(-1);
    }

    tests::TempDir _dir;
    std::string _where;
    std::unique_ptr<TrackerStore> _store;
};

TEST_P(TrackerStoreTest, KeepsFieldsInOrderByteForByteAndMasksTheSecretHoweverSpelt) {
    const std::string secret = "very-secret-value-123";
    const FormFields fields = {{"clientApiVersion", "1.2"},
                               {"secretKey", secret},
                               {"gameId", "42"},
                               {"SECRETKEY", secret},
                               {" secretKey\t", secret},
                               {std::string("\0secretKey\0", 11), secret},
                               {"z", std::string("a\0b\xff", 4)},
                               {"a", ""}};
    std::string error;
    ASSERT_TRUE(_store->Record({1000, "payment", 200, fields, true, 0}, {}, &error)) << error;
    ASSERT_TRUE(_store->Record({1001, "/other", 404, {}, std::nullopt, std::nullopt}, {}, &error));
    ASSERT_TRUE(_store->Record({1002, "payment", 400, {{"b", "1"}}, false, 2}, {}, &error));

    const auto all = Open(true)->ReadRequests(&error);
    ASSERT_TRUE(all) << error;
    ASSERT_EQ(all->size(), 3u);
    FormFields masked = fields;
    for (const int i : {1, 3, 4, 5})
        masked[i].second = "***";
    EXPECT_EQ((*all)[0].fields, masked);
    EXPECT_EQ((*all)[0].timeMs, 1000);
    EXPECT_EQ((*all)[0].endpoint, "payment");
    EXPECT_EQ((*all)[0].secretMatched, true);
    EXPECT_EQ((*all)[0].code, 0);
    EXPECT_EQ((*all)[1].endpoint, "/other");
    EXPECT_EQ((*all)[1].status, 404);
    EXPECT_TRUE((*all)[1].fields.empty());
    EXPECT_EQ((*all)[1].secretMatched, std::nullopt);
    EXPECT_EQ((*all)[1].code, std::nullopt);
    EXPECT_EQ((*all)[2].secretMatched, false);
    EXPECT_EQ((*all)[2].code, 2);
    if (GetParam() == tests::StoreBackend::Sqlite) {
        // While it is open the data may still be in the write-ahead log; neither file may
        // hold the secret.
        EXPECT_EQ(ReadFile(_where).find(secret), std::string::npos);
        EXPECT_EQ(ReadFile(_where + "-wal").find(secret), std::string::npos);
    }
}

TEST_P(TrackerStoreTest, PlayerIdsAreRandomStablePerGameAndDeviceAcrossReopening) {
    std::string error;
    const auto a = _store->PlayerIdFor(42, "device-a", 1, &error);
    ASSERT_TRUE(a) << error;
    const auto b = _store->PlayerIdFor(42, "device-b", 1, &error);
    EXPECT_EQ(_store->PlayerIdFor(42, "device-a", 1, &error), a);
    const auto otherGame = _store->PlayerIdFor(7, "device-a", 1, &error);
    _store = Open();
    EXPECT_EQ(_store->PlayerIdFor(42, "device-b", 1, &error), b);
    const auto c = _store->PlayerIdFor(42, "device-c", 1, &error);
    const std::set<std::int64_t> ids = {*a, *b, *otherGame, *c};
    EXPECT_EQ(ids.size(), 4u);
    // Drawn from 63 bits: four ids all below 2^32 would happen once in 2^124 runs, and
    // counting ids from 1000 would always be.
    EXPECT_GT(*ids.rbegin(), std::int64_t{1} << 32);
    EXPECT_GT(*ids.begin(), 0);
    EXPECT_EQ(_store->HasPlayer(42, *a, &error), true);
    EXPECT_EQ(_store->HasPlayer(7, *a, &error), false);
    EXPECT_EQ(_store->HasPlayer(42, *a + 1, &error), false);
    // The ids are exact through the database's integers: the largest one reads back whole.
    const auto rows = _store->Query("SELECT player_id FROM players WHERE device_id = $1",
                                    {std::string("device-c")}, &error);
    ASSERT_TRUE(rows && rows->size() == 1) << error;
    EXPECT_EQ((*rows)[0][0], std::to_string(*c));
}

TEST_P(TrackerStoreTest, ManyThreadsAskingForOneNewDeviceGetOnePlayerId) {
    constexpr int Threads = 8;
    std::latch start(Threads);
    std::vector<std::int64_t> ids(Threads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < Threads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            std::string error;
            ids[i] = _store->PlayerIdFor(42, "same-device", 5, &error).value_or(-1);
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(std::set<std::int64_t>(ids.begin(), ids.end()).size(), 1u);
    EXPECT_GT(ids[0], 0);
    EXPECT_EQ(Count("players"), 1);
}

TEST_P(TrackerStoreTest, AnAbGroupIsAssignedOnce) {
    std::string error;
    const auto player = _store->PlayerIdFor(42, "d", 1, &error);
    ASSERT_TRUE(player) << error;
    EXPECT_EQ(_store->AbGroupFor(*player, 3, 1, 1, &error), 1);
    EXPECT_EQ(_store->AbGroupFor(*player, 3, 0, 2, &error), 1);
    EXPECT_EQ(_store->AbGroupFor(*player, 4, 0, 2, &error), 0);
}

TEST_P(TrackerStoreTest, ASessionEntryIsStoredOncePerKeyAndContent) {
    std::string error;
    const auto player = _store->PlayerIdFor(42, "d", 1, &error).value_or(0);
    const SessionEntry first{"1000_5", 30, "{}"};
    const SessionEntry second{"1000_6", 12, R"({"impressionDataList":[]})"};
    const SessionData sent{player, {first, second}};
    for (int copy = 0; copy < 3; ++copy) {
        ASSERT_TRUE(_store->Record({copy, "updateSessionData", 200, {}, true, 0}, sent, &error))
            << error;
    }
    // The same key with other content is another report under a reused key: kept, not lost.
    const SessionEntry reused{"1000_5", 31, "{}"};
    ASSERT_TRUE(_store->Record({9, "updateSessionData", 200, {}, true, 0},
                               SessionData{player, {reused}}, &error));
    const auto entries = _store->ReadSessionEntries(&error);
    ASSERT_TRUE(entries) << error;
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[0].entry, first);
    EXPECT_EQ((*entries)[1].entry, second);
    EXPECT_EQ((*entries)[2].entry, reused);
    EXPECT_EQ((*entries)[2].playerId, player);
    EXPECT_EQ(Count("requests"), 4);
}

TEST_P(TrackerStoreTest, EveryReportGoesToItsTable) {
    std::string error;
    const auto player = _store->PlayerIdFor(42, "d", 1, &error).value_or(0);
    const std::vector<std::pair<Report, const char*>> reports = {
        {DeviceRecord{player, "1", "Pixel", "Android 14", "English", "1.4", "20", "", 3, 1, "abc",
                      7},
         "devices"},
        {LegacySession{player, 30, 1, 2, 3}, "legacy_sessions"},
        {Confirmation{42, {"1000_5", "1000_6"}}, "confirmations"},
        {ProgressReport{player, {{"L001", 1, 30, 1}, {"GameStart", 1, 5, 1}}}, "progress_steps"},
        {PaymentRecord{player, false, "receipt", "4.99", "USD", true}, "payments"},
        {PushAttributes{player, "token"}, "push_attributes"},
        {AbAttributes{player, 3, 2}, "ab_attributes"},
        {AdvertiserIdRecord{player, "ad-id"}, "advertiser_ids"},
        {PerformanceRecord{42, "Pixel", "Android 14", 7, 30, 55}, "performance_reports"},
    };
    for (const auto& [report, table] : reports) {
        SCOPED_TRACE(table);
        ASSERT_TRUE(_store->Record({1, "x", 200, {}, true, 0}, report, &error)) << error;
        ASSERT_TRUE(_store->Record({2, "x", 200, {}, true, 0}, report, &error)) << error;
        // A device keeps its latest handshake; a resent receipt, and a progress report resent
        // on the same day, are stored once.
        const std::string_view name = table;
        const std::int64_t expected = name == "devices" || name == "payments" ? 1
                                      : name == "progress_steps"              ? 2
                                                                              : 2;
        EXPECT_EQ(Count(table), expected);
    }
    EXPECT_FALSE(_store->CountRows("players; DROP TABLE players", &error));
}

TEST_P(TrackerStoreTest, AFailedReportLeavesNoRequestBehind) {
    std::string error;
    // No such player: the database's reference check fails the whole transaction.
    EXPECT_FALSE(_store->Record({1, "payment", 200, {{"a", "b"}}, true, 0},
                                PaymentRecord{424242, false, "r", "1", std::nullopt, false},
                                &error));
    EXPECT_NE(error.find("cannot record"), std::string::npos) << error;
    EXPECT_EQ(Count("requests"), 0);
    EXPECT_EQ(Count("request_fields"), 0);
}

// A database as version 1 left it, with a resent payment, an entry keyed days before its
// upload and one whose clock was years off: the migration keeps every row and dates them.
TEST_P(TrackerStoreTest, ADatabaseOfVersionOneIsMigratedKeepingItsData) {
    const bool sqlite = GetParam() == tests::StoreBackend::Sqlite;
    const std::string where =
        sqlite ? _dir.File("version-1.sqlite3") : tests::StoreLocation(GetParam(), _dir);
    std::string error;
    std::unique_ptr<SqlConnection> db =
        sqlite ? std::unique_ptr<SqlConnection>(SqliteConnection::Open(where, false, &error))
               : std::unique_ptr<SqlConnection>(PostgresConnection::Open(where, &error));
    ASSERT_TRUE(db) << error;
    ASSERT_TRUE(Schema::MigrateTo(*db, 1, &error)) << error;
    constexpr std::int64_t Day = 86'400'000;
    constexpr std::int64_t Created = 20'000 * Day;
    constexpr std::int64_t Received = Created + 5 * Day;
    const auto run = [&](const std::string& sql, const std::vector<SqlValue>& params) {
        ASSERT_TRUE(db->Run(sql, params, nullptr, &error)) << sql << ": " << error;
    };
    run("INSERT INTO players(player_id, game_id, device_id, created_ms) VALUES(1000, 42, 'd', $1)",
        {Created});
    const std::vector<std::pair<std::string, std::int64_t>> entries = {
        {"1000_" + std::to_string((Received - 3 * Day) / 1000), 30},
        {"1000_" + std::to_string((Created - 400 * Day) / 1000), 20},
        {"no-time", 10}};
    for (const auto& [key, seconds] : entries) {
        run("INSERT INTO session_entries(player_id, entry_key, duration, impressions, "
            "content_digest, received_ms) VALUES(1000, $1, $2, '{}', $1, $3)",
            {key, seconds, Received});
    }
    for (const char* currency : {"usd", "usd", "Eur"}) {
        run("INSERT INTO payments(player_id, is_subscription, receipt, price, currency, "
            "user_initiated, received_ms) VALUES(1000, 0, $1, '0.99', $2, 1, $3)",
            {std::string(currency) == "Eur" ? "other" : "same-receipt", std::string(currency),
             Received});
    }
    db.reset();

    _where = where;
    _store = Open();
    ASSERT_TRUE(_store);
    const auto rows = _store->Query(
        "SELECT entry_key, dated_ms, dating FROM session_entries ORDER BY id", {}, &error);
    ASSERT_TRUE(rows) << error;
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_EQ((*rows)[0][1], std::to_string(Received - 3 * Day));
    EXPECT_EQ((*rows)[0][2], "0");
    EXPECT_EQ((*rows)[1][1], std::to_string(Received));  // a clock that was off
    EXPECT_EQ((*rows)[1][2], "1");
    EXPECT_EQ((*rows)[2][1], std::to_string(Received));  // a key without a time
    EXPECT_EQ((*rows)[2][2], "2");
    const auto payments = _store->Query(
        "SELECT currency, currency_code, resent, game_id FROM payments ORDER BY id", {}, &error);
    ASSERT_TRUE(payments) << error;
    ASSERT_EQ(payments->size(), 3u);
    EXPECT_EQ((*payments)[0], (SqlRow{"usd", "USD", "0", "42"}));
    EXPECT_EQ((*payments)[1], (SqlRow{"usd", "USD", "1", "42"}));
    EXPECT_EQ((*payments)[2], (SqlRow{"Eur", "EUR", "0", "42"}));
    // The receipt already stored stays stored once.
    ASSERT_TRUE(_store->Record({Received, "payment", 200, {}, true, 0},
                               PaymentRecord{1000, false, "same-receipt", "0.99", "USD", true},
                               &error))
        << error;
    EXPECT_EQ(Count("payments"), 3);
    EXPECT_EQ(Count("schema_version"), 1);
    EXPECT_TRUE(Open(true)) << "a reader opens the migrated database";
}

INSTANTIATE_TEST_SUITE_P(Backends, TrackerStoreTest, ::testing::ValuesIn(tests::StoreBackends()),
                         [](const auto& info) { return tests::BackendName(info.param); });

TEST(TrackerStoreLine, IsPrintableAsciiJsonForAnyBytes) {
    const RecordedRequest request{5,
                                  "updateSession",
                                  500,
                                  {{"k", "\xff\xfe"},
                                   {"q", "\"x\""},
                                   {"c",
                                    "\x1b[2J\x7f\xc2\x9b"
                                    "31m\xc3\xa9"}},
                                  std::nullopt,
                                  -1};
    const std::string line = TrackerStore::ToJsonLine(request);
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << "byte " << int(byte) << " in " << line;
    }
    const auto parsed = KestrelUtils::Json::Parse(line);
    ASSERT_TRUE(parsed) << line;
    EXPECT_EQ(*parsed, nlohmann::ordered_json::parse(
                           R"({"time":5,"endpoint":"updateSession","status":500,"code":-1,)"
                           R"("fields":[["k","\ufffd\ufffd"],["q","\"x\""],)"
                           R"(["c","\u001b[2J\u007f\u009b31m\u00e9"]],"secretMatched":null})"));
}

TEST(SqliteStore, IsPrivateToItsUser) {
    tests::TempDir dir;
    const std::string path = dir.File("new/folder/t.db");
    std::string error;
    auto store = TrackerStore::Open(path, false, 1, &error);
    ASSERT_TRUE(store) << error;
    ASSERT_TRUE(store->Record({1, "x", 200, {}, true, 0}, {}, &error));
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((path + "-wal").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u);
    ASSERT_EQ(stat(dir.File("new/folder").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A file an older build left readable to others is closed to them.
    const std::string old = dir.File("old.db");
    std::ofstream(old).close();
    chmod(old.c_str(), 0644);
    ASSERT_TRUE(TrackerStore::Open(old, false, 1, &error)) << error;
    ASSERT_EQ(stat(old.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(SqliteStore, ReadOnlyOpenRefusesMissingAndForeignFiles) {
    tests::TempDir dir;
    std::string error;
    EXPECT_FALSE(TrackerStore::Open(dir.File("missing.db"), true, 1, &error));
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing.db")));

    std::ofstream(dir.File("text.db")) << "this is not a database, just some text";
    EXPECT_FALSE(TrackerStore::Open(dir.File("text.db"), true, 1, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(TrackerStore::Open(dir.File("text.db"), false, 1, &error));

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(dir.File("other.db").c_str(), &other), SQLITE_OK);
    sqlite3_exec(other, "CREATE TABLE prefs(k TEXT)", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_FALSE(TrackerStore::Open(dir.File("other.db"), true, 1, &error));
    EXPECT_NE(error.find("not a tracker database"), std::string::npos) << error;
}

TEST(SqliteStore, ADatabaseOfTheFirstTrackerIsMigratedKeepingItsRequestsAndPlayers) {
    tests::TempDir dir;
    const std::string path = dir.File("old.db");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, R"sql(
        CREATE TABLE requests(id INTEGER PRIMARY KEY AUTOINCREMENT, time_ms INTEGER NOT NULL,
            endpoint TEXT NOT NULL, status INTEGER NOT NULL, secret_matched INTEGER);
        CREATE TABLE request_fields(request_id INTEGER NOT NULL REFERENCES requests(id),
            position INTEGER NOT NULL, name TEXT NOT NULL, value TEXT NOT NULL,
            PRIMARY KEY(request_id, position));
        CREATE TABLE players(device_id TEXT PRIMARY KEY, player_id INTEGER NOT NULL UNIQUE);
        INSERT INTO requests(time_ms, endpoint, status, secret_matched) VALUES(7, 'initialize', 200, 1);
        INSERT INTO request_fields VALUES(1, 0, 'deviceId', 'old-device');
        INSERT INTO players VALUES('old-device', 1000);)sql",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    std::string error;
    auto store = TrackerStore::Open(path, false, 1, &error);
    ASSERT_TRUE(store) << error;
    const auto requests = store->ReadRequests(&error);
    ASSERT_TRUE(requests) << error;
    ASSERT_EQ(requests->size(), 1u);
    EXPECT_EQ((*requests)[0].fields, (FormFields{{"deviceId", "old-device"}}));
    // Old players belonged to no game and keep their ids; new ones never reuse them.
    const auto fresh = store->PlayerIdFor(42, "old-device", 1, &error);
    ASSERT_TRUE(fresh) << error;
    EXPECT_NE(*fresh, 1000);
    const auto old =
        store->Query("SELECT player_id FROM players WHERE game_id IS NULL", {}, &error);
    ASSERT_TRUE(old && old->size() == 1) << error;
    EXPECT_EQ((*old)[0][0], "1000");
    store.reset();
    EXPECT_TRUE(TrackerStore::Open(path, true, 1, &error)) << error;
}

TEST(SqliteStore, AVersionOneDatabaseGainsTheRawLogsLengths) {
    tests::TempDir dir;
    const std::string path = dir.File("v1.db");
    std::string error;
    {
        // What a tracker of version 1 left, with a request in its raw log.
        auto db = SqliteConnection::Open(path, false, &error);
        ASSERT_TRUE(db) << error;
        ASSERT_TRUE(Schema::MigrateTo(*db, 1, &error)) << error;
        ASSERT_TRUE(db->RunScript(
            "INSERT INTO requests(time_ms, endpoint, status) VALUES(7, 'initialize', 200);"
            "INSERT INTO request_fields VALUES(1, 0, 'deviceId', 'kept');",
            &error))
            << error;
    }

    auto store = TrackerStore::Open(path, false, 1, &error);
    ASSERT_TRUE(store) << error;
    RecordedRequest cut{8, "/x", 404, {{"a", ""}}};
    cut.sentLengths = {5};
    cut.fieldsDropped = 2;
    ASSERT_TRUE(store->Record(cut, {}, &error)) << error;
    const auto requests = store->ReadRequests(&error);
    ASSERT_TRUE(requests && requests->size() == 2) << error;
    EXPECT_EQ((*requests)[0].fields, (FormFields{{"deviceId", "kept"}}));
    EXPECT_TRUE((*requests)[0].sentLengths.empty());
    EXPECT_EQ((*requests)[1].sentLengths, std::vector<std::int64_t>{5});
    EXPECT_EQ(TrackerStore::ToJsonLine((*requests)[1]),
              R"({"time":8,"endpoint":"/x","status":404,"code":null,"fields":[["a","",5]],)"
              R"("secretMatched":null,"fieldsDropped":2})");
}

TEST(SqliteConnection, AFailedBindFailsTheStatement) {
    std::string error;
    auto db = SqliteConnection::Open(":memory:", false, &error);
    ASSERT_TRUE(db) << error;
    std::vector<SqlRow> rows;
    EXPECT_FALSE(db->Run("SELECT $1", {std::int64_t{1}, std::int64_t{2}}, &rows, &error));
    EXPECT_NE(error.find("bind"), std::string::npos) << error;
    // The statement is usable again afterwards.
    EXPECT_TRUE(db->Run("SELECT $1", {std::string("x")}, &rows, &error)) << error;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "x");
}

}  // namespace
}  // namespace tracker

namespace tracker {
namespace {

TEST(PostgresConnection, MessagesNeverShowAPassword) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"postgresql://u:pw@host/db", "postgresql://u:***@host/db"},
        {"postgresql://u:p@w@host:5432/db", "postgresql://u:***@***@host:5432/db"},
        {"postgresql://host/db?user=u&password=pw&sslmode=require",
         "postgresql://u:***@host/db?sslmode=require"},
        {"postgresql://u@host/db?password=pw", "postgresql://u:***@host/db"},
        // libpq decodes a parameter's name as well as its value.
        {"postgresql://u@host/db?pass%77ord=pw", "postgresql://u:***@host/db"},
        {"postgresql://u@host/db?sslpassword=pw", "postgresql://u@host/db?sslpassword=***"},
        {"postgresql:///db?host=/tmp/x", "postgresql:///db?host=/tmp/x"},
        {"postgresql://u:pw@host/db?bad%zz=1", "a PostgreSQL URI that does not parse"},
    };
    for (const auto& [uri, shown] : cases)
        EXPECT_EQ(PostgresConnection::Redacted(uri), shown) << uri;
    std::string error;
    EXPECT_FALSE(TrackerStore::Open("postgresql://u:hunter2@/none?host=/nonexistent-dir&port=1",
                                    false, 1, &error));
    EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
    EXPECT_NE(error.find("cannot connect"), std::string::npos) << error;
}

}  // namespace
}  // namespace tracker
