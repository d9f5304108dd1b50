#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <latch>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "tests/support/StoreBackends.h"
#include "tests/tracker/server/TrackerProcess.h"
#include "tracker/storage/TrackerStore.h"

namespace tracker::process {
namespace {

constexpr const char* Secret = "process-backend-secret";

// The service's promises, shown on the real process, once for each database behind it.
class TrackerServiceProcessTest : public ::testing::TestWithParam<tests::StoreBackend> {
protected:
    void SetUp() override {
        // Some tests write to connections whose tracker is gone. The default action of SIGPIPE
        // would then end the whole test process, and libcurl has been told to leave signals alone.
        signal(SIGPIPE, SIG_IGN);
        _db = tests::StoreLocation(GetParam(), _dir);
        if (_db.empty())
            GTEST_SKIP() << "no database server for this backend";
        // Names an environment variable instead of the secret itself; Start sets that variable for
        // the tracker.
        WriteConfig(R"("secretKeyEnv": "TEST_TRACKER_SECRET")");
    }

    // Takes the secret's part as a piece of JSON, so a test can switch between secretKeyEnv and
    // secretKey. Each call replaces the whole file, which is closed at the end of the statement,
    // so a SIGHUP sent afterwards finds it complete.
    void WriteConfig(const std::string& secret) {
        std::ofstream(_dir.File("config.json")) << R"({"games": [{"gameId": 42, )" << secret << R"(,
            "gameSettings": {"trackProgress": true},
            "remoteSettings": {"idfaAuthorizationInterval": 1},
            "abTests": [{"id": 4, "groups": [
                {"id": 0, "weight": 1},
                {"id": 1, "weight": 3, "settings": {"idfaAuthorizationInterval": 9}}]}]}]})";
    }

    // Each start gets its own error file, tracker1.err, tracker2.err and so on, so two trackers in
    // one test do not mix their messages.
    std::unique_ptr<RunningTracker> Start(std::vector<std::string> extra = {}) {
        auto args = TlsArgs();
        args.insert(args.end(), {"--config", _dir.File("config.json"), "--db", _db});
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<RunningTracker>(
            args, _dir.File("tracker" + std::to_string(++_started) + ".err"),
            std::vector<std::string>{std::string("TEST_TRACKER_SECRET=") + Secret});
    }

    std::unique_ptr<TrackerStore> Store() {
        std::string error;
        auto store = TrackerStore::Open(_db, true, 1, &error);
        EXPECT_TRUE(store) << error;
        return store;
    }

    // Returns -1 when the answer has no playerId, which includes a failed connection, since that
    // gives a null value.
    static std::int64_t PlayerOf(Client& client, const std::string& device) {
        const Json answer =
            client.Post("/tracker/initialize", Form(Secret, {{"deviceId", device}})).json();
        return answer.contains("playerId") ? answer.at("playerId").get<std::int64_t>() : -1;
    }

    // Builds entries whose keys follow from the arguments: player 7 with first 0 and count 3 gives
    // 7_0, 7_1 and 7_2. The same arguments give the same keys, which is how a resent queue can be
    // recognized. The queue travels as JSON text inside one form field.
    static std::string Queue(std::int64_t player, int first, int count) {
        Json queue = {{"impressionDataList", Json::array()}};
        for (int i = first; i < first + count; ++i) {
            queue["impressionDataList"].push_back(
                {{"k", std::to_string(player) + "_" + std::to_string(i)}, {"d", 30}, {"i", "{}"}});
        }
        return Form(Secret, {{"playerId", std::to_string(player)}, {"sessionData", queue.dump()}});
    }

    tests::TempDir _dir;
    std::string _db;
    int _started = 0;
};

TEST_P(TrackerServiceProcessTest, TheFormHeadIsChecked) {
    auto tracker = Start();
    Client client(tracker->port);
    struct Case {
        std::string body;
        long status;
        int code;
    };
    // In order: a good form, a wrong secret, an unknown game, a head without clientApiVersion and
    // a form without deviceId. The wrong secret and the unknown game get the same answer, 403 with
    // code 3; missing fields give 400 with code 2.
    const std::vector<Case> cases = {
        {Form(Secret, {{"deviceId", "d"}}), 200, 0},
        {Form("not-the-secret", {{"deviceId", "d"}}), 403, 3},
        {Form(Secret, {{"deviceId", "d"}}, "43"), 403, 3},
        {FormBody::Encode({{"secretKey", Secret}, {"gameId", "42"}, {"deviceId", "d"}}), 400, 2},
        {Form(Secret), 400, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const Reply reply = client.Post("/tracker/initialize", c.body);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.json().at("ServerReturnCode"), c.code);
    }
    EXPECT_EQ(tracker->Stop(), 0) << tracker->Errors();
}

TEST_P(TrackerServiceProcessTest, TwoTrackersOnOneDatabaseGiveADeviceOnePlayerAndStoreAnEntryOnce) {
    auto first = Start({"--threads", "4"});
    auto second = Start({"--threads", "4"});
    constexpr int Clients = 12;
    constexpr int Devices = 10;
    // One row per device and one column per client. A thread writes just its own column, so the
    // threads need no lock.
    std::vector<std::vector<std::int64_t>> ids(Devices, std::vector<std::int64_t>(Clients));
    std::vector<std::vector<long>> stored(Devices, std::vector<long>(Clients));
    std::vector<std::thread> threads;
    std::latch start(Clients);
    for (int c = 0; c < Clients; ++c) {
        threads.emplace_back([&, c] {
            // Even clients use the first tracker and odd ones the second, six each, so the two
            // processes compete for the same devices.
            Client client(c % 2 == 0 ? first->port : second->port);
            // Releases the twelve clients together, so that their first requests for a new device
            // come close to each other.
            start.arrive_and_wait();
            for (int d = 0; d < Devices; ++d) {
                ids[d][c] = PlayerOf(client, "shared-device-" + std::to_string(d));
                // Every client resends the same queue of the device's player.
                stored[d][c] =
                    client.Post("/tracker/updateSessionData", Queue(ids[d][c], 0, 3)).status;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    std::set<std::int64_t> players;
    for (int d = 0; d < Devices; ++d) {
        SCOPED_TRACE(d);
        // A set of size 1 means that the twelve clients were given the same id for this device.
        EXPECT_EQ(std::set<std::int64_t>(ids[d].begin(), ids[d].end()).size(), 1u);
        EXPECT_GE(ids[d][0], TrackerStore::FirstPlayerId);
        players.insert(ids[d][0]);
        for (const long status : stored[d])
            EXPECT_EQ(status, 200);
    }
    // Also rules out that two devices share a player.
    EXPECT_EQ(players.size(), static_cast<std::size_t>(Devices));
    std::string error;
    const auto store = Store();
    EXPECT_EQ(store->CountRows("players", &error), Devices);
    // The clients send 12 x 3 = 36 entries for each device, but just 3 of them have different
    // keys, so 30 rows remain for the ten devices.
    EXPECT_EQ(store->CountRows("session_entries", &error), 3 * Devices);
    EXPECT_EQ(first->Stop(), 0) << first->Errors();
    EXPECT_EQ(second->Stop(), 0) << second->Errors();
}

TEST_P(TrackerServiceProcessTest, AbGroupsFollowTheWeightsStayPutAndCarryTheirSettings) {
    auto tracker = Start();
    Client client(tracker->port);
    constexpr int Devices = 400;
    std::map<int, int> counts;
    std::map<std::string, int> groupOf;
    for (int i = 0; i < Devices; ++i) {
        const std::string device = "ab-device-" + std::to_string(i);
        const Json answer =
            client.Post("/tracker/initialize", Form(Secret, {{"deviceId", device}})).json();
        ASSERT_EQ(answer.at("abTestId"), 4);
        const int group = answer.at("abTestGroup").get<int>();
        ++counts[group];
        groupOf[device] = group;
        // Group 1 has its own value, 9; group 0 has no settings and gets the 1 from
        // remoteSettings.
        EXPECT_EQ(answer.at("settings"), group == 1 ? R"({"idfaAuthorizationInterval":9})"
                                                    : R"({"idfaAuthorizationInterval":1})");
    }
    // One in four, three in four: 100 and 300 give or take four standard deviations.
    EXPECT_NEAR(counts[0], 100, 35);
    EXPECT_NEAR(counts[1], 300, 35);
    EXPECT_EQ(tracker->Stop(), 0);

    // A new process on the same database must give the devices the groups they had before.
    auto again = Start();
    Client later(again->port);
    // Steps of 37 pick eleven devices, 0 to 370, spread over the whole range.
    for (int i = 0; i < Devices; i += 37) {
        const std::string device = "ab-device-" + std::to_string(i);
        EXPECT_EQ(later.Post("/tracker/initialize", Form(Secret, {{"deviceId", device}}))
                      .json()
                      .at("abTestGroup"),
                  groupOf[device]);
    }
    EXPECT_EQ(again->Stop(), 0);
}

TEST_P(TrackerServiceProcessTest, NothingAnswered200IsLostWhenTheTrackerIsKilled) {
    auto tracker = Start({"--threads", "4"});
    std::int64_t player = 0;
    {
        // The player is created before the senders start, so their queues all belong to a player
        // the tracker knows.
        Client client(tracker->port);
        player = PlayerOf(client, "killed-device");
    }
    constexpr int Senders = 6;
    std::mutex mutex;
    std::set<std::string> answered;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int s = 0; s < Senders; ++s) {
        threads.emplace_back([&, s] {
            Client client(tracker->port);
            for (int n = 0; !stop; ++n) {
                // Gives each sender its own range of a million keys: the fifth request of sender 2
                // uses 2000004. Keys therefore do not collide between senders.
                const int key = s * 1'000'000 + n;
                // A killed tracker gives status 0, which ends the sender. A key is noted only
                // after its 200 has arrived, so the set holds nothing but confirmed entries.
                if (client.Post("/tracker/updateSessionData", Queue(player, key, 1)).status != 200)
                    break;
                std::lock_guard lock(mutex);
                answered.insert(std::to_string(player) + "_" + std::to_string(key));
            }
        });
    }
    // Let it serve a while, then kill it in the middle of the traffic.
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard lock(mutex);
            if (answered.size() > 300)
                break;
        }
        // At most 200 rounds of 10 ms, so about 2 s, and less once more than 300 entries are
        // confirmed.
        std::this_thread::sleep_for(10ms);
    }
    // SIGKILL cannot be caught, so the tracker has no chance to write anything it still holds in
    // memory.
    tracker->Signal(SIGKILL);
    stop = true;
    for (auto& thread : threads)
        thread.join();
    // Used here to collect the exit status, 128 + 9 = 137, which shows that the signal ended the
    // process.
    EXPECT_EQ(tracker->Stop(SIGKILL), 128 + SIGKILL);

    std::string error;
    const auto entries = Store()->ReadSessionEntries(&error);
    ASSERT_TRUE(entries) << error;
    std::set<std::string> stored;
    for (const auto& entry : *entries)
        stored.insert(entry.entry.key);
    // Without a confirmed entry the loop below would check nothing and pass.
    EXPECT_GT(answered.size(), 0u);
    // The check goes one way. The database may hold more than was confirmed, since the kill can
    // fall between storing an entry and answering it.
    for (const auto& key : answered)
        EXPECT_TRUE(stored.contains(key)) << key << " was answered 200 but is not stored";
}

TEST_P(TrackerServiceProcessTest, SigtermAnswersWhatIsInFlightBeforeTheTrackerExits) {
    auto tracker = Start({"--delay-ms", "1500"});
    std::int64_t player = 0;
    {
        Client client(tracker->port);
        player = PlayerOf(client, "stopping-device");
    }
    constexpr int Requests = 8;
    std::vector<long> statuses(Requests, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < Requests; ++i) {
        threads.emplace_back([&, i] {
            Client client(tracker->port);
            statuses[i] = client.Post("/tracker/updateSessionData", Queue(player, i, 1)).status;
        });
    }
    // The requests wait 1500 ms, so the signal comes about one second before their answers are
    // due.
    std::this_thread::sleep_for(500ms);
    // Status 0 must not be bought by dropping requests: the statuses and the row count below show
    // that the eight were both answered and stored.
    EXPECT_EQ(tracker->Stop(SIGTERM), 0) << tracker->Errors();
    for (auto& thread : threads)
        thread.join();
    for (const long status : statuses)
        EXPECT_EQ(status, 200);
    std::string error;
    EXPECT_EQ(Store()->CountRows("session_entries", &error), Requests);
}

TEST_P(TrackerServiceProcessTest, SighupReadsTheConfigurationAgain) {
    // Replaces the file from SetUp before the start, so the secret now comes from the
    // configuration and not from the environment.
    WriteConfig(R"("secretKey": "first-secret")");
    auto tracker = Start();
    Client client(tracker->port);
    const auto status = [&](const char* secret) {
        return client.Post("/tracker/initialize", Form(secret, {{"deviceId", "d"}})).status;
    };
    EXPECT_EQ(status("first-secret"), 200);
    EXPECT_EQ(status("second-secret"), 403);

    WriteConfig(R"("secretKey": "second-secret")");
    tracker->Signal(SIGHUP);
    // A signal is handled at some later moment, so the new secret is tried again every 50 ms, with
    // up to 5 s of sleep in total. The check after the loop decides.
    for (int i = 0; i < 100 && status("second-secret") != 200; ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(status("second-secret"), 200);
    // The new file replaces the old secret instead of adding to it.
    EXPECT_EQ(status("first-secret"), 403);

    // A broken file keeps the configuration in use.
    std::ofstream(_dir.File("config.json")) << "{not json";
    tracker->Signal(SIGHUP);
    // Nothing visible changes when a reload is refused, so there is nothing to poll for and a
    // fixed wait has to do.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(status("second-secret"), 200);
    EXPECT_EQ(tracker->Stop(), 0);
    // Read after the stop, when the tracker can write no more messages.
    EXPECT_NE(tracker->Errors().find("configuration not reloaded"), std::string::npos)
        << tracker->Errors();
}

// A report is taken entry by entry: what the tracker can store is stored, the rest is left
// out with a note in the raw log, and the answer is 200, so the client may drop all it sent
// instead of resending an entry that can never be taken. A confirmation's empty keys are
// skipped likewise.
TEST_P(TrackerServiceProcessTest, InvalidEntriesOfAReportAreSkippedAndNotedAndTheRestIsStored) {
    auto tracker = Start();
    Client client(tracker->port);
    const std::int64_t player = PlayerOf(client, "mixed");
    const std::string p = std::to_string(player);
    const Json entries = Json::array({
        {{"k", p + "_1"}, {"d", 30}, {"i", "{}"}},
        {{"k", p + "_2"}, {"d", -5}, {"i", "{}"}},
        {{"k", ""}, {"d", 3}, {"i", "{}"}},
        {{"k", p + "_4"}, {"d", 4}},
        {{"k", p + "_5"}, {"d", 4}, {"i", "{}"}},
    });
    const Json queue = {{"impressionDataList", entries}};
    EXPECT_EQ(client
                  .Post("/tracker/updateSessionData",
                        Form(Secret, {{"playerId", p}, {"sessionData", queue.dump()}}))
                  .status,
              200);
    EXPECT_EQ(client.Post("/tracker/updateSessionDataSuccess", Form(Secret, {{"keys", p + "_1,,"}}))
                  .status,
              200);
    EXPECT_EQ(tracker->Stop(), 0);

    std::string error;
    const auto stored = Store()->ReadSessionEntries(&error);
    ASSERT_TRUE(stored) << error;
    std::set<std::string> keys;
    for (const auto& stored : *stored)
        keys.insert(stored.entry.key);
    EXPECT_EQ(keys, (std::set<std::string>{p + "_1", p + "_5"}));
    EXPECT_EQ(Store()->CountRows("confirmations", &error), 1);

    std::vector<std::string> notes;
    for (const Json& request : Dump(_db, _dir.File("dump.err"))) {
        for (const Json& field : request.value("fields", Json::array())) {
            if (field.at(0) == "(skipped)")
                notes.push_back(request.value("endpoint", "") + ": " +
                                field.at(1).get<std::string>());
        }
    }
    EXPECT_EQ(notes,
              (std::vector<std::string>{
                  "updateSessionData: sessionData entry 1 needs a key k, a duration d from 0 and "
                  "a text i",
                  "updateSessionData: sessionData entry 2 needs a key k, a duration d from 0 and "
                  "a text i",
                  "updateSessionData: sessionData entry 3 needs a key k, a duration d from 0 and "
                  "a text i",
                  "updateSessionDataSuccess: keys item 1 is empty",
                  "updateSessionDataSuccess: keys item 2 is empty"}));
}

// What the answers file puts in place of the configured answer is what the device got, so
// its row records that: the group, the quality setting and the version of the settings.
TEST_P(TrackerServiceProcessTest, TheDeviceRowRecordsWhatTheAnswersFileAnswered) {
    const auto deviceRow = [this](std::int64_t player) {
        std::string error;
        const auto rows = Store()->Query(
            "SELECT ab_test_id, ab_test_group, quality_setting, settings_version FROM devices "
            "WHERE player_id = $1",
            {player}, &error);
        EXPECT_TRUE(rows && rows->size() == 1) << error;
        return rows && rows->size() == 1 ? rows->front() : SqlRow{};
    };
    std::string configuredVersion;
    {
        auto tracker = Start();
        Client client(tracker->port);
        const SqlRow row = deviceRow(PlayerOf(client, "configured"));
        ASSERT_EQ(row.size(), 4u);
        EXPECT_EQ(row[0], "4");
        configuredVersion = row[3].value_or("");
        EXPECT_FALSE(configuredVersion.empty());
        EXPECT_EQ(tracker->Stop(), 0);
    }

    std::ofstream(_dir.File("answers.json"))
        << R"({"abTestId": 9, "abTestGroup": 2, "qualitySetting": 4, "settings": {"speed": 2}})";
    auto tracker = Start({"--answers", _dir.File("answers.json")});
    Client client(tracker->port);
    const Json answer =
        client.Post("/tracker/initialize", Form(Secret, {{"deviceId", "answered"}})).json();
    ASSERT_TRUE(answer.contains("playerId")) << answer.dump();
    EXPECT_EQ(answer.at("abTestId"), 9);
    EXPECT_EQ(answer.at("abTestGroup"), 2);
    EXPECT_EQ(answer.at("qualitySetting"), 4);
    const SqlRow row = deviceRow(answer.at("playerId").get<std::int64_t>());
    ASSERT_EQ(row.size(), 4u);
    EXPECT_EQ(row[0], "9");
    EXPECT_EQ(row[1], "2");
    EXPECT_EQ(row[2], "4");
    EXPECT_TRUE(row[3] && !row[3]->empty() && *row[3] != configuredVersion);
    EXPECT_EQ(tracker->Stop(), 0);
}

// An answer naming a test without its group would break the client's handshake, so such an
// answers file is refused at start.
TEST_P(TrackerServiceProcessTest, AnAnswersFileWithATestButNoGroupIsRefused) {
    std::ofstream(_dir.File("answers.json")) << R"({"abTestId": 9})";
    auto args = TlsArgs();
    args.insert(args.begin(), SLIMEFARM_TRACKER_BINARY);
    args.insert(args.end(), {"--db", _db, "--answers", _dir.File("answers.json")});
    EXPECT_EQ(tests::ChildProcess::Run(args, _dir.File("refused.err")), 2);
    EXPECT_NE(ReadFile(_dir.File("refused.err")).find("abTestId: needs abTestGroup beside it"),
              std::string::npos)
        << ReadFile(_dir.File("refused.err"));
}

// Repeats the tests for each backend in the list and puts the backend's name into the test names.
INSTANTIATE_TEST_SUITE_P(Backends, TrackerServiceProcessTest,
                         ::testing::ValuesIn(tests::StoreBackends()),
                         [](const auto& info) { return tests::BackendName(info.param); });

}  // namespace
}  // namespace tracker::process
