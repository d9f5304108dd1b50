#include <httplib.h>

#include <gtest/gtest.h>
#include <signal.h>

#include <charconv>
#include <fstream>
#include <iterator>

#include "foundation/utils/Json.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/StoreBackends.h"
#include "tests/support/TempDir.h"
#include "tracker/dashboard/PasswordHash.h"
#include "tracker/protocol/FormBody.h"

namespace tracker {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Different from the dashboard password on purpose of the access test, which tries this value as a
// password, a token and a cookie and expects a refusal each time.
constexpr const char* Secret = "dashboard-test-game-secret";
constexpr const char* Password = "dashboard test password";

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The real tracker with a dashboard password, seeded through its own endpoints as devices
// would, then read through the dashboard's API as a person's browser or script would.
class DashboardProcessTest : public ::testing::TestWithParam<tests::StoreBackend> {
protected:
    void SetUp() override {
        const std::string db = tests::StoreLocation(GetParam(), _dir);
        if (db.empty())
            GTEST_SKIP() << "no database server for this backend";
        ASSERT_EQ(tests::ChildProcess::Run({SLIMEFARM_MAKE_TRACKER_CERT, _dir.File("pki")},
                                           _dir.File("cert.err")),
                  0)
            << ReadFile(_dir.File("cert.err"));
        // The text is put together by hand without JSON escaping, so the secret must not contain
        // quotes or backslashes. The A/B test with two equally weighted groups is there for the
        // group counts checked later.
        std::ofstream(_dir.File("config.json"))
            << R"({"dashboardPasswordHash": ")" << PasswordHash::Make(Password, 1000)
            << R"(", "games": [{"gameId": 42, "secretKey": ")" << Secret
            << R"(", "abTests": [{"id": 5, "groups": [{"id": 0, "weight": 1}, {"id": 1, "weight": 1}]}]}]})";
        _tracker = std::make_unique<tests::ChildProcess>(
            std::vector<std::string>{SLIMEFARM_TRACKER_BINARY, "--port", "0", "--cert",
                                     _dir.File("pki/server.pem"), "--key",
                                     _dir.File("pki/server.key"), "--config",
                                     _dir.File("config.json"), "--db", db},
            _dir.File("tracker.err"));
        const auto line = _tracker->ReadLine(15s).value_or("");
        // The port follows the last colon, and from_chars stops at the first character that is not
        // a digit: ":40123/tracker" gives 40123. With no line or no colon the port stays 0 and the
        // assertion below shows the tracker's errors.
        const std::size_t colon = line.rfind(':');
        if (colon != std::string::npos)
            std::from_chars(line.data() + colon + 1, line.data() + line.size(), _port);
        ASSERT_NE(_port, 0) << line << ReadFile(_dir.File("tracker.err"));
    }

    void TearDown() override {
        // TearDown() also runs after a skipped or failed SetUp(), when there may be no process to
        // stop.
        if (_tracker) {
            _tracker->Signal(SIGTERM);
            EXPECT_EQ(_tracker->Wait(30s), 0) << ReadFile(_dir.File("tracker.err"));
        }
    }

    std::unique_ptr<httplib::SSLClient> Client() const {
        // Every request gets a new client, so no connection or cookie carries over and a test sees
        // just the headers it passes.
        auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", _port);
        client->set_ca_cert_path(_dir.File("pki/ca.pem").c_str());
        // The server's certificate is checked against the authority made in SetUp(), so a tracker
        // serving another certificate fails the requests.
        client->enable_server_certificate_verification(true);
        client->set_read_timeout(30);
        return client;
    }

    Json Report(const std::string& endpoint, FormFields fields) {
        // The fields are taken by value, so the three that each request needs can be put in front
        // without touching the caller's list.
        fields.insert(fields.begin(),
                      {{"clientApiVersion", "1.2"}, {"secretKey", Secret}, {"gameId", "42"}});
        auto client = Client();
        const auto result = client->Post(("/tracker/" + endpoint).c_str(), FormBody::Encode(fields),
                                         "application/x-www-form-urlencoded");
        EXPECT_TRUE(result && result->status == 200)
            << endpoint << ": " << (result ? result->body : httplib::to_string(result.error()));
        // Gives null when there was no answer or it was not JSON; the expectation above has
        // already failed the test if the status was not 200.
        return result ? KestrelUtils::Json::Parse(result->body).value_or(Json()) : Json();
    }

    std::string Install(const std::string& device, const std::string& model) {
        const Json answer = Report("initialize", {{"deviceId", device},
                                                  {"platform", "11"},
                                                  {"deviceModel", model},
                                                  {"deviceOs", "Linux"},
                                                  {"lang", "English"},
                                                  {"clientVersion", "1.4"}});
        // dump() keeps the id as its JSON text, so it can go straight into form fields and be
        // compared later with the dump() of an id from the dashboard.
        return answer.contains("playerId") ? answer["playerId"].dump() : "";
    }

    void Sessions(const std::string& player,
                  const std::vector<std::pair<std::string, int>>& entries) {
        // The session list is JSON text inside one form field, so it is built first and then
        // dumped. The key is what makes an entry count as resent.
        Json list = Json::array();
        for (const auto& [key, seconds] : entries)
            list.push_back({{"k", key}, {"d", seconds}, {"i", "[]"}});
        Report("updateSessionData",
               {{"playerId", player}, {"sessionData", Json{{"impressionDataList", list}}.dump()}});
    }

    // Signs in; the session cookie ("name=value"), empty when refused.
    std::string Login(const std::string& password, std::string* setCookie = nullptr) {
        auto client = Client();
        const auto result =
            client->Post("/dashboard/login", "password=" + FormBody::Encode(password),
                         "application/x-www-form-urlencoded");
        // A successful sign-in answers with a redirect, which httplib does not follow unless told
        // to, so the 303 and its cookie are visible here.
        if (!result || result->status != 303)
            return {};
        const std::string header = result->get_header_value("Set-Cookie");
        if (setCookie != nullptr)
            *setCookie = header;
        // Cuts the attributes off: "name=value; Path=/" becomes "name=value", the form a Cookie
        // header needs.
        return header.substr(0, header.find(';'));
    }

    httplib::Result Get(const std::string& path, const httplib::Headers& headers) {
        // Returns the raw result, so the tests can also look at refusals and redirects; Api() is
        // for requests that must succeed.
        auto client = Client();
        return client->Get(path.c_str(), headers);
    }

    Json Api(const std::string& cookie, const std::string& path) {
        const auto result = Get(path, {{"Cookie", cookie}});
        EXPECT_TRUE(result && result->status == 200)
            << path << ": " << (result ? result->body : "no answer");
        return result ? KestrelUtils::Json::Parse(result->body).value_or(Json()) : Json();
    }

    // Declared before the process so that it is destroyed after it, since the tracker's files are
    // in this folder.
    tests::TempDir _dir;
    std::unique_ptr<tests::ChildProcess> _tracker;
    int _port = 0;
};

TEST_P(DashboardProcessTest, TheApiGivesExactlyWhatTheEndpointsStored) {
    const std::string a = Install("device-a", "Phone A");
    const std::string b = Install("device-b", "Phone A");
    const std::string c = Install("device-c", "Phone B");
    ASSERT_FALSE(a.empty() || b.empty() || c.empty());
    Sessions(a, {{"a1", 30}, {"a2", 90}});
    Sessions(a, {{"a2", 90}});  // a resent entry is stored once
    Sessions(b, {{"b1", 60}});
    Sessions(c, {{"c1", 10}});
    const std::string progress =
        R"([{"stepName":"GameStart","stepCount":1,"stepDuration":40,"status":1}])";
    for (const auto& player : {a, b, c})
        Report("updatePlayerProgress", {{"playerId", player}, {"progress", progress}});
    Report("updatePlayerProgress",
           {{"playerId", a},
            {"progress", R"([{"stepName":"L001","stepCount":1,"stepDuration":300,"status":1}])"}});
    Report("payment", {{"playerId", a},
                       {"isSubscription", "0"},
                       {"receipt", "full-receipt-A-1234"},
                       {"price", "0.99"},
                       {"currency", "EUR"},
                       {"userInitiated", "1"}});
    Report("payment", {{"playerId", b},
                       {"isSubscription", "1"},
                       {"receipt", "full-receipt-B-5678"},
                       {"price", "4.99"},
                       {"currency", "EUR"},
                       {"userInitiated", "1"}});
    Report("performance", {{"deviceModel", "Phone A"},
                           {"deviceOs", "Linux"},
                           {"qualitySetting", "3"},
                           {"initialFps", "24"},
                           {"finalFps", "58"}});

    const std::string cookie = Login(Password);
    ASSERT_FALSE(cookie.empty());
    const Json overview = Api(cookie, "/api/overview?game=42");
    ASSERT_EQ(overview["days"].size(), 30u);
    const Json& today = overview["days"].back();
    EXPECT_EQ(today["installs"], 3);
    EXPECT_EQ(today["activePlayers"], 3);
    // a's two pieces arrived together and make one sitting: 10, 60, 120 s.
    EXPECT_EQ(today["sessions"], 3);
    EXPECT_EQ(today["medianSessionSeconds"], 60.0);
    EXPECT_EQ(today["meanSessionSeconds"], 190.0 / 3);
    EXPECT_EQ(today["playSeconds"], 190);

    const Json steps = Api(cookie, "/api/progress")["steps"];
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0]["step"], "GameStart");
    EXPECT_EQ(steps[0]["players"], 3);
    EXPECT_EQ(steps[0]["stoppedHere"], 2);
    EXPECT_EQ(steps[1]["medianSeconds"], 300.0);

    const Json revenue = Api(cookie, "/api/revenue");
    EXPECT_EQ(revenue["payingPlayers"], 2);
    EXPECT_EQ(revenue["currencies"][0]["purchaseSum"], "0.99");
    EXPECT_EQ(revenue["currencies"][0]["subscriptionSum"], "4.99");

    const Json quality = Api(cookie, "/api/quality");
    EXPECT_EQ(quality["deviceModels"][0]["meanFinalFps"], 58.0);

    std::int64_t grouped = 0;
    const Json tests = Api(cookie, "/api/abtests");
    for (const auto& group : tests["groups"])
        grouped += group["players"].get<std::int64_t>();
    EXPECT_EQ(grouped, 3);

    const Json found = Api(cookie, "/api/players?q=device-b");
    ASSERT_EQ(found["players"].size(), 1u);
    EXPECT_EQ(found["players"][0]["playerId"].dump(), b);
    const auto player = Get("/api/player?id=" + b, {{"Cookie", cookie}});
    ASSERT_TRUE(player && player->status == 200);
    EXPECT_EQ(player->body.find("full-receipt"), std::string::npos);
    EXPECT_EQ(player->body.find(Secret), std::string::npos);

    // Bad requests are answered as such, not as an empty page.
    for (const std::string path : {"/api/overview?from=2026-02-30", "/api/overview?game=7",
                                   "/api/player?id=abc", "/api/nothing"}) {
        const auto bad = Get(path, {{"Cookie", cookie}});
        ASSERT_TRUE(bad);
        EXPECT_GE(bad->status, 400) << path;
        EXPECT_LT(bad->status, 500) << path;
    }
}

TEST_P(DashboardProcessTest, OnlyTheDashboardPasswordOpensItAndLogoutClosesIt) {
    std::string setCookie;
    const std::string cookie = Login(Password, &setCookie);
    ASSERT_FALSE(cookie.empty());
    // The prefix makes a browser take the cookie only from this host, Secure, for every path.
    EXPECT_TRUE(setCookie.starts_with("__Host-slimefarm_dashboard=")) << setCookie;
    for (const char* attribute : {"HttpOnly", "Secure", "SameSite=Strict", "Path=/"})
        EXPECT_NE(setCookie.find(attribute), std::string::npos) << setCookie;
    EXPECT_EQ(setCookie.find("Domain"), std::string::npos) << setCookie;

    EXPECT_TRUE(Login("wrong password").empty());
    EXPECT_TRUE(Login(Secret).empty());
    EXPECT_TRUE(Login("").empty());

    const std::string forged =
        cookie.substr(0, cookie.size() - 1) + (cookie.back() == '0' ? "1" : "0");
    const std::vector<std::pair<std::string, httplib::Headers>> refused = {
        {"no cookie", {}},
        {"forged cookie", {{"Cookie", forged}}},
        {"game secret as a token", {{"Authorization", std::string("Bearer ") + Secret}}},
        {"game secret as a cookie",
         {{"Cookie", std::string("__Host-slimefarm_dashboard=") + Secret}}}};
    for (const auto& [what, headers] : refused) {
        const auto api = Get("/api/overview", headers);
        ASSERT_TRUE(api) << what;
        EXPECT_EQ(api->status, 401) << what;
        const auto page = Get("/dashboard/overview", headers);
        ASSERT_TRUE(page) << what;
        EXPECT_EQ(page->status, 303) << what;
        EXPECT_EQ(page->get_header_value("Location"), "/dashboard/login") << what;
    }

    const auto page = Get("/dashboard/overview", {{"Cookie", cookie}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("script-src 'self'"),
              std::string::npos);

    auto client = Client();
    const auto logout = client->Post("/dashboard/logout", {{"Cookie", cookie}}, "",
                                     "application/x-www-form-urlencoded");
    ASSERT_TRUE(logout);
    EXPECT_EQ(logout->status, 303);
    const auto after = Get("/api/overview", {{"Cookie", cookie}});
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 401);
}

TEST_P(DashboardProcessTest, TheAnalysisPagesAnswerThroughTheRealEndpoints) {
    const std::string a = Install("device-a", "Phone A");
    const std::string b = Install("device-b", "Phone B");
    ASSERT_FALSE(a.empty() || b.empty());
    const std::string now = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                               std::chrono::system_clock::now().time_since_epoch())
                                               .count());
    Sessions(a, {{a + "_" + now, 30}});
    Sessions(b, {{b + "_" + now, 20}});
    Report("payment", {{"playerId", a},
                       {"isSubscription", "0"},
                       {"receipt", "full-receipt-A-1234"},
                       {"price", "0.99"},
                       {"currency", "eur"},
                       {"userInitiated", "1"}});
    // A game sending a wrong secret is refused, and the last hour shows it.
    const auto wrong = Client()->Post("/tracker/updateSessionData",
                                      FormBody::Encode({{"clientApiVersion", "1.2"},
                                                        {"secretKey", "wrong"},
                                                        {"gameId", "42"},
                                                        {"playerId", a},
                                                        {"sessionData", "{}"}}),
                                      "application/x-www-form-urlencoded");
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 403);

    const std::string cookie = Login(Password);
    ASSERT_FALSE(cookie.empty());
    const Json filters = Api(cookie, "/api/filters");
    EXPECT_EQ(filters["versions"], Json::parse(R"(["1.4"])"));
    EXPECT_EQ(filters["platforms"], Json::parse(R"(["11"])"));
    EXPECT_EQ(filters["groups"].size(), Api(cookie, "/api/abstats")["tests"][0]["groups"].size());

    const Json retention = Api(cookie, "/api/retention");
    EXPECT_EQ(retention["cohorts"][0]["installs"], 2);
    EXPECT_EQ(retention["cohorts"][0]["returned"][0], 2);
    EXPECT_TRUE(retention["cohorts"][0]["rates"][0].is_null());  // today has not ended
    EXPECT_EQ(Api(cookie, "/api/retention?version=9.9")["cohorts"][0]["installs"], 0);
    EXPECT_EQ(Api(cookie, "/api/arpu?platform=all")["currencies"],
              Json::parse(R"([{"currency":"EUR","revenue":"0.99","payers":1,"arpu":0.495,
                               "arppu":0.99}])"));
    const Json realtime = Api(cookie, "/api/realtime");
    ASSERT_EQ(realtime["minutes"].size(), 60u);
    EXPECT_EQ(realtime["refusals"]["403 code 3"], 1);
    EXPECT_EQ(realtime["requests"]["initialize"], 2);
    std::int64_t active = 0;
    for (const auto& minute : realtime["minutes"])
        active += minute["activeDevices"].get<std::int64_t>();
    EXPECT_GE(active, 2);

    EXPECT_EQ(Api(cookie, "/api/search?q=device-")["players"].size(), 2u);
    EXPECT_FALSE(Api(cookie, "/api/timeline?id=" + a)["events"].empty());
    // Exports and erasure are POSTs, each with its confirmation.
    auto post = [&](const std::string& path, const std::string& body,
                    const std::string& withCookie) {
        httplib::Headers headers;
        if (!withCookie.empty())
            headers.emplace("Cookie", withCookie);
        return Client()->Post(path.c_str(), headers, body, "application/x-www-form-urlencoded");
    };
    const auto copy = post("/api/player-export", "id=" + a + "&confirm=" + a, cookie);
    ASSERT_TRUE(copy && copy->status == 200);
    EXPECT_NE(copy->get_header_value("Content-Disposition").find("attachment"), std::string::npos);
    EXPECT_EQ(copy->body.find("full-receipt"), std::string::npos);
    EXPECT_EQ(post("/api/player-export", "id=" + a + "&confirm=" + b, cookie)->status, 400);

    const auto csv = post("/api/export?table=session_entries&format=csv", "confirm=yes", cookie);
    ASSERT_TRUE(csv && csv->status == 200);
    EXPECT_EQ(csv->get_header_value("Content-Type"), "text/csv; charset=utf-8");
    EXPECT_EQ(std::count(csv->body.begin(), csv->body.end(), '\n'), 3);  // header and two rows
    const auto lines = post("/api/export", "table=requests&format=jsonl&confirm=yes", cookie);
    ASSERT_TRUE(lines && lines->status == 200);
    EXPECT_EQ(lines->body.find(Secret), std::string::npos);
    EXPECT_NE(lines->body.find("\"endpoint\":\"payment\""), std::string::npos);
    for (const std::string& body : {std::string("table=requests&format=jsonl"),
                                    std::string("table=nope&format=csv&confirm=yes"),
                                    std::string("table=players&format=xml&confirm=yes")}) {
        EXPECT_EQ(post("/api/export", body, cookie)->status, 400) << body;
    }
    EXPECT_EQ(post("/api/export", "table=requests&format=jsonl&confirm=yes", "")->status, 401);

    for (const std::string& path : std::vector<std::string>{
             "/api/retention?group=x", "/api/export?table=players&format=csv",
             "/api/player-export?id=" + a, "/api/timeline?id=1", "/api/erase-player?id=" + a}) {
        const auto bad = Get(path, {{"Cookie", cookie}});
        ASSERT_TRUE(bad);
        EXPECT_GE(bad->status, 400) << path;
        EXPECT_LT(bad->status, 500) << path;
    }

    auto erase = [&](const std::string& body, const std::string& withCookie) {
        const auto result = post("/api/erase-player", body, withCookie);
        return result ? result->status : 0;
    };
    EXPECT_EQ(erase("id=" + a + "&confirm=" + a, ""), 401);
    EXPECT_EQ(erase("id=" + a, cookie), 400);
    EXPECT_EQ(erase("id=" + a + "&confirm=" + b, cookie), 400);
    EXPECT_EQ(Api(cookie, "/api/search?q=device-")["players"].size(), 2u);
    EXPECT_EQ(erase("id=" + a + "&confirm=" + a, cookie), 200);
    EXPECT_EQ(erase("id=" + a + "&confirm=" + a, cookie), 404);
    EXPECT_EQ(Get("/api/timeline?id=" + a, {{"Cookie", cookie}})->status, 404);
    EXPECT_EQ(Api(cookie, "/api/arpu")["currencies"].size(), 0u);
    const auto raw = post("/api/export", "table=requests&format=jsonl&confirm=yes", cookie);
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->body.find("device-a"), std::string::npos);
    EXPECT_NE(raw->body.find("device-b"), std::string::npos);
    // The tracker no longer knows the erased player id.
    const auto late =
        Client()->Post("/tracker/updateSessionData",
                       FormBody::Encode({{"clientApiVersion", "1.2"},
                                         {"secretKey", Secret},
                                         {"gameId", "42"},
                                         {"playerId", a},
                                         {"sessionData", R"({"impressionDataList":[]})"}}),
                       "application/x-www-form-urlencoded");
    ASSERT_TRUE(late);
    EXPECT_EQ(late->body, R"({"ServerReturnCode":4})");
}

TEST(DashboardConfiguration, AHashThatIsNotOneStopsTheTrackerWithAClearError) {
    tests::TempDir dir;
    // One value is plain text and the other has the outline of a hash; both must be refused.
    for (const std::string hash : {"plain-password", "pbkdf2-sha256$1000$00$00"}) {
        std::ofstream(dir.File("config.json"))
            << R"({"dashboardPasswordHash": ")" << hash << R"(", "games": []})";
        // The certificate files named here are not created, so the expected message can appear
        // only if the configuration is judged without them.
        const int status = tests::ChildProcess::Run(
            {SLIMEFARM_TRACKER_BINARY, "--port", "0", "--cert", dir.File("none.pem"), "--key",
             dir.File("none.key"), "--config", dir.File("config.json")},
            dir.File("tracker.err"));
        EXPECT_EQ(status, 2) << hash;
        const std::string error = ReadFile(dir.File("tracker.err"));
        // The message must name the setting at fault and also mention "hash-password".
        EXPECT_NE(error.find("dashboardPasswordHash"), std::string::npos) << error;
        EXPECT_NE(error.find("hash-password"), std::string::npos) << error;
    }
}

// Applies to the fixture's tests; the configuration test above needs no database and runs once.
INSTANTIATE_TEST_SUITE_P(Backends, DashboardProcessTest,
                         ::testing::ValuesIn(tests::StoreBackends()),
                         [](const auto& info) { return tests::BackendName(info.param); });

}  // namespace
}  // namespace tracker
