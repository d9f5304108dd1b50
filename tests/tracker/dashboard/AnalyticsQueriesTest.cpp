#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/StoreBackends.h"
#include "tests/support/TempDir.h"
#include "tracker/dashboard/AbTestQueries.h"
#include "tracker/dashboard/DashboardQueries.h"
#include "tracker/dashboard/FilteredStore.h"
#include "tracker/dashboard/PlaySessions.h"
#include "tracker/dashboard/PlayerErasure.h"
#include "tracker/dashboard/PlayerQueries.h"
#include "tracker/dashboard/ReportExport.h"
#include "tracker/dashboard/RetentionQueries.h"
#include "tracker/dashboard/RevenueQueries.h"

namespace tracker {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::int64_t Game = 42;
constexpr std::int64_t OtherGame = 43;
// 2024-10-04, a UTC day number.
constexpr std::int64_t Day0 = 20'000;

std::int64_t At(int day, int hour = 12, int minute = 0) {
    return (Day0 + day) * DayRange::DayMs + hour * 3'600'000LL + minute * 60'000LL;
}

// A history whose every figure is known, stored with the times the client would give: the
// session entries carry keys of their own time, one of them received days later (a player
// offline), one with a key that names no time and one with a time far ahead of its receipt.
class AnalyticsQueriesTest : public ::testing::TestWithParam<tests::StoreBackend> {
protected:
    void SetUp() override {
        const std::string where = tests::StoreLocation(GetParam(), _dir);
        if (where.empty())
            GTEST_SKIP() << "no database server for this backend";
        std::string error;
        _store = TrackerStore::Open(where, false, 2, &error);
        ASSERT_TRUE(_store) << error;

        a = Install("dev-a", At(0, 10), "2.0", "11", 0);
        b = Install("dev-b", At(0, 11), "1.0", "11", 1);
        c = Install("dev-c", At(1, 12), "2.0", "12", 1);
        d = Install("dev-d", At(1, 13), "1.0", "11", 0);
        f = Install("dev-f", At(0, 14), "1.0", "11", std::nullopt);
        e = Player(OtherGame, "dev-e", At(0));

        Piece(a, At(0, 10, 5), 30);
        Piece(a, At(1, 9), 30);
        Piece(a, At(7, 9), 30);
        Piece(b, At(0, 11, 5), 30);
        Piece(b, At(1, 20), 20, At(3));  // sent two days later
        Piece(c, At(1, 23, 50), 30);
        Piece(c, At(2, 0, 10), 30);  // the same sitting, past midnight
        Store(At(4), LegacySession{d, 600, 0, 0, 0});
        Store(At(2), SessionData{f, {{"garbage", 5, "[]"}}});
        Store(At(0, 15), SessionData{f, {{std::to_string(f) + "_99999999999", 5, "[]"}}});
        Piece(e, At(1, 9), 30);

        Pay(a, "R1", "0.99", "EUR", At(0));
        Pay(a, "R1", "0.99", "EUR", At(0, 13));  // the same receipt again
        Pay(a, "R2", "0.99", "EUR", At(1));
        Pay(b, "R3", "4.99", "eur", At(0));
        Pay(c, "R4", "", "EUR", At(1));  // the store gave no price
        Pay(f, "R5", "1.50", "USD", At(1));
        Pay(e, "R6", "100", "EUR", At(1));
    }

    std::int64_t Player(std::int64_t game, const std::string& device, std::int64_t at) {
        std::string error;
        const auto id = _store->PlayerIdFor(game, device, at, &error);
        EXPECT_TRUE(id) << error;
        return id.value_or(0);
    }
    std::int64_t Install(const std::string& device, std::int64_t at, const std::string& version,
                         const std::string& platform, std::optional<int> group) {
        const std::int64_t id = Player(Game, device, at);
        DeviceRecord record;
        record.playerId = id;
        record.platform = platform;
        record.clientVersion = version;
        record.deviceModel = "Phone";
        record.qualitySetting = 6;
        Store(at, record);
        if (group) {
            std::string error;
            EXPECT_TRUE(_store->AbGroupFor(id, 1, *group, at, &error)) << error;
        }
        return id;
    }
    void Store(std::int64_t timeMs, const Report& report, FormFields fields = {}) {
        std::string error;
        EXPECT_TRUE(_store->Record(RecordedRequest{timeMs, "test", 200, std::move(fields), true, 0},
                                   report, &error))
            << error;
    }
    static std::string Key(std::int64_t player, std::int64_t atMs) {
        return std::to_string(player) + "_" + std::to_string(atMs / 1000);
    }
    // A piece of play that ended at `atMs`, received then or later.
    void Piece(std::int64_t player, std::int64_t atMs, std::int64_t seconds,
               std::int64_t receivedMs = 0) {
        Store(receivedMs != 0 ? receivedMs : atMs,
              SessionData{player, {{Key(player, atMs), seconds, "[]"}}},
              {{"playerId", std::to_string(player)}});
    }
    void Pay(std::int64_t player, const std::string& receipt, const std::string& price,
             const std::string& currency, std::int64_t at) {
        Store(at, PaymentRecord{player, false, receipt + "-0123456789-TAIL", price, currency, true},
              {{"playerId", std::to_string(player)}});
    }
    static Json Get(std::optional<Json> value, const std::string& error) {
        EXPECT_TRUE(value) << error;
        return value.value_or(Json());
    }
    static PlayerFilter Filter(HttpPairs query) {
        std::string error;
        const auto filter = PlayerFilter::Parse(query, &error);
        EXPECT_TRUE(filter) << error;
        return filter.value_or(PlayerFilter{});
    }
    static DayRange TwoDays() { return DayRange{Day0, Day0 + 1}; }
    static constexpr std::int64_t Today = Day0 + 30;
    static constexpr std::int64_t Timeout = PlaySessions::DefaultTimeoutMs;

    tests::TempDir _dir;
    std::unique_ptr<TrackerStore> _store;
    std::int64_t a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
};

TEST_P(AnalyticsQueriesTest, RetentionCountsPlaySessionsByTheirOwnDay) {
    RetentionQueries queries(*_store);
    std::string error;
    const Json all = Get(queries.Retention(Game, TwoDays(), Today, {}, Timeout, &error), error);
    EXPECT_EQ(all["days"], Json::parse("[0, 1, 3, 7, 14, 30]"));
    ASSERT_EQ(all["cohorts"].size(), 2u);
    // Newest first. Day 1's c played past midnight in one sitting: no new session on day 2.
    EXPECT_EQ(all["cohorts"][0]["date"], "2024-10-05");
    EXPECT_EQ(all["cohorts"][0]["installs"], 2);
    EXPECT_EQ(all["cohorts"][0]["returned"], Json::parse("[1, 0, 1, 0, 0, 0]"));
    // Day 0: b's day-1 piece came two days late but counts on day 1; f's keys name no
    // believable time, so their receipt dates them.
    EXPECT_EQ(all["cohorts"][1]["installs"], 3);
    EXPECT_EQ(all["cohorts"][1]["returned"], Json::parse("[3, 2, 0, 1, 0, 0]"));
    EXPECT_DOUBLE_EQ(all["cohorts"][1]["rates"][1].get<double>(), 2.0 / 3);
    EXPECT_TRUE(all["cohorts"][1]["rates"][5].is_null());  // day 30 has not ended
    const Json average = Json::parse(R"([
        {"day":0,"installs":5,"returned":4,"rate":0.8},
        {"day":1,"installs":5,"returned":2,"rate":0.4},
        {"day":3,"installs":5,"returned":1,"rate":0.2},
        {"day":7,"installs":5,"returned":1,"rate":0.2},
        {"day":14,"installs":5,"returned":0,"rate":0.0},
        {"day":30,"installs":0,"returned":0,"rate":null}])");
    EXPECT_EQ(all["average"], average);

    // Only the days that have ended count: on day 2 only day 0 and day 1 of day 0 are known.
    const Json early =
        Get(queries.Retention(Game, TwoDays(), Day0 + 2, {}, Timeout, &error), error);
    EXPECT_EQ(early["average"][1]["installs"], 3);
    EXPECT_TRUE(early["average"][2]["rate"].is_null());

    struct Case {
        HttpPairs query;
        const char* newest;
        const char* oldest;
    };
    for (const Case& test :
         {Case{{{"version", "2.0"}}, "[1,0,0,0,0,0]", "[1,1,0,1,0,0]"},
          Case{{{"group", "1:1"}}, "[1,0,0,0,0,0]", "[1,1,0,0,0,0]"},
          Case{{{"platform", "12"}, {"version", "all"}}, "[1,0,0,0,0,0]", "[0,0,0,0,0,0]"}}) {
        const Json some = Get(
            queries.Retention(Game, TwoDays(), Today, Filter(test.query), Timeout, &error), error);
        EXPECT_EQ(some["cohorts"][0]["returned"], Json::parse(test.newest)) << some.dump();
        EXPECT_EQ(some["cohorts"][1]["returned"], Json::parse(test.oldest)) << some.dump();
    }
}

TEST_P(AnalyticsQueriesTest, ArpuAndArppuPerDayAndCurrencyCountOnlyPricedReceiptsOnce) {
    RevenueQueries queries(*_store);
    std::string error;
    const Json revenue = Get(queries.Arpu(Game, TwoDays(), {}, &error), error);
    EXPECT_EQ(revenue["activePlayers"], 4);  // a, b, c, f; d's report came later
    EXPECT_EQ(revenue["currencies"], Json::parse(R"([
        {"currency":"EUR","revenue":"6.97","payers":2,"arpu":1.7425,"arppu":3.485},
        {"currency":"USD","revenue":"1.5","payers":1,"arpu":0.375,"arppu":1.5}])"));
    ASSERT_EQ(revenue["days"].size(), 2u);
    const Json& day1 = revenue["days"][0];
    EXPECT_EQ(day1["date"], "2024-10-05");
    EXPECT_EQ(day1["activePlayers"], 3);
    EXPECT_EQ(day1["currencies"]["EUR"],
              Json::parse(R"({"revenue":"0.99","payers":1,"arpu":0.33,"arppu":0.99})"));
    const Json& day0 = revenue["days"][1];
    EXPECT_EQ(day0["activePlayers"], 3);
    EXPECT_EQ(day0["currencies"]["EUR"]["revenue"], "5.98");
    EXPECT_DOUBLE_EQ(day0["currencies"]["EUR"]["arpu"].get<double>(), 5.98 / 3);
    EXPECT_EQ(day0["currencies"]["USD"],
              Json::parse(R"({"revenue":"0","payers":0,"arpu":0.0,"arppu":null})"));
    EXPECT_EQ(revenue["groups"], Json::parse(R"([
        {"abTestId":1,"abTestGroup":0,"players":2,"currencies":[
            {"currency":"EUR","revenue":"1.98","payers":1,"revenuePerPlayer":0.99,"arppu":1.98}]},
        {"abTestId":1,"abTestGroup":1,"players":2,"currencies":[
            {"currency":"EUR","revenue":"4.99","payers":1,"revenuePerPlayer":2.495,"arppu":4.99}]}])"));
    EXPECT_EQ(revenue["firstPurchase"], Json::parse(R"([
        {"daysAfterInstall":0,"players":2},{"daysAfterInstall":1,"players":1}])"));

    const Json some =
        Get(queries.Arpu(Game, TwoDays(), Filter({{"version", "1.0"}}), &error), error);
    EXPECT_EQ(some["activePlayers"], 2);  // b and f
    EXPECT_EQ(some["currencies"][0]["revenue"], "4.99");
}

TEST_P(AnalyticsQueriesTest, AbGroupsAreComparedWithTheirFiguresAndTests) {
    AbTestQueries queries(*_store);
    std::string error;
    const Json result = Get(queries.Decide(Game, TwoDays(), Today, {}, Timeout, &error), error);
    ASSERT_EQ(result["tests"].size(), 1u);
    const Json& groups = result["tests"][0]["groups"];
    ASSERT_EQ(groups.size(), 2u);
    const Json& control = groups[0];  // a and d
    EXPECT_EQ(control["players"], 2);
    EXPECT_EQ(control["sessionsPerPlayer"], 1.0);
    EXPECT_EQ(control["playSecondsPerPlayer"], 30.0);
    EXPECT_EQ(control["day1Rate"], 0.5);
    EXPECT_EQ(control["day7Rate"], 0.5);
    EXPECT_EQ(control["payerRate"], 0.5);
    EXPECT_EQ(control["revenuePerPlayer"], Json::parse(R"({"EUR":0.99})"));
    EXPECT_FALSE(control.contains("tests"));
    const Json& other = groups[1];  // b and c; c's price-less payment makes no payer
    EXPECT_EQ(other["sessionsPerPlayer"], 1.5);
    EXPECT_EQ(other["playSecondsPerPlayer"], 40.0);
    EXPECT_EQ(other["day1Rate"], 0.5);
    EXPECT_EQ(other["day7Rate"], 0.0);
    EXPECT_EQ(other["payerRate"], 0.5);
    EXPECT_EQ(other["revenuePerPlayer"], Json::parse(R"({"EUR":2.495})"));
    EXPECT_EQ(other["against"], 0);
    EXPECT_EQ(other["tooFewPlayers"], true);
    // Sessions per player {2, 0} against {2, 1}.
    const Json& sessions = other["tests"]["sessionsPerPlayer"];
    EXPECT_NEAR(sessions["statistic"].get<double>(), 0.5 / std::sqrt(1.25), 1e-12);
    EXPECT_EQ(sessions["significant"], false);
    EXPECT_TRUE(other["tests"]["day1Rate"].contains("p"));
    EXPECT_TRUE(other["tests"]["payerRate"]["statistic"].get<double>() == 0.0);
}

TEST_P(AnalyticsQueriesTest, PlayersAreFoundByIdOrDevicePrefixAndShownAsATimeline) {
    PlayerQueries queries(*_store);
    std::string error;
    struct Case {
        std::string text;
        std::vector<std::int64_t> found;
    };
    for (const Case& test :
         {Case{"dev-", {a, b, c, d, f}}, Case{"dev-c", {c}}, Case{std::to_string(b), {b}},
          Case{"%", {}}, Case{"", {}}, Case{"dev-e", {}}, Case{"' OR 1=1 --", {}}}) {
        const Json found = Get(queries.Search(Game, test.text, &error), error);
        std::vector<std::int64_t> ids;
        for (const auto& player : found["players"])
            ids.push_back(player["playerId"].get<std::int64_t>());
        std::vector<std::int64_t> expected = test.found;
        std::sort(ids.begin(), ids.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ids, expected) << test.text;
    }
    EXPECT_TRUE(Get(queries.Timeline(Game, e, Timeout, &error), error).is_null());

    const Json timeline = Get(queries.Timeline(Game, c, Timeout, &error), error);
    std::map<std::string, int> kinds;
    for (const auto& event : timeline["events"])
        ++kinds[event["kind"].get<std::string>()];
    EXPECT_EQ(kinds,
              (std::map<std::string, int>{
                  {"abGroup", 1}, {"install", 1}, {"payment", 1}, {"quality", 1}, {"session", 1}}));
    for (const auto& event : timeline["events"]) {
        if (event["kind"] == "session") {
            EXPECT_EQ(event["pieces"], 2);
            EXPECT_EQ(event["seconds"], 60);
            EXPECT_EQ(event["time"], "2024-10-05 23:49:30");
        }
    }
    EXPECT_GE(timeline["events"][0]["time"].get<std::string>(),
              timeline["events"].back()["time"].get<std::string>());
}

TEST_P(AnalyticsQueriesTest, ErasureLeavesNothingOfThePlayerAndEverythingElse) {
    const std::string id = std::to_string(b);
    // The raw log also holds b's handshake, its confirmations, and look-alikes that are not
    // b's: the same device id in another game, a longer player id, another player's keys.
    Store(At(0), Report{}, {{"gameId", "42"}, {"deviceId", "dev-b"}});
    Store(At(0), Confirmation{Game, {Key(b, At(0, 11, 5)), Key(a, At(0, 10, 5))}},
          {{"gameId", "42"}, {"keys", Key(b, At(0, 11, 5))}});
    Store(At(0), Report{}, {{"gameId", "43"}, {"deviceId", "dev-b"}});
    Store(At(0), Report{}, {{"gameId", "42"}, {"playerId", id + "0"}});
    Store(At(0), Report{}, {{"gameId", "42"}, {"keys", id + "0_1"}});
    Store(At(0), PushAttributes{b, "push-token"}, {{"playerId", id}});
    Store(At(0), AdvertiserIdRecord{b, "ad-id"}, {{"playerId", id}});
    Store(At(0), AbAttributes{b, 1, 1}, {{"playerId", id}});
    Store(At(0), ProgressReport{b, {{"GameStart", 1, 5, 1}}}, {{"playerId", id}});
    Store(At(0), LegacySession{b, 5, 0, 0, 0}, {{"playerId", id}});

    PlayerQueries players(*_store);
    std::string error;
    const Json copy = Get(players.Export(Game, b, &error), error);
    EXPECT_EQ(copy["session_entries"].size(), 2u);
    EXPECT_EQ(copy["players"][0]["device_id"], "dev-b");
    EXPECT_EQ(copy["rawRequests"], 10);  // its reports, handshake and confirmation
    EXPECT_EQ(copy.dump().find("R3-0123456789"), std::string::npos);

    auto count = [&](const std::string& table) {
        return _store->CountRows(table, &error).value_or(-1);
    };
    std::map<std::string, std::int64_t> before;
    for (const auto& table : PlayerErasure::Tables())
        before[std::string(table.name)] = count(std::string(table.name));
    const std::int64_t requestsBefore = count("requests");

    bool found = false;
    PlayerErasure erasure(*_store);
    ASSERT_TRUE(erasure.Erase(OtherGame, b, &found, &error)) << error;
    EXPECT_FALSE(found);  // not a player of that game
    ASSERT_TRUE(erasure.Erase(Game, b, &found, &error)) << error;
    EXPECT_TRUE(found);

    for (const auto& table : PlayerErasure::Tables()) {
        const auto left = _store->Query(
            "SELECT COUNT(*) FROM " + std::string(table.name) + " WHERE player_id = $1", {b},
            &error);
        ASSERT_TRUE(left) << error;
        EXPECT_EQ(left->at(0)[0], "0") << table.name;
    }
    EXPECT_EQ(count("players"), before["players"] - 1);
    EXPECT_EQ(count("session_entries"), before["session_entries"] - 2);
    EXPECT_EQ(count("payments"), before["payments"] - 1);
    EXPECT_EQ(count("requests"), requestsBefore - 10);
    EXPECT_EQ(count("confirmations"), 1);  // a's
    const auto raw = _store->ReadRequests(&error);
    ASSERT_TRUE(raw) << error;
    for (const auto& request : *raw) {
        for (const auto& [name, value] : request.fields) {
            EXPECT_NE(value, id) << name;
            EXPECT_FALSE(value.starts_with(id + "_")) << name;
            EXPECT_FALSE(name == "deviceId" && value == "dev-b" &&
                         std::find(request.fields.begin(), request.fields.end(),
                                   std::pair<std::string, std::string>{"gameId", "42"}) !=
                             request.fields.end());
        }
    }
    EXPECT_TRUE(Get(players.Export(Game, b, &error), error).is_null());
    EXPECT_EQ(Get(players.Search(Game, "dev-", &error), error)["players"].size(), 4u);
    ASSERT_TRUE(erasure.Erase(Game, b, &found, &error)) << error;
    EXPECT_FALSE(found);
    EXPECT_FALSE(_store->HasPlayer(Game, b, &error).value_or(true));
}

TEST_P(AnalyticsQueriesTest, AnExportStreamsEveryRowOnceAPageAtATime) {
    SessionData many{a, {}};
    const int extra = 2 * ReportExport::PageRows + 3;
    for (int i = 0; i < extra; ++i)
        many.entries.push_back({"bulk-" + std::to_string(i), i, "[\"a,b\"]"});
    Store(At(1), many);

    auto produce = ReportExport::Stream(*_store, "session_entries", Game, TwoDays(), {},
                                        ReportExport::Format::Csv);
    ASSERT_TRUE(produce);
    std::string all;
    int pieces = 0;
    for (std::string piece = produce(); !piece.empty(); piece = produce()) {
        all += piece;
        ++pieces;
        ASSERT_LT(pieces, 100);
    }
    EXPECT_GE(pieces, 3);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < all.size();) {
        const std::size_t end = all.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        lines.push_back(all.substr(start, end - start));
        start = end + 2;
    }
    EXPECT_EQ(lines.front(), "id,player_id,entry_key,duration,impressions,dated_ms,received_ms");
    // The pieces received on day 0 and day 1 (a's two, b's, c's and f's; not the other
    // game's), and the bulk.
    EXPECT_EQ(lines.size(), 1u + 5 + extra);
    std::set<std::string> unique(lines.begin(), lines.end());
    EXPECT_EQ(unique.size(), lines.size());
    EXPECT_NE(all.find("\"[\"\"a,b\"\"]\""), std::string::npos);

    // Filtered, and as JSON lines; the raw log in the form `dump` prints.
    produce = ReportExport::Stream(*_store, "payments", Game, TwoDays(),
                                   Filter({{"version", "1.0"}}), ReportExport::Format::JsonLines);
    std::string payments;
    for (std::string piece = produce(); !piece.empty(); piece = produce())
        payments += piece;
    EXPECT_EQ(std::count(payments.begin(), payments.end(), '\n'), 2);  // b's and f's
    EXPECT_EQ(payments.find("R3-0123456789"), std::string::npos);
    Store(At(0), Report{}, {{"gameId", "42"}, {"secretKey", "s3cret"}});
    produce = ReportExport::Stream(*_store, "requests", Game, TwoDays(), {},
                                   ReportExport::Format::JsonLines);
    const std::string raw = produce();
    EXPECT_NE(raw.find("\"secretKey\",\"***\""), std::string::npos) << raw;
    EXPECT_EQ(raw.find("s3cret"), std::string::npos);
    EXPECT_FALSE(ReportExport::Stream(*_store, "schema_version", Game, TwoDays(), {},
                                      ReportExport::Format::Csv));
}

TEST_P(AnalyticsQueriesTest, TheOtherPagesCountOnlyTheFilteredPlayers) {
    FilteredStore store(*_store, Filter({{"version", "2.0"}}));  // a and c
    DashboardQueries queries(store);
    std::string error;
    const Json overview = Get(queries.Overview(Game, TwoDays(), Today, &error), error);
    std::map<std::string, std::int64_t> installs;
    for (const auto& day : overview["days"])
        installs[day["date"].get<std::string>()] = day["installs"].get<std::int64_t>();
    EXPECT_EQ(installs,
              (std::map<std::string, std::int64_t>{{"2024-10-04", 1}, {"2024-10-05", 1}}));
    EXPECT_EQ(Get(queries.Revenue(Game, TwoDays(), &error), error)["payingPlayers"], 1);
    std::int64_t grouped = 0;
    const Json abtests = Get(queries.AbTests(Game, TwoDays(), Today, &error), error);
    for (const auto& group : abtests["groups"])
        grouped += group["players"].get<std::int64_t>();
    EXPECT_EQ(grouped, 2) << abtests.dump();

    // The statement gains the filter wherever it names the game's players, and only there.
    std::vector<SqlValue> params = {Game};
    const std::string scoped = store.Scope(
        "SELECT 1 FROM players p JOIN players i ON 1 = 1 JOIN x xp ON xp.game_id = $1 WHERE "
        "p.game_id = $1 AND i.game_id = $1 UNION SELECT 1 FROM players WHERE game_id = $1",
        params);
    EXPECT_EQ(params.size(), 2u);
    EXPECT_NE(scoped.find("xp.game_id = $1 WHERE"), std::string::npos) << scoped;
    EXPECT_NE(scoped.find("fd.player_id = p.player_id AND fd.client_version = $2"),
              std::string::npos)
        << scoped;
    EXPECT_NE(scoped.find("fd.player_id = i.player_id"), std::string::npos) << scoped;
    EXPECT_NE(scoped.find("fd.player_id = players.player_id"), std::string::npos) << scoped;
    std::vector<SqlValue> none = {Game};
    EXPECT_EQ(store.Scope("SELECT 1 FROM performance_reports WHERE game_id = $1", none),
              "SELECT 1 FROM performance_reports WHERE game_id = $1");
    EXPECT_EQ(none.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Backends, AnalyticsQueriesTest,
                         ::testing::ValuesIn(tests::StoreBackends()),
                         [](const auto& info) { return tests::BackendName(info.param); });

}  // namespace
}  // namespace tracker
