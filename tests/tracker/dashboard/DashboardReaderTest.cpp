#include <httplib.h>

#include <gtest/gtest.h>
#include <signal.h>

#include <charconv>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tracker/dashboard/DayRange.h"
#include "tracker/dashboard/PasswordHash.h"
#include "tracker/protocol/FormBody.h"
#include "tracker/storage/SqliteConnection.h"
#include "tracker/storage/TrackerStore.h"

namespace tracker {
namespace {

using namespace std::chrono_literals;

constexpr const char* Secret = "reader-test-game-secret";
constexpr const char* Password = "reader test password";

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The real tracker on a SQLite file that holds a year of play of many players, with a
// session timeout other than the rollups' so that the overview reads every piece: a page
// that takes seconds, during which the game's reports must still be answered.
class DashboardReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string db = _dir.File("tracker.sqlite3");
        Seed(db);
        ASSERT_EQ(tests::ChildProcess::Run({SLIMEFARM_MAKE_TRACKER_CERT, _dir.File("pki")},
                                           _dir.File("cert.err")),
                  0)
            << ReadFile(_dir.File("cert.err"));
        std::ofstream(_dir.File("config.json"))
            << R"({"dashboardPasswordHash": ")" << PasswordHash::Make(Password, 1000)
            << R"(", "games": [{"gameId": 42, "secretKey": ")" << Secret
            << R"(", "sessionTimeoutMinutes": 29}]})";
        _tracker = std::make_unique<tests::ChildProcess>(
            std::vector<std::string>{SLIMEFARM_TRACKER_BINARY, "--port", "0", "--cert",
                                     _dir.File("pki/server.pem"), "--key",
                                     _dir.File("pki/server.key"), "--config",
                                     _dir.File("config.json"), "--db", db},
            _dir.File("tracker.err"));
        const auto line = _tracker->ReadLine(15s).value_or("");
        const std::size_t colon = line.rfind(':');
        if (colon != std::string::npos)
            std::from_chars(line.data() + colon + 1, line.data() + line.size(), _port);
        ASSERT_NE(_port, 0) << line << ReadFile(_dir.File("tracker.err"));
    }

    void TearDown() override {
        if (_tracker) {
            _tracker->Signal(SIGTERM);
            EXPECT_EQ(_tracker->Wait(60s), 0) << ReadFile(_dir.File("tracker.err"));
        }
    }

    static void Seed(const std::string& path) {
        std::string error;
        ASSERT_TRUE(TrackerStore::Open(path, false, 1, &error)) << error;
        auto db = SqliteConnection::Open(path, false, &error);
        ASSERT_TRUE(db) << error;
        const std::string first = std::to_string(FirstDay() * DayRange::DayMs);
        const std::string series =
            "(WITH RECURSIVE seq(n) AS (SELECT 0 UNION ALL SELECT n + 1 "
            "FROM seq WHERE n < 39999) SELECT n FROM seq) AS q";
        const std::string created = first + " + n * 780000";
        ASSERT_TRUE(db->RunScript(
            "BEGIN; INSERT INTO players(player_id, game_id, device_id, created_ms) SELECT 1000 "
            "+ n, 42, 'seeded-' || n, " +
                created + " FROM " + series +
                "; INSERT INTO session_entries(player_id, entry_key, duration, impressions, "
                "content_digest, received_ms, key_ms, dated_ms, dating) SELECT 1000 + n, 'k' || "
                "s, 30, '[]', 'd', " +
                created + " + s * 900000, NULL, " + created + " + s * 900000, 2 FROM " + series +
                " CROSS JOIN (WITH RECURSIVE t(s) AS (SELECT 0 UNION ALL SELECT s + 1 FROM t "
                "WHERE s < 9) SELECT s FROM t) AS u; COMMIT",
            &error))
            << error;
    }

    static std::int64_t FirstDay() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                       .count() /
                   DayRange::DayMs -
               364;
    }

    std::unique_ptr<httplib::SSLClient> Client() const {
        auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", _port);
        client->set_ca_cert_path(_dir.File("pki/ca.pem").c_str());
        client->enable_server_certificate_verification(true);
        client->set_read_timeout(120);
        return client;
    }

    // The answer's status and body.
    std::pair<int, std::string> Report(const std::string& endpoint, FormFields fields) {
        fields.insert(fields.begin(),
                      {{"clientApiVersion", "1.2"}, {"secretKey", Secret}, {"gameId", "42"}});
        const auto result =
            Client()->Post(("/tracker/" + endpoint).c_str(), FormBody::Encode(fields),
                           "application/x-www-form-urlencoded");
        return result ? std::pair(result->status, result->body) : std::pair(0, std::string());
    }

    tests::TempDir _dir;
    std::unique_ptr<tests::ChildProcess> _tracker;
    int _port = 0;
};

TEST_F(DashboardReaderTest, ReportsAreAnsweredWhileALongDashboardPageIsRead) {
    const auto login = Client()->Post("/dashboard/login", "password=" + FormBody::Encode(Password),
                                      "application/x-www-form-urlencoded");
    ASSERT_TRUE(login && login->status == 303);
    const std::string header = login->get_header_value("Set-Cookie");
    const std::string cookie = header.substr(0, header.find(';'));

    const std::string path = "/api/overview?from=" + DayRange::DateText(FirstDay());
    auto page = std::async(std::launch::async, [&] {
        const auto result = Client()->Get(path.c_str(), {{"Cookie", cookie}});
        return result ? result->status : 0;
    });
    // Give the page a moment to reach the database; the reports below then run beside it.
    std::this_thread::sleep_for(300ms);
    const auto [status, body] = Report("initialize", {{"deviceId", "reader-device"},
                                                      {"platform", "11"},
                                                      {"deviceModel", "Phone"},
                                                      {"deviceOs", "Linux"},
                                                      {"lang", "English"},
                                                      {"clientVersion", "1.4"}});
    ASSERT_EQ(status, 200) << body;
    const auto answer = nlohmann::json::parse(body, nullptr, false);
    ASSERT_TRUE(answer.contains("playerId")) << body;
    EXPECT_EQ(Report("updateSession", {{"playerId", answer["playerId"].dump()},
                                       {"duration", "30"},
                                       {"rewardedWatched", "0"},
                                       {"interstitialWatched", "0"},
                                       {"bannerWatched", "0"}})
                  .first,
              200);
    // A page that shared the writer's connection would still hold it: the reports would
    // have waited for it to finish.
    EXPECT_EQ(page.wait_for(0s), std::future_status::timeout)
        << "the page was answered before the reports; seed more so it takes longer";
    EXPECT_EQ(page.get(), 200);
}

}  // namespace
}  // namespace tracker
