#include <httplib.h>

#include <gtest/gtest.h>
#include <signal.h>

#include <charconv>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>

#include "foundation/utils/Json.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/StoreBackends.h"
#include "tests/support/TempDir.h"
#include "tracker/dashboard/DayRange.h"
#include "tracker/dashboard/PasswordHash.h"
#include "tracker/protocol/FormBody.h"
#include "tracker/storage/TrackerStore.h"

namespace tracker {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr const char* Secret = "figures-test-game-secret";
constexpr const char* Password = "figures test password";
constexpr std::int64_t Day = DayRange::DayMs;
// Each scenario plays its own game, so its figures are its own.
constexpr std::int64_t FirstGame = 101;

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class DashboardFiguresTest;

// What a scenario sends to its game, and the figures the API must then give: the page, a
// JSON pointer into its answer, and the exact value. The pages cover the 30 days up to today
// ("/days/29" is today).
struct Check {
    const char* page;
    const char* pointer;
    Json expected;
};

struct Scenario {
    const char* name;
    std::function<void(DashboardFiguresTest&, std::int64_t game)> send;
    std::vector<Check> checks;
    // The game's session timeout when it is not the default.
    std::optional<int> timeoutMinutes = std::nullopt;
};

std::vector<Scenario> Scenarios();

// The real tracker, fed through its endpoints as devices feed it, and read through the
// dashboard's API as a publisher reads it.
class DashboardFiguresTest : public ::testing::TestWithParam<tests::StoreBackend> {
protected:
    void SetUp() override {
        _db = tests::StoreLocation(GetParam(), _dir);
        if (_db.empty())
            GTEST_SKIP() << "no database server for this backend";
        ASSERT_EQ(tests::ChildProcess::Run({SLIMEFARM_MAKE_TRACKER_CERT, _dir.File("pki")},
                                           _dir.File("cert.err")),
                  0)
            << ReadFile(_dir.File("cert.err"));
        Json games = Json::array();
        const auto scenarios = Scenarios();
        for (std::size_t i = 0; i < scenarios.size(); ++i) {
            games.push_back(
                {{"gameId", FirstGame + static_cast<std::int64_t>(i)}, {"secretKey", Secret}});
            if (scenarios[i].timeoutMinutes)
                games.back()["sessionTimeoutMinutes"] = *scenarios[i].timeoutMinutes;
        }
        std::ofstream(_dir.File("config.json")) << Json{
            {"dashboardPasswordHash", PasswordHash::Make(Password, 1000)},
            {"games", games}}.dump();
        _tracker = std::make_unique<tests::ChildProcess>(
            std::vector<std::string>{SLIMEFARM_TRACKER_BINARY, "--port", "0", "--cert",
                                     _dir.File("pki/server.pem"), "--key",
                                     _dir.File("pki/server.key"), "--config",
                                     _dir.File("config.json"), "--db", _db},
            _dir.File("tracker.err"));
        const auto line = _tracker->ReadLine(15s).value_or("");
        const std::size_t colon = line.rfind(':');
        if (colon != std::string::npos)
            std::from_chars(line.data() + colon + 1, line.data() + line.size(), _port);
        ASSERT_NE(_port, 0) << line << ReadFile(_dir.File("tracker.err"));
        std::string error;
        _store = TrackerStore::Open(_db, false, 1, &error);
        ASSERT_TRUE(_store) << error;
    }

    void TearDown() override {
        _client.reset();
        _store.reset();
        if (_tracker) {
            _tracker->Signal(SIGTERM);
            EXPECT_EQ(_tracker->Wait(30s), 0) << ReadFile(_dir.File("tracker.err"));
        }
    }

public:
    // One kept-alive connection carries every request, as a device's client would.
    httplib::SSLClient& Client() {
        if (!_client) {
            _client = std::make_unique<httplib::SSLClient>("127.0.0.1", _port);
            _client->set_ca_cert_path(_dir.File("pki/ca.pem").c_str());
            _client->enable_server_certificate_verification(true);
            _client->set_keep_alive(true);
            _client->set_read_timeout(30);
        }
        return *_client;
    }

    // The HTTP status of a report of the game.
    int Post(std::int64_t game, const std::string& endpoint, FormFields fields) {
        fields.insert(
            fields.begin(),
            {{"clientApiVersion", "1.2"}, {"secretKey", Secret}, {"gameId", std::to_string(game)}});
        const auto result =
            Client().Post(("/tracker/" + endpoint).c_str(), FormBody::Encode(fields),
                          "application/x-www-form-urlencoded");
        return result ? result->status : -1;
    }
    void Report(std::int64_t game, const std::string& endpoint, FormFields fields) {
        EXPECT_EQ(Post(game, endpoint, std::move(fields)), 200) << endpoint;
    }

    // A device's handshake; `installedDaysAgo` puts its first contact that far back, as if
    // it had been installed then (the tracker keeps the first contact of a device).
    std::string Install(std::int64_t game, const std::string& device, int installedDaysAgo = 0) {
        if (installedDaysAgo > 0) {
            std::string error;
            EXPECT_TRUE(_store->PlayerIdFor(game, device, NowMs() - installedDaysAgo * Day, &error))
                << error;
        }
        const FormFields fields = {{"clientApiVersion", "1.2"},
                                   {"secretKey", Secret},
                                   {"gameId", std::to_string(game)},
                                   {"deviceId", device},
                                   {"deviceModel", "Phone"}};
        const auto result = Client().Post("/tracker/initialize", FormBody::Encode(fields),
                                          "application/x-www-form-urlencoded");
        EXPECT_TRUE(result && result->status == 200);
        const Json answer =
            result ? KestrelUtils::Json::Parse(result->body).value_or(Json()) : Json();
        return answer.contains("playerId") ? answer["playerId"].dump() : "";
    }

    // One report of the client's queue: pieces of `seconds` each, keyed at the Unix time
    // (seconds) its piece ended.
    void Pieces(std::int64_t game, const std::string& player,
                const std::vector<std::pair<std::int64_t, int>>& endsAndSeconds) {
        Json list = Json::array();
        for (const auto& [end, seconds] : endsAndSeconds)
            list.push_back(
                {{"k", player + "_" + std::to_string(end)}, {"d", seconds}, {"i", "{}"}});
        Report(game, "updateSessionData",
               {{"playerId", player}, {"sessionData", Json{{"impressionDataList", list}}.dump()}});
    }

    void Pay(std::int64_t game, const std::string& player, const std::string& receipt,
             std::optional<std::string> price, std::optional<std::string> currency) {
        FormFields fields = {{"playerId", player}, {"isSubscription", "0"}, {"receipt", receipt}};
        if (price)
            fields.emplace_back("price", *price);
        if (currency)
            fields.emplace_back("currency", *currency);
        fields.emplace_back("userInitiated", "1");
        Report(game, "payment", fields);
    }

    Json Api(const std::string& cookie, const std::string& path) {
        const auto result = Client().Get(path.c_str(), {{"Cookie", cookie}});
        EXPECT_TRUE(result && result->status == 200)
            << path << ": " << (result ? result->body : "no answer");
        return result ? KestrelUtils::Json::Parse(result->body).value_or(Json()) : Json();
    }

    std::string Login() {
        const auto result =
            Client().Post("/dashboard/login", "password=" + FormBody::Encode(Password),
                          "application/x-www-form-urlencoded");
        if (!result || result->status != 303)
            return {};
        const std::string header = result->get_header_value("Set-Cookie");
        return header.substr(0, header.find(';'));
    }

    // Unix seconds of a moment of today, the day the figures are asked about: two hours ago,
    // or the first minute of the day when the day is younger. An entry up to a day after its
    // receipt is believed, so moments just ahead of the clock are dated as they say.
    std::int64_t TodayAt(std::int64_t offsetSeconds) const { return _anchor + offsetSeconds; }
    // The same moment `days` days earlier.
    std::int64_t DaysAgo(int days) const { return _anchor - days * 86'400; }

protected:
    tests::TempDir _dir;
    std::string _db;
    std::unique_ptr<tests::ChildProcess> _tracker;
    std::unique_ptr<TrackerStore> _store;
    std::unique_ptr<httplib::SSLClient> _client;
    int _port = 0;
    const std::int64_t _today = NowMs() / Day;
    const std::int64_t _anchor = std::max(NowMs() / 1000 - 7'200, _today * 86'400 + 60);
};

std::vector<Scenario> Scenarios() {
    using T = DashboardFiguresTest;
    return {
        {"one sitting of 95 s in pieces is one session of 95 s",
         [](T& t, std::int64_t g) {
             const std::string p = t.Install(g, "sitter");
             // Every 30 s of play, then the pause that ends the sitting.
             t.Pieces(g, p, {{t.TodayAt(30), 30}});
             t.Pieces(g, p, {{t.TodayAt(60), 30}});
             t.Pieces(g, p, {{t.TodayAt(90), 30}});
             t.Pieces(g, p, {{t.TodayAt(95), 5}});
             t.Pieces(g, p, {{t.TodayAt(95), 5}});  // a resent copy
         },
         {{"overview", "/sessionLength",
           Json::parse(R"({"sessions":1,"meanSeconds":95.0,"medianSeconds":95.0,
             "distribution":[{"fromSeconds":0,"toSeconds":60,"sessions":0},
             {"fromSeconds":60,"toSeconds":300,"sessions":1},
             {"fromSeconds":300,"toSeconds":900,"sessions":0},
             {"fromSeconds":900,"toSeconds":1800,"sessions":0},
             {"fromSeconds":1800,"toSeconds":3600,"sessions":0},
             {"fromSeconds":3600,"toSeconds":null,"sessions":0}]})")},
          {"overview", "/days/29/sessions", 1},
          {"overview", "/days/29/medianSessionSeconds", 95.0},
          {"overview", "/days/29/playSeconds", 95},
          {"overview", "/sessionsPerPlayerDay", 1.0},
          {"overview", "/playSecondsPerPlayer", 95.0}}},
        {"pieces up to the timeout apart join, further apart they do not",
         [](T& t, std::int64_t g) {
             const std::string p = t.Install(g, "gaps");
             t.Pieces(g, p, {{t.TodayAt(30), 30}});
             // 30 minutes after that piece ended: the same session.
             t.Pieces(g, p, {{t.TodayAt(30 + 1800 + 30), 30}});
             // 31 minutes after that one ended: a new one.
             t.Pieces(g, p, {{t.TodayAt(1860 + 1860 + 30), 30}, {t.TodayAt(1860 + 1860 + 60), 30}});
         },
         {{"overview", "/sessionLength/sessions", 2},
          {"overview", "/sessionLength/meanSeconds", 60.0},
          {"overview", "/days/29/sessions", 2},
          {"overview", "/days/29/activePlayers", 1},
          {"overview", "/playSeconds", 120}}},
        {"a game's own session timeout joins its pieces",
         [](T& t, std::int64_t g) {
             const std::string p = t.Install(g, "short-timeout");
             t.Pieces(g, p, {{t.TodayAt(30), 30}});
             t.Pieces(g, p, {{t.TodayAt(30 + 60 + 30), 30}});   // a minute later: joined
             t.Pieces(g, p, {{t.TodayAt(120 + 61 + 30), 30}});  // 61 s later: a new one
         },
         {{"overview", "/sessionLength/sessions", 2},
          {"overview", "/sessionTimeoutSeconds", 60},
          {"overview", "/sessionLength/medianSeconds", 45.0}},
         1},
        {"an entry keyed three days back counts on that day; an impossible time on its upload",
         [](T& t, std::int64_t g) {
             const std::string p = t.Install(g, "offline", 5);
             t.Pieces(g, p, {{t.DaysAgo(3), 40}, {t.DaysAgo(400), 20}});
         },
         {{"overview", "/days/26/activePlayers", 1},
          {"overview", "/days/26/sessions", 1},
          {"overview", "/days/26/medianSessionSeconds", 40.0},
          {"overview", "/days/29/activePlayers", 1},
          {"overview", "/days/29/playSeconds", 20},
          {"overview", "/days/28/activePlayers", 0},
          {"quality", "/clockSkewEntries", 1},
          {"quality", "/undatedEntries", 0}}},
        {"distinct players over the trailing week and month",
         [](T& t, std::int64_t g) {
             t.Pieces(g, t.Install(g, "today", 45), {{t.TodayAt(10), 10}});
             t.Pieces(g, t.Install(g, "five-days", 45), {{t.DaysAgo(5), 10}});
             t.Pieces(g, t.Install(g, "twenty-days", 45), {{t.DaysAgo(20), 10}});
             t.Pieces(g, t.Install(g, "forty-days", 45), {{t.DaysAgo(40), 10}});
         },
         {{"overview", "/days/29/activePlayers", 1},
          {"overview", "/days/29/weeklyActivePlayers", 2},
          {"overview", "/days/29/monthlyActivePlayers", 3},
          {"overview", "/days/29/stickiness", 1.0 / 3},
          {"overview", "/days/19/weeklyActivePlayers", 0},
          {"overview", "/days/19/monthlyActivePlayers", 1},
          // Before the range: the player of 40 days ago is in the month of its first day.
          {"overview", "/days/0/monthlyActivePlayers", 1},
          {"overview", "/activePlayers", 3}}},
        {"a receipt sent twice counts once",
         [](T& t, std::int64_t g) {
             const std::string p = t.Install(g, "payer");
             t.Pay(g, p, "receipt-1", "0.99", "EUR");
             t.Pay(g, p, "receipt-1", "0.99", "EUR");
         },
         {{"revenue", "/currencies",
           Json::parse(R"([{"currency":"EUR","payments":1,"purchases":1,"subscriptions":0,
             "purchaseSum":"0.99","subscriptionSum":"0","sum":"0.99"}])")},
          {"revenue", "/payingPlayers", 1}}},
        {"usd is USD",
         [](T& t, std::int64_t g) {
             const std::string p = t.Install(g, "cased");
             t.Pay(g, p, "r-1", "1.00", "usd");
             t.Pay(g, p, "r-2", "2.50", "USD");
         },
         {{"revenue", "/currencies/0/currency", "USD"},
          {"revenue", "/currencies/0/sum", "3.5"},
          {"revenue", "/currencies/0/payments", 2},
          {"revenue", "/days/29/sums", Json::parse(R"({"USD":"3.5"})")}}},
        {"a payment without a price is no revenue and no payer",
         [](T& t, std::int64_t g) { t.Pay(g, t.Install(g, "free"), "r-1", std::nullopt, "USD"); },
         {{"revenue", "/payingPlayers", 0},
          {"revenue", "/purchasers", 0},
          {"revenue", "/pricelessPayments", 1},
          {"revenue", "/days/29/pricelessPayments", 1},
          {"revenue", "/currencies", Json::array()}}},
        {"a refund lowers the sum",
         [](T& t, std::int64_t g) {
             const std::string p = t.Install(g, "refunded");
             t.Pay(g, p, "r-1", "4.99", "EUR");
             t.Pay(g, p, "r-2", "-4.99", "EUR");
             t.Pay(g, t.Install(g, "refund-only"), "r-3", "-1.00", "EUR");
         },
         {{"revenue", "/currencies/0/sum", "-1"},
          {"revenue", "/currencies/0/payments", 3},
          {"revenue", "/payingPlayers", 1}}},
        {"91 huge payments give the whole sum",
         [](T& t, std::int64_t g) {
             const std::string p = t.Install(g, "whale");
             for (int i = 0; i < 90; ++i)
                 t.Pay(g, p, "huge-" + std::to_string(i), "999999999999999999", "USD");
             t.Pay(g, p, "small", "1.00", "USD");
         },
         {{"revenue", "/currencies/0/sum", "89999999999999999911"},
          {"revenue", "/currencies/0/payments", 91},
          {"revenue", "/sumsComplete", true}}},
        {"an unmeasured frame rate is counted, not averaged; levels stay within 1-10",
         [](T& t, std::int64_t g) {
             const auto perf = [&](const char* level, const char* before, const char* after) {
                 return t.Post(g, "performance",
                               {{"deviceModel", "Phone"},
                                {"deviceOs", "Linux"},
                                {"qualitySetting", level},
                                {"initialFps", before},
                                {"finalFps", after}});
             };
             EXPECT_EQ(perf("5", "-1", "40"), 200);
             EXPECT_EQ(perf("5", "30", "50"), 200);
             EXPECT_EQ(perf("11", "30", "50"), 400);
             EXPECT_EQ(perf("0", "30", "50"), 400);
         },
         {{"quality", "/qualitySettings", Json::parse(R"([{"qualitySetting":5,"reports":2}])")},
          {"quality", "/deviceModels/0/meanInitialFps", 30.0},
          {"quality", "/deviceModels/0/initialFpsNotMeasured", 1},
          {"quality", "/deviceModels/0/meanFinalFps", 45.0}}},
        {"a resent progress report is stored once, another one beside it",
         [](T& t, std::int64_t g) {
             const std::string p = t.Install(g, "progress");
             const std::string report =
                 R"([{"stepName":"GameStart","stepCount":1,"stepDuration":40,"status":1}])";
             t.Report(g, "updatePlayerProgress", {{"playerId", p}, {"progress", report}});
             t.Report(g, "updatePlayerProgress", {{"playerId", p}, {"progress", report}});
             t.Report(
                 g, "updatePlayerProgress",
                 {{"playerId", p},
                  {"progress",
                   R"([{"stepName":"GameStart","stepCount":1,"stepDuration":41,"status":1}])"}});
         },
         {{"progress", "/steps/0/finishes", 2}, {"progress", "/steps/0/players", 1}}},
    };
}

TEST_P(DashboardFiguresTest, EachFigureMeansWhatItSays) {
    const auto scenarios = Scenarios();
    for (std::size_t i = 0; i < scenarios.size(); ++i)
        scenarios[i].send(*this, FirstGame + static_cast<std::int64_t>(i));

    const std::string cookie = Login();
    ASSERT_FALSE(cookie.empty());
    const std::string range =
        "&from=" + DayRange::DateText(_today - 29) + "&to=" + DayRange::DateText(_today);
    for (std::size_t i = 0; i < scenarios.size(); ++i) {
        SCOPED_TRACE(scenarios[i].name);
        std::map<std::string, Json> pages;
        for (const auto& check : scenarios[i].checks) {
            auto [page, fresh] = pages.try_emplace(check.page);
            if (fresh) {
                page->second = Api(cookie, std::string("/api/") + check.page +
                                               "?game=" + std::to_string(FirstGame + i) + range);
            }
            const Json::json_pointer pointer(check.pointer);
            ASSERT_TRUE(page->second.contains(pointer)) << check.page << check.pointer;
            EXPECT_EQ(page->second[pointer], check.expected)
                << check.page << check.pointer << " in " << page->second.dump();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, DashboardFiguresTest,
                         ::testing::ValuesIn(tests::StoreBackends()),
                         [](const auto& info) { return tests::BackendName(info.param); });

}  // namespace
}  // namespace tracker
