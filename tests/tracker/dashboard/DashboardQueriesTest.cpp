#include "tracker/dashboard/DashboardQueries.h"

#include <gtest/gtest.h>

#include "tests/support/StoreBackends.h"
#include "tests/support/TempDir.h"

namespace tracker {
namespace {

using Json = DashboardQueries::Json;

constexpr std::int64_t Game = 42;
constexpr std::int64_t OtherGame = 43;
// 2024-10-04, a UTC day number.
constexpr std::int64_t Day0 = 20'000;

// Times fall at noon UTC unless an hour is given, well away from the day borders. At(1) is 20,001
// * 86,400,000 + 12 * 3,600,000 = 1,728,129,600,000 ms.
std::int64_t At(int day, int hour = 12) {
    return (Day0 + day) * DayRange::DayMs + hour * 3'600'000LL;
}

// A small, fully known history on the real store, with times the endpoints could not give:
// five players over eight days, one of another game whose figures must never show.
class DashboardQueriesTest : public ::testing::TestWithParam<tests::StoreBackend> {
protected:
    void SetUp() override {
        const std::string where = tests::StoreLocation(GetParam(), _dir);
        if (where.empty())
            GTEST_SKIP() << "no database server for this backend";
        std::string error;
        _store = TrackerStore::Open(where, false, 2, &error);
        ASSERT_TRUE(_store) << error;
        _queries = std::make_unique<DashboardQueries>(*_store);

        a = Player(Game, "dev-a", 0);
        b = Player(Game, "dev-b", 0);
        c = Player(Game, "dev-c", 0);
        d = Player(Game, "dev-d", 1);
        e = Player(OtherGame, "dev-e", 0);

        Session(a, "a1", 10, 0);
        Session(a, "a2", 20, 1);
        Session(b, "b1", 30, 0);
        Session(b, "b2", 40, 7);
        Session(c, "c1", 5, 0);
        Session(d, "d1", 7, 1);
        Session(e, "e1", 1000, 0);
        // A session of the older report counts as activity but has no entry length.
        Store(At(1), LegacySession{c, 99, 0, 0, 0});

        Progress(a, {{"GameStart", 1, 12, 1}, {"L001", 1, 60, 1}, {"L002", 1, 100, 1}}, 0);
        Progress(a, {{"L1000", 1, 9, 1}, {"L999", 1, 9, 1}}, 1);
        Progress(b, {{"GameStart", 1, 8, 1}, {"L001", 1, 30, 1}}, 0);
        Progress(b, {{"L001", 1, 20, 1}}, 1);
        Progress(c, {{"GameStart", 1, 20, 1}}, 0);
        Progress(e, {{"GameStart", 1, 1, 1}}, 0);

        Pay(a, false, "0.99", "EUR", 0);
        Pay(a, false, "0.99", "EUR", 0);
        Pay(b, true, "4.99", "EUR", 1);
        Pay(c, false, "1.10", "USD", 1);
        Pay(e, false, "100", "EUR", 1);

        Store(At(0), PerformanceRecord{Game, "M1", "os", 2, 30, 50});
        Store(At(1), PerformanceRecord{Game, "M1", "os", 3, 40, 60});
        Store(At(2), PerformanceRecord{Game, "M2", "os", 2, 20, 30});
        Store(At(2), PerformanceRecord{OtherGame, "M2", "os", 9, 1, 1});
        // Not measured before tuning, and a level no tuning chooses (as an older tracker kept).
        Store(At(2), PerformanceRecord{Game, "M2", "os", 12, -1, 40});

        Assign(a, 0, 0);
        Assign(b, 1, 0);
        Assign(c, 1, 0);
        Assign(d, 0, 1);
    }

    std::int64_t Player(std::int64_t game, const std::string& device, int day) {
        std::string error;
        const auto id = _store->PlayerIdFor(game, device, At(day), &error);
        EXPECT_TRUE(id) << error;
        return id.value_or(0);
    }
    void Store(std::int64_t timeMs, const Report& report) {
        std::string error;
        EXPECT_TRUE(
            _store->Record(RecordedRequest{timeMs, "test", 200, {}, true, 0}, report, &error))
            << error;
    }
    void Session(std::int64_t player, const std::string& key, std::int64_t seconds, int day) {
        Store(At(day), SessionData{player, {{key, seconds, "[]"}}});
    }
    void Progress(std::int64_t player, std::vector<ProgressStep> steps, int day) {
        Store(At(day), ProgressReport{player, std::move(steps)});
    }
    void Pay(std::int64_t player, bool subscription, const std::string& price,
             const std::string& currency, int day) {
        Store(At(day), PaymentRecord{player, subscription,
                                     "receipt-of-" + std::to_string(player) + "-" +
                                         std::to_string(++_receipts) + "-0123456789-SECRETTAIL",
                                     price, currency, true});
    }
    void Assign(std::int64_t player, int group, int day) {
        std::string error;
        EXPECT_TRUE(_store->AbGroupFor(player, 1, group, At(day), &error)) << error;
    }

    // The error has to be a reference. Callers pass the query and its error string in one call,
    // and C++ does not fix which argument is evaluated first; a copy could be taken before the
    // query has written its message.
    Json Get(std::optional<Json> value, const std::string& error) {
        EXPECT_TRUE(value) << error;
        return value.value_or(Json());
    }
    Json Overview(std::int64_t today) {
        std::string error;
        return Get(_queries->Overview(Game, Week(), Day0 + today, &error), error);
    }
    // Both ends belong to the range, so this is eight days, and b's session on day 7 is still
    // inside.
    static DayRange Week() { return DayRange{Day0, Day0 + 7}; }

    tests::TempDir _dir;
    std::unique_ptr<TrackerStore> _store;
    std::unique_ptr<DashboardQueries> _queries;
    std::int64_t a = 0, b = 0, c = 0, d = 0, e = 0;
    int _receipts = 0;
};

TEST_P(DashboardQueriesTest, OverviewCountsEachDayAndTheReturnsOfEachInstallDay) {
    const Json overview = Overview(30);
    ASSERT_EQ(overview["days"].size(), 8u);
    const Json& day0 = overview["days"][0];
    EXPECT_EQ(day0["date"], "2024-10-04");
    EXPECT_EQ(day0["installs"], 3);
    EXPECT_EQ(day0["activePlayers"], 3);
    EXPECT_EQ(day0["sessions"], 3);
    EXPECT_EQ(day0["medianSessionSeconds"], 10.0);
    EXPECT_EQ(day0["meanSessionSeconds"], 15.0);
    const Json& day1 = overview["days"][1];
    EXPECT_EQ(day1["installs"], 1);
    EXPECT_EQ(day1["activePlayers"], 3);  // a, d and c's older session report
    EXPECT_EQ(day1["sessions"], 3);
    EXPECT_EQ(day1["medianSessionSeconds"], 20.0);  // 7, 20 and c's 99 s of the older report
    EXPECT_EQ(overview["days"][7]["activePlayers"], 1);
    EXPECT_TRUE(overview["days"][3]["medianSessionSeconds"].is_null());

    // 5, 7, 10, 20, 30, 40, 99 seconds; the other game's 1000 s stays out.
    EXPECT_EQ(overview["sessionLength"]["sessions"], 7);
    EXPECT_EQ(overview["sessionLength"]["medianSeconds"], 20.0);
    EXPECT_DOUBLE_EQ(overview["sessionLength"]["meanSeconds"].get<double>(), 211.0 / 7);
    EXPECT_EQ(overview["playSeconds"], 211);
    EXPECT_EQ(overview["activePlayers"], 4);

    const Json& returns0 = overview["returns"][0];
    EXPECT_EQ(returns0["installs"], 3);
    EXPECT_EQ(returns0["day1Returned"], 2);  // a and c
    EXPECT_DOUBLE_EQ(returns0["day1Rate"].get<double>(), 2.0 / 3);
    EXPECT_EQ(returns0["day7Returned"], 1);  // b
    EXPECT_EQ(overview["returns"][1]["day1Returned"], 0);
    EXPECT_EQ(overview["returns"][1]["day1Rate"], 0.0);
    EXPECT_TRUE(overview["returns"][2]["day1Rate"].is_null());  // no installs that day
}

// A sitting across midnight is one session of the day it started on, while each day keeps
// the play dated on it; a session that started before the range is not the range's.
TEST_P(DashboardQueriesTest, ASittingAcrossMidnightBelongsToTheDayItStarted) {
    const std::int64_t f = Player(Game, "dev-f", 3);
    const std::int64_t midnight = (Day0 + 5) * DayRange::DayMs / 1000;
    std::vector<SessionEntry> pieces;
    for (const std::int64_t end : {midnight - 30, midnight, midnight + 30, midnight + 40}) {
        pieces.push_back(
            {std::to_string(f) + "_" + std::to_string(end), end == midnight + 40 ? 10 : 30, "{}"});
    }
    Store(At(6), SessionData{f, pieces});
    const Json overview = Overview(30);
    EXPECT_EQ(overview["days"][4]["sessions"], 1);
    EXPECT_EQ(overview["days"][4]["medianSessionSeconds"], 100.0);
    EXPECT_EQ(overview["days"][4]["playSeconds"],
              30);  // the piece that ends at midnight is the next day's
    EXPECT_EQ(overview["days"][5]["sessions"], 0);
    EXPECT_EQ(overview["days"][5]["activePlayers"], 1);
    EXPECT_EQ(overview["days"][5]["playSeconds"], 70);

    std::string error;
    const auto later = _queries->Overview(Game, DayRange{Day0 + 5, Day0 + 7}, Day0 + 30, &error);
    ASSERT_TRUE(later) << error;
    EXPECT_EQ((*later)["days"][0]["sessions"], 0);
    EXPECT_EQ((*later)["days"][0]["playSeconds"], 70);
}

TEST_P(DashboardQueriesTest, ReturnRatesOfDaysThatHaveNotEndedAreLeftEmpty) {
    // With day 2 as today, day 1 is over, so the day-1 rate of install day 0 is final. Install day
    // 1 would need the whole of day 2, and the day-7 rates lie further ahead still.
    const Json overview = Overview(2);
    EXPECT_EQ(overview["returns"][0]["day1Rate"].get<double>(), 2.0 / 3);
    EXPECT_TRUE(overview["returns"][1]["day1Rate"].is_null());
    EXPECT_TRUE(overview["returns"][0]["day7Rate"].is_null());
}

TEST_P(DashboardQueriesTest, ProgressFollowsTheGamesStepOrder) {
    std::string error;
    const Json progress = Get(_queries->Progress(Game, Week(), &error), error);
    // The L001 median is taken over each player's total, not over single finishes: a needs 60 s
    // and b 30 + 20 = 50 s, which gives 55, where the three finishes alone would give 30.
    // stoppedHere counts players by their furthest step: c at GameStart, b at L001, a at L1000.
    // L999 comes before L1000, as sorting by plain text would not have it.
    const Json expected = Json::parse(R"([
        {"step":"GameStart","players":3,"finishes":3,"medianSeconds":12.0,"stoppedHere":1},
        {"step":"L001","players":2,"finishes":3,"medianSeconds":55.0,"stoppedHere":1},
        {"step":"L002","players":1,"finishes":1,"medianSeconds":100.0,"stoppedHere":0},
        {"step":"L999","players":1,"finishes":1,"medianSeconds":9.0,"stoppedHere":0},
        {"step":"L1000","players":1,"finishes":1,"medianSeconds":9.0,"stoppedHere":1}])");
    EXPECT_EQ(progress["steps"], expected);
}

TEST_P(DashboardQueriesTest, RevenueSumsExactlyPerCurrencyAndKeepsSubscriptionsApart) {
    std::string error;
    const Json revenue = Get(_queries->Revenue(Game, Week(), &error), error);
    EXPECT_EQ(revenue["payingPlayers"], 3);
    EXPECT_EQ(revenue["purchasers"], 2);
    EXPECT_EQ(revenue["subscribers"], 1);
    EXPECT_EQ(revenue["days"][0]["payments"], 2);
    // Sums are decimal text, 0.99 + 0.99 = "1.98", and trailing zeros go, so the price "1.10"
    // appears as "1.1" below. Currencies are never added together.
    EXPECT_EQ(revenue["days"][0]["sums"], Json::parse(R"({"EUR":"1.98"})"));
    EXPECT_EQ(revenue["days"][1]["subscriptions"], 1);
    EXPECT_EQ(revenue["days"][1]["sums"], Json::parse(R"({"EUR":"4.99","USD":"1.1"})"));
    const Json expected = Json::parse(R"([
        {"currency":"EUR","payments":3,"purchases":2,"subscriptions":1,"purchaseSum":"1.98",
         "subscriptionSum":"4.99","sum":"6.97"},
        {"currency":"USD","payments":1,"purchases":1,"subscriptions":0,"purchaseSum":"1.1",
         "subscriptionSum":"0","sum":"1.1"}])");
    EXPECT_EQ(revenue["currencies"], expected);
}

TEST_P(DashboardQueriesTest, QualityGivesTheChosenLevelsAndFrameRatesPerModel) {
    std::string error;
    const Json quality = Get(_queries->Quality(Game, Week(), &error), error);
    EXPECT_EQ(
        quality["qualitySettings"],
        Json::parse(R"([{"qualitySetting":2,"reports":2},{"qualitySetting":3,"reports":1}])"));
    EXPECT_EQ(quality["deviceModels"], Json::parse(R"([
        {"deviceModel":"M1","reports":2,"meanInitialFps":35.0,"meanFinalFps":55.0,
         "initialFpsNotMeasured":0,"finalFpsNotMeasured":0,
         "qualitySettings":[{"qualitySetting":2,"reports":1},{"qualitySetting":3,"reports":1}]},
        {"deviceModel":"M2","reports":2,"meanInitialFps":20.0,"meanFinalFps":35.0,
         "initialFpsNotMeasured":1,"finalFpsNotMeasured":0,
         "qualitySettings":[{"qualitySetting":2,"reports":1}]}])"));
}

TEST_P(DashboardQueriesTest, AbGroupsSideBySide) {
    std::string error;
    const Json tests = Get(_queries->AbTests(Game, Week(), Day0 + 30, &error), error);
    EXPECT_EQ(tests["groups"], Json::parse(R"([
        {"abTestId":1,"abTestGroup":0,"players":2,"sessions":3,"meanSessionSeconds":12.333333333333334,
         "medianSessionSeconds":10.0,"day1Returned":1,"day1Rate":0.5},
        {"abTestId":1,"abTestGroup":1,"players":2,"sessions":4,"meanSessionSeconds":43.5,
         "medianSessionSeconds":35.0,"day1Returned":1,"day1Rate":0.5}])"));
}

TEST_P(DashboardQueriesTest, PlayersAreFoundByEitherIdWithinTheGameAndReceiptsAreMasked) {
    std::string error;
    for (const std::string& text : {std::string("dev-a"), std::to_string(a)}) {
        const Json found = Get(_queries->FindPlayers(Game, text, &error), error);
        ASSERT_EQ(found["players"].size(), 1u) << text;
        EXPECT_EQ(found["players"][0]["playerId"], a);
    }
    EXPECT_TRUE(Get(_queries->FindPlayers(Game, "dev-e", &error), error)["players"].empty());
    // The quote and the condition must be taken as plain search text; as part of the SQL they
    // would match all players.
    EXPECT_TRUE(Get(_queries->FindPlayers(Game, "' OR 1=1 --", &error), error)["players"].empty());
    EXPECT_TRUE(Get(_queries->Player(Game, e, &error), error).is_null());

    const Json player = Get(_queries->Player(Game, a, &error), error);
    EXPECT_EQ(player["install"]["deviceId"], "dev-a");
    EXPECT_EQ(player["sessions"].size(), 2u);
    EXPECT_EQ(player["progress"].size(), 5u);
    ASSERT_EQ(player["payments"].size(), 2u);
    // Searching the whole dumped answer also catches a receipt that shows up in some other field.
    // The masked form drops the start but keeps at least the last four characters, so that a
    // receipt can still be recognised.
    const std::string text = player.dump();
    EXPECT_EQ(text.find("receipt-of"), std::string::npos);
    EXPECT_EQ(text.find("SECRETTAIL"), std::string::npos);
    EXPECT_NE(player["payments"][0]["receipt"].get<std::string>().find("TAIL"), std::string::npos);
}

// Each test above runs once per backend, and the backend's name becomes part of the test name.
INSTANTIATE_TEST_SUITE_P(Backends, DashboardQueriesTest,
                         ::testing::ValuesIn(tests::StoreBackends()),
                         [](const auto& info) { return tests::BackendName(info.param); });

}  // namespace
}  // namespace tracker
