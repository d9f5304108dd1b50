// The dashboard's overview page against a year of data from 100,000 players, bulk-seeded
// straight into the tracker's database (through HTTP a year would take hours). The database
// is SLIMEFARM_BENCH_DB: a postgresql:// URI, or a SQLite file made in a temporary folder
// when it is unset.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "tracker/dashboard/Dashboard.h"
#include "tracker/dashboard/PasswordHash.h"
#include "tracker/storage/PlayRollups.h"
#include "tracker/storage/PostgresConnection.h"
#include "tracker/storage/SqliteConnection.h"
#include "tracker/storage/TrackerStore.h"

namespace {

constexpr std::int64_t Players = 100'000;
constexpr std::int64_t Days = 365;
constexpr std::int64_t SessionsPerPlayer = 10;
constexpr std::int64_t DayMs = tracker::DayRange::DayMs;

// Whole days since the system clock's epoch. The integer division drops the part of today that has
// already passed.
std::int64_t Today() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
               .count() /
           DayMs;
}

// The numbers 0 .. count - 1 as a table with the column `name`, in either dialect.
std::string Series(bool sqlite, const char* name, std::int64_t count) {
    // Both dialects include the end value, so a count of 10 gives 0 to 9. The SQLite recursion
    // emits its 0 row before testing the limit, so count has to be at least 1.
    const std::string last = std::to_string(count - 1);
    if (sqlite) {
        return std::string("(WITH RECURSIVE seq(") + name + ") AS (SELECT 0 UNION ALL SELECT " +
               name + " + 1 FROM seq WHERE " + name + " < " + last + ") SELECT " + name +
               " FROM seq)";
    }
    // The cast makes the column 64-bit. The install times multiply n by 315360, which passes the
    // 32-bit range long before n reaches 99,999.
    return std::string("(SELECT generate_series(CAST(0 AS BIGINT), ") + last + ") AS " + name + ")";
}

// Runs one seeding statement. A failure ends the whole process, so no benchmark measures a
// half-filled database.
void Run(tracker::SqlConnection& db, const std::string& sql) {
    std::string error;
    if (!db.RunScript(sql, &error)) {
        std::fprintf(stderr, "dashboard bench: seeding failed: %s\n", error.c_str());
        std::exit(1);
    }
}

// Players installing evenly over the year up to today, each with ten sessions over the
// weeks after the install, one or two progress steps, an A/B group and a performance report;
// one in twenty pays.
void Seed(const std::string& where) {
    std::string error;
    const bool sqlite = !where.starts_with(tracker::TrackerStore::PostgresScheme);
    // Opening the store creates the schema and its indexes.
    if (!tracker::TrackerStore::Open(where, false, 1, &error)) {
        std::fprintf(stderr, "dashboard bench: %s\n", error.c_str());
        std::exit(1);
    }
    std::unique_ptr<tracker::SqlConnection> db;
    if (sqlite) {
        db = tracker::SqliteConnection::Open(where, false, &error);
    } else {
        // Seeding a year runs statements far longer than a tracker's bound on one.
        tracker::DatabaseLimits unbounded;
        unbounded.statement = std::chrono::milliseconds(0);
        db = tracker::PostgresConnection::Open(where, unbounded, &error);
    }
    if (!db) {
        std::fprintf(stderr, "dashboard bench: %s\n", error.c_str());
        std::exit(1);
    }
    const auto started = std::chrono::steady_clock::now();
    const std::string first = std::to_string((Today() - Days + 1) * DayMs);
    const std::string created =
        first + " + n * " + std::to_string(Days * DayMs / Players) + " + (n * 7919) % 3600000";
    const std::string players = Series(sqlite, "n", Players) + " AS q";
    Run(*db, "BEGIN");
    Run(*db,
        "INSERT INTO players(player_id, game_id, device_id, created_ms) SELECT 1000 + n, 42, "
        "'device-' || n, " +
            created + " FROM " + players);
    Run(*db,
        "INSERT INTO session_entries(player_id, entry_key, duration, impressions, "
        "content_digest, received_ms, key_ms, dated_ms, dating) SELECT 1000 + n, 'k' || s, 20 + "
        "(n * 31 + s * 17) % 900, '[]', 'd', " +
            created + " + s * (1 + n % 4) * 43200000, NULL, " + created +
            " + s * (1 + n % 4) * 43200000, 2 FROM " + players + " CROSS JOIN " +
            Series(sqlite, "s", SessionsPerPlayer) + " AS t");
    Run(*db,
        "INSERT INTO progress_steps(player_id, step_name, step_count, step_duration, status, "
        "received_ms) SELECT 1000 + n, 'GameStart', 1, 30 + n % 60, 1, " +
            created + " FROM " + players);
    Run(*db,
        "INSERT INTO progress_steps(player_id, step_name, step_count, step_duration, status, "
        "received_ms) SELECT 1000 + n, 'L001', 1, 200 + n % 400, 1, " +
            created + " + 600000 FROM " + players + " WHERE n % 5 < 3");
    Run(*db,
        "INSERT INTO payments(player_id, is_subscription, receipt, price, currency, "
        "user_initiated, received_ms, game_id, currency_code) SELECT 1000 + n, n % 2, "
        "'receipt-' || n, '4.99', 'EUR', 1, " +
            created + " + 86400000, 42, 'EUR' FROM " + players + " WHERE n % 20 = 0");
    Run(*db,
        "INSERT INTO ab_assignments(player_id, ab_test_id, ab_test_group, assigned_ms) "
        "SELECT 1000 + n, 1, n % 2, " +
            created + " FROM " + players);
    Run(*db,
        "INSERT INTO performance_reports(game_id, device_model, device_os, quality_setting, "
        "initial_fps, final_fps, received_ms) SELECT 42, 'Model ' || (n % 40), 'os', n % 10, "
        "20 + n % 20, 50 + n % 10, " +
            created + " FROM " + players);
    // The raw log: ten requests a player over its weeks, one in fifty refused for a wrong
    // secret, and a busy last hour.
    Run(*db,
        "INSERT INTO requests(time_ms, endpoint, status, secret_matched, code) SELECT " + created +
            " + s * (1 + n % 4) * 43200000, 'updateSessionData', CASE WHEN (n + s) % 50 = 0 THEN "
            "403 ELSE 200 END, CASE WHEN (n + s) % 50 = 0 THEN 0 ELSE 1 END, CASE WHEN (n + s) % "
            "50 = 0 THEN 3 ELSE 0 END FROM " +
            players + " CROSS JOIN " + Series(sqlite, "s", SessionsPerPlayer) + " AS t");
    const std::string now = std::to_string(std::time(nullptr) * 1000LL);
    Run(*db, "INSERT INTO requests(time_ms, endpoint, status, secret_matched, code) SELECT " + now +
                 " - n * 600, 'updateSessionData', 200, 1, 0 FROM " + Series(sqlite, "n", 6000) +
                 " AS h");
    // A tracker keeps the rollups of play at every report; here they are made as a database
    // upgraded from before them gets them.
    const auto seeded = std::chrono::steady_clock::now();
    Run(*db, tracker::PlayRollups::Backfill());
    std::fprintf(stderr, "dashboard bench: rollups filled in %.1f s\n",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - seeded).count());
    Run(*db, "COMMIT");
    // A serving database has its planner statistics; a freshly loaded one gets them here.
    Run(*db, "ANALYZE");
    std::fprintf(stderr, "dashboard bench: seeded %lld players in %.1f s\n",
                 static_cast<long long>(Players),
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

struct Setup {
    // Set only when Setup made the folder itself, so the destructor never deletes anything next to
    // a database given from outside.
    std::string folder;
    std::unique_ptr<tracker::TrackerStore> store;
    // Built on *store, so it is declared after it and destroyed before it.
    std::unique_ptr<tracker::Dashboard> dashboard;
    std::string cookie;

    Setup() {
        const char* given = std::getenv("SLIMEFARM_BENCH_DB");
        std::string where;
        if (given != nullptr && *given != '\0') {
            where = given;
        } else {
            char pattern[] = "/tmp/dashboard-bench-XXXXXX";
            folder = mkdtemp(pattern);
            where = folder + "/tracker.sqlite3";
        }
        // Seeding has closed its connection by the time the store is opened for serving.
        Seed(where);
        std::string error;
        store = tracker::TrackerStore::Open(where, false, 2, &error);
        dashboard = std::make_unique<tracker::Dashboard>(*store);
        dashboard->Configure(tracker::PasswordHash::Make("bench", 1000), {42});
        // Logs in through the same Handle() that the benchmarks call, with the password hashed
        // just above. The time argument is in milliseconds.
        const auto login = dashboard->Handle({"POST", "/dashboard/login", {}, "", "password=bench"},
                                             std::time(nullptr) * 1000LL);
        // Keeps only the name=value part in front of the first semicolon, since the attributes
        // after it are not sent back in a request. Without a semicolon the whole value is kept.
        for (const auto& [name, value] : login.headers) {
            if (name == "Set-Cookie")
                cookie = value.substr(0, value.find(';'));
        }
    }
    ~Setup() {
        if (!folder.empty())
            std::filesystem::remove_all(folder);
    }
};

// Built on first use and shared by both benchmarks, so the seeding happens once per process and
// outside the timed loops.
Setup& Shared() {
    static Setup setup;
    return setup;
}

void Page(benchmark::State& state, const char* api, const char* from) {
    Setup& setup = Shared();
    for (auto _ : state) {
        const auto answer = setup.dashboard->Handle(
            {"GET", std::string("/api/") + api, {{"from", from}}, setup.cookie, ""},
            std::time(nullptr) * 1000LL);
        if (answer.status != 200) {
            state.SkipWithError((std::string(api) + " answered " + std::to_string(answer.status) +
                                 ": " + answer.body)
                                    .c_str());
            break;
        }
        benchmark::DoNotOptimize(answer.body.data());
    }
}

void Overview(benchmark::State& state, const char* query) {
    Page(state, "overview", query);
}

const char* YearStart() {
    static const std::string from = tracker::DayRange::DateText(Today() - Days + 1);
    return from.c_str();
}

// The page as it opens: the last 30 days.
void OverviewPage(benchmark::State& state) {
    Overview(state, "");
}
// The whole year at once.
void OverviewPageYear(benchmark::State& state) {
    Overview(state, YearStart());
}

// The retention triangle, the A/B decisions and ARPU of the whole year; the last hour.
void RetentionPageYear(benchmark::State& state) {
    Page(state, "retention", YearStart());
}
void AbStatsPageYear(benchmark::State& state) {
    Page(state, "abstats", YearStart());
}
void ArpuPageYear(benchmark::State& state) {
    Page(state, "arpu", YearStart());
}
void RealtimePage(benchmark::State& state) {
    Page(state, "realtime", "");
}

BENCHMARK(OverviewPage)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(OverviewPageYear)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(RetentionPageYear)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(AbStatsPageYear)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ArpuPageYear)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(RealtimePage)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
