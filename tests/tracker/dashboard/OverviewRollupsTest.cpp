#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/support/StoreBackends.h"
#include "tests/support/TempDir.h"
#include "tracker/dashboard/Dashboard.h"
#include "tracker/dashboard/DashboardQueries.h"
#include "tracker/dashboard/FilteredStore.h"
#include "tracker/dashboard/PasswordHash.h"
#include "tracker/dashboard/PlayerErasure.h"

namespace tracker {
namespace {

using Json = DashboardQueries::Json;

constexpr std::int64_t Game = 42;
constexpr std::int64_t Day0 = 20'000;
constexpr std::int64_t Days = 40;
constexpr std::int64_t MinuteMs = 60'000;

// Pieces of play of a few players over forty days, written through the store in an order
// far from the order they were played in (offline play sent days later, resent entries),
// so the rollups must join sessions from pieces that arrive before and after each other.
class OverviewRollupsTest : public ::testing::TestWithParam<tests::StoreBackend> {
protected:
    void SetUp() override {
        _where = tests::StoreLocation(GetParam(), _dir);
        if (_where.empty())
            GTEST_SKIP() << "no database server for this backend";
        Open();
        struct Piece {
            std::int64_t player, endedMs, seconds, receivedMs;
            bool legacy;
        };
        std::vector<Piece> pieces;
        std::mt19937 random(7);
        const auto uniform = [&random](std::int64_t low, std::int64_t high) {
            return std::uniform_int_distribution<std::int64_t>(low, high)(random);
        };
        for (int p = 0; p < 4; ++p) {
            std::string error;
            const auto player = _store->PlayerIdFor(Game, "device-" + std::to_string(p),
                                                    Day0 * DayRange::DayMs, &error);
            ASSERT_TRUE(player) << error;
            _players.push_back(*player);
            for (int sitting = 0; sitting < 12; ++sitting) {
                // Sittings may cross midnight; the gaps inside one straddle the timeout.
                std::int64_t at = (Day0 + uniform(0, Days - 2)) * DayRange::DayMs +
                                  uniform(0, DayRange::DayMs - 1) / 1000 * 1000;
                for (int piece = uniform(1, 8); piece > 0; --piece) {
                    const std::int64_t seconds = uniform(0, 600);
                    at += seconds * 1000;
                    const bool legacy = uniform(0, 9) == 0;
                    pieces.push_back({*player, at, seconds,
                                      legacy ? at : at + uniform(0, 3) * DayRange::DayMs, legacy});
                    at += uniform(0, 40) * MinuteMs;
                }
            }
            // Gaps of exactly the timeout join; a second more parts.
            const std::int64_t edge = (Day0 + 20) * DayRange::DayMs + 3'600'000;
            pieces.push_back({*player, edge, 60, edge, false});
            pieces.push_back({*player, edge + 30 * MinuteMs + 60'000, 60, edge + 1, false});
            pieces.push_back({*player, edge + 61 * MinuteMs + 61'000, 60, edge + 2, false});
        }
        std::shuffle(pieces.begin(), pieces.end(), random);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const Piece& piece = pieces[i];
            const Report report =
                piece.legacy ? Report(LegacySession{piece.player, piece.seconds, 0, 0, 0})
                             : Report(SessionData{piece.player,
                                                  {{std::to_string(piece.player) + "_" +
                                                        std::to_string(piece.endedMs / 1000),
                                                    piece.seconds, "[]"}}});
            // Every third entry is sent twice, as a client does that missed the answer.
            for (int copy = 0; copy < (i % 3 == 0 && !piece.legacy ? 2 : 1); ++copy) {
                std::string error;
                ASSERT_TRUE(_store->Record(
                    RecordedRequest{piece.receivedMs, "test", 200, {}, true, 0}, report, &error))
                    << error;
            }
        }
    }

    void Open() {
        _queries.reset();
        _store.reset();
        std::string error;
        _store = TrackerStore::Open(_where, false, 1, &error);
        ASSERT_TRUE(_store) << error;
        _queries = std::make_unique<DashboardQueries>(*_store);
    }

    Json Overview(const DayRange& range, bool rollups) {
        _queries->ReadRollups(rollups);
        std::string error;
        const auto overview = _queries->Overview(Game, range, Day0 + Days + 10, &error);
        EXPECT_TRUE(overview) << error;
        return overview.value_or(Json());
    }

    static std::vector<DayRange> Ranges() {
        return {{Day0, Day0 + Days},
                {Day0 + 9, Day0 + 21},
                {Day0 + 20, Day0 + 20},
                {Day0 - 5, Day0 + 2}};
    }

    tests::TempDir _dir;
    std::string _where;
    std::unique_ptr<TrackerStore> _store;
    std::unique_ptr<DashboardQueries> _queries;
    std::vector<std::int64_t> _players;
};

TEST_P(OverviewRollupsTest, TheRollupsGiveTheFiguresOfThePieces) {
    for (const DayRange& range : Ranges()) {
        const Json fromPieces = Overview(range, false);
        ASSERT_GT(fromPieces["sessionLength"]["sessions"], 0);
        EXPECT_EQ(Overview(range, true), fromPieces)
            << DayRange::DateText(range.first) << " to " << DayRange::DateText(range.last);
    }
}

TEST_P(OverviewRollupsTest, AnUpgradedDatabaseGetsItsRollupsFromWhatItHolds) {
    std::vector<Json> before;
    for (const DayRange& range : Ranges())
        before.push_back(Overview(range, true));
    // A database of version 4 is this one without its rollups.
    std::string error;
    for (const char* sql :
         {"DROP TABLE player_days", "DROP TABLE game_days", "DROP TABLE play_sessions",
          "DROP TABLE session_lengths", "UPDATE schema_version SET version = 4"}) {
        ASSERT_TRUE(_store->Query(sql, {}, &error)) << sql << ": " << error;
    }
    Open();
    for (std::size_t i = 0; i < Ranges().size(); ++i) {
        EXPECT_EQ(Overview(Ranges()[i], true), before[i]);
        EXPECT_EQ(Overview(Ranges()[i], false), before[i]);
    }
    auto rows = _store->Query("SELECT version FROM schema_version", {}, &error);
    ASSERT_TRUE(rows && rows->size() == 1) << error;
    EXPECT_EQ(rows->at(0).at(0), "5");
}

TEST_P(OverviewRollupsTest, AnErasedPlayerLeavesTheRollupsOfThoseLeft) {
    std::string error;
    bool found = false;
    ASSERT_TRUE(PlayerErasure(*_store).Erase(Game, _players[1], &found, &error)) << error;
    ASSERT_TRUE(found);
    for (const DayRange& range : Ranges())
        EXPECT_EQ(Overview(range, true), Overview(range, false));
}

// The rollups count every player of the game, so a page filtered to some of them reads the
// pieces of those players.
TEST_P(OverviewRollupsTest, AFilteredOverviewCountsOnlyThePlayersItNames) {
    std::string error;
    for (std::size_t i = 0; i < _players.size(); ++i)
        ASSERT_TRUE(
            _store->AbGroupFor(_players[i], 1, i < 2 ? 0 : 1, Day0 * DayRange::DayMs, &error))
            << error;
    const DayRange range = Ranges()[0];
    FilteredStore filtered(*_store, PlayerFilter{std::nullopt, std::nullopt, {{1, 1}}});
    DashboardQueries queries(filtered);
    queries.ReadRollups(false);
    const auto expected = queries.Overview(Game, range, Day0 + Days + 10, &error);
    ASSERT_TRUE(expected) << error;
    EXPECT_EQ((*expected)["activePlayers"], 2);

    Dashboard dashboard(*_store);
    dashboard.Configure(PasswordHash::Make("rollups", 1000), {Game});
    const std::int64_t now = (Day0 + Days + 10) * DayRange::DayMs;
    const auto login =
        dashboard.Handle({"POST", "/dashboard/login", {}, "", "password=rollups"}, now);
    std::string cookie;
    for (const auto& [name, value] : login.headers) {
        if (name == "Set-Cookie")
            cookie = value.substr(0, value.find(';'));
    }
    const auto answer = dashboard.Handle({"GET",
                                          "/api/overview",
                                          {{"from", DayRange::DateText(range.first)},
                                           {"to", DayRange::DateText(range.last)},
                                           {"group", "1:1"}},
                                          cookie,
                                          ""},
                                         now);
    ASSERT_EQ(answer.status, 200) << answer.body;
    Json page = Json::parse(answer.body);
    for (const char* extra : {"filter"})
        page.erase(extra);
    EXPECT_EQ(page, *expected);
}

INSTANTIATE_TEST_SUITE_P(Backends, OverviewRollupsTest, ::testing::ValuesIn(tests::StoreBackends()),
                         [](const auto& info) { return tests::BackendName(info.param); });

}  // namespace
}  // namespace tracker
