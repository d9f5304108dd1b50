#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <thread>

#include "tests/support/PostgresCluster.h"
#include "tests/tracker/server/TlsSocket.h"
#include "tests/tracker/server/TrackerProcess.h"
#include "tracker/dashboard/PasswordHash.h"
#include "tracker/storage/TrackerStore.h"

namespace tracker::process {
namespace {

constexpr const char* Secret = "attack-test-secret";
constexpr const char* Password = "the dashboard password of the attack test";
// The client that behaves; the attackers come from other loopback addresses, so that the
// per-address limits are what protects the victim, not luck.
constexpr const char* Victim = "127.0.0.2";
constexpr const char* Idler = "127.0.0.3";
constexpr std::size_t DeclaredBytes = 32u << 20;

using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers make the tracker and the flood's clients several times slower.
constexpr double MedianLimitMs = 250.0;
#else
constexpr double MedianLimitMs = 50.0;
#endif

double Ms(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string Head(const std::string& path, std::size_t length) {
    return "POST " + path +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
           "Content-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " +
           std::to_string(length) + "\r\n\r\n";
}

// Eight connections that declare the largest body taken and send none of it.
class IdleUploads {
public:
    IdleUploads(int port, int count = 8) {
        for (int i = 0; i < count; ++i) {
            auto socket = std::make_unique<TlsSocket>();
            if (socket->Connect(port, Idler) &&
                socket->Write(Head("/tracker/updateSessionData", DeclaredBytes))) {
                ++open;
            }
            _sockets.push_back(std::move(socket));
        }
    }
    int open = 0;

private:
    std::vector<std::unique_ptr<TlsSocket>> _sockets;
};

// Connections that post wrong dashboard passwords until the deadline, from a few addresses
// (each address may hold only so many connections). Bounded: each pauses a little between
// attempts and all stop at the deadline.
class LoginFlood {
public:
    LoginFlood(int port, int connections, Clock::duration length) {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        const auto deadline = Clock::now() + length;
        for (int i = 0; i < connections; ++i) {
            const std::string source = "127.0.1." + std::to_string(1 + i % 4);
            _threads.emplace_back([this, port, source, deadline, i] {
                Client client(port, source);
                for (int attempt = 0; Clock::now() < deadline; ++attempt) {
                    const Reply reply =
                        client.Post("/dashboard/login", "password=guess-" + std::to_string(i) +
                                                            "-" + std::to_string(attempt));
                    Count(reply.status);
                    std::this_thread::sleep_for(50ms);
                }
            });
        }
    }
    ~LoginFlood() { Join(); }
    void Join() {
        for (auto& thread : _threads) {
            if (thread.joinable())
                thread.join();
        }
    }
    void Count(long status) {
        if (status == 401)
            ++checked;
        else if (status == 429)
            ++backedOff;
        else if (status == 503)
            ++busy;
        else
            ++other;
    }

    std::atomic<int> checked{0};
    std::atomic<int> backedOff{0};
    std::atomic<int> busy{0};
    std::atomic<int> other{0};

private:
    std::vector<std::thread> _threads;
};

class TrackerAttackTest : public ::testing::Test {
protected:
    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);
        curl_global_init(CURL_GLOBAL_DEFAULT);
        _db = _dir.File("tracker.sqlite3");
        std::ofstream(_dir.File("config.json"))
            << R"({"dashboardPasswordHash": ")" << PasswordHash::Make(Password)
            << R"(", "games": [{"gameId": 42, "secretKey": ")" << Secret << R"("}]})";
        auto args = TlsArgs();
        // One worker: every connection shares it, so a request that held it (a password
        // check) would hold up the victim wherever its connection lands.
        args.insert(args.end(),
                    {"--config", _dir.File("config.json"), "--db", _db, "--threads", "1"});
        _tracker = std::make_unique<RunningTracker>(args, _dir.File("tracker.err"));
        ASSERT_NE(_tracker->port, 0);
    }
    void TearDown() override {
        if (_tracker) {
            EXPECT_EQ(_tracker->Stop(), 0) << _tracker->Errors();
        }
    }

    // The bytes the raw log holds (paths, field names and values): what an attacker would
    // grow. The files' sizes say less, as SQLite reuses the pages of its write-ahead log.
    long DatabaseBytes() const {
        sqlite3* db = nullptr;
        long bytes = -1;
        if (sqlite3_open_v2(_db.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db,
                                   "SELECT (SELECT COALESCE(SUM(LENGTH(CAST(name AS BLOB)) + "
                                   "LENGTH(CAST(value AS BLOB))), 0) FROM request_fields) + "
                                   "(SELECT COALESCE(SUM(LENGTH(CAST(endpoint AS BLOB))), 0) "
                                   "FROM requests)",
                                   -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW) {
                bytes = static_cast<long>(sqlite3_column_int64(statement, 0));
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        EXPECT_GE(bytes, 0) << "cannot read " << _db;
        return bytes;
    }

    // Kept-alive handshakes from the victim's address: their statuses and times.
    struct Served {
        std::vector<long> statuses;
        std::vector<double> ms;
        bool AllOk() const {
            return std::all_of(statuses.begin(), statuses.end(), [](long s) { return s == 200; });
        }
    };
    Served Handshakes(int count, std::chrono::milliseconds pause = 0ms) {
        Served served;
        Client client(_tracker->port, Victim);
        for (int i = 0; i < count; ++i) {
            const auto start = Clock::now();
            const Reply reply =
                client.Post("/tracker/initialize", Form(Secret, {{"deviceId", "victim"}}));
            served.ms.push_back(Ms(Clock::now() - start));
            served.statuses.push_back(reply.status);
            std::this_thread::sleep_for(pause);
        }
        return served;
    }

    tests::TempDir _dir;
    std::string _db;
    std::unique_ptr<RunningTracker> _tracker;
};

TEST_F(TrackerAttackTest, CheapAttacksNeitherRefuseOthersNorFillTheDisk) {
    // The first handshake makes the victim's player; from then on each only reads it.
    ASSERT_EQ(Handshakes(1).statuses.at(0), 200);

    struct Attack {
        const char* name;
        std::function<std::shared_ptr<void>()> run;
        long maxGrowthBytes;
    };
    const int port = _tracker->port;
    const std::string junk(30u << 20, 'j');
    const auto sendJunk = [port, &junk](const std::string& path, const std::string& secret,
                                        long status) {
        Client client(port, Idler);
        EXPECT_EQ(client.Post(path, Form(secret, {{"junk", junk}})).status, status);
        return std::shared_ptr<void>();
    };
    const auto sendFields = [port] {
        Client client(port, Idler);
        std::string body = Form(Secret);
        while (body.size() < (30u << 20))
            body += "&a&a&a&a&a&a&a&a";
        EXPECT_EQ(client.Post("/tracker/initialize", body).status, 400);
        return std::shared_ptr<void>();
    };
    const std::vector<Attack> attacks = {
        {"8 idle connections declaring 32 MiB",
         [port] { return std::make_shared<IdleUploads>(port); }, 64 << 10},
        {"200 connections of wrong passwords",
         [port] { return std::make_shared<LoginFlood>(port, 200, 3s); }, 64 << 10},
        {"30 MiB junk field, unknown path",
         [&] { return sendJunk("/no/such/path/" + std::string(5000, 'p'), Secret, 404); }, 1 << 20},
        {"30 MiB of empty fields", [&] { return sendFields(); }, 1 << 20},
        {"30 MiB junk field, wrong secret",
         [&] { return sendJunk("/tracker/payment", "wrong", 403); }, 1 << 20},
    };

    std::ostringstream table;
    table << std::left << std::setw(40) << "attack" << std::setw(10) << "victim" << std::setw(12)
          << "median ms"
          << "raw log growth\n";
    for (const auto& attack : attacks) {
        SCOPED_TRACE(attack.name);
        // What the attack wrote, apart from the victim's own handshakes.
        const long before = DatabaseBytes();
        const auto running = attack.run();
        const long growth = DatabaseBytes() - before;
        const Served served = Handshakes(10, 20ms);
        table << std::setw(40) << attack.name << std::setw(10)
              << (served.AllOk() ? "200" : "refused") << std::setw(12) << std::fixed
              << std::setprecision(1) << Median(served.ms) << growth << " bytes\n";
        EXPECT_TRUE(served.AllOk());
        // Far above the real figure (about a millisecond); a victim that waits behind the
        // attack takes longer.
        EXPECT_LT(Median(served.ms), MedianLimitMs);
        EXPECT_LT(growth, attack.maxGrowthBytes);
    }
    std::cout << table.str();
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The tracker held the 30 MiB bodies, never tens of bytes for each of their bytes.
    std::ifstream status("/proc/" + std::to_string(_tracker->Pid()) + "/status");
    std::string line;
    long peakKiB = -1;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:"))
            peakKiB = std::atol(line.c_str() + 6);
    }
    EXPECT_GT(peakKiB, 0);
    EXPECT_LT(peakKiB, 400 * 1024);
#endif
}

TEST_F(TrackerAttackTest, AKeptAliveHandshakeStaysFastThroughIdleUploadsAndALoginFlood) {
    ASSERT_EQ(Handshakes(1).statuses.at(0), 200);
    IdleUploads idle(_tracker->port);
    EXPECT_EQ(idle.open, 8);
    LoginFlood flood(_tracker->port, 200, 8s);
    // Let the flood's connections come up before the victim is timed.
    std::this_thread::sleep_for(1s);
    const Served served = Handshakes(60, 50ms);
    flood.Join();

    EXPECT_TRUE(served.AllOk());
    EXPECT_LT(Median(served.ms), MedianLimitMs);
    // The guesses that were checked at all: a few per address before the back-off, then
    // the doubling delays (1, 2, 4 s) let a handful more through in eight seconds.
    EXPECT_LE(flood.checked.load(), 4 * 10);
    EXPECT_GT(flood.backedOff.load(), 0);
    EXPECT_EQ(flood.other.load(), 0);
    std::cout << "victim median " << Median(served.ms) << " ms; flood: " << flood.checked
              << " passwords checked, " << flood.backedOff << " backed off, " << flood.busy
              << " refused busy\n";

    // The right password from another address still signs in.
    Client admin(_tracker->port, "127.0.0.5");
    EXPECT_EQ(admin.Post("/dashboard/login", "password=" + FormBody::Encode(Password)).status, 303);
}

TEST_F(TrackerAttackTest, TheRawLogOfARefusedRequestKeepsNamesAndLengthsOnly) {
    Client client(_tracker->port, Idler);
    const std::string path = "/" + std::string(300, 'p');
    EXPECT_EQ(client.Post(path, Form(Secret, {{std::string(500, 'n'), "value"}})).status, 404);
    const auto lines = Dump(_db, _dir.File("dump.err"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].at("endpoint"), path.substr(0, 200));
    EXPECT_EQ(lines[0].at("status"), 404);
    EXPECT_EQ(lines[0].at("fields")[3], Json::array({std::string(200, 'n'), "", 5}));
}

TEST(RawLogRetention, RequestsOlderThanTheRetentionArePrunedOffTheRequestPath) {
    tests::TempDir dir;
    const std::string db = dir.File("tracker.sqlite3");
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    constexpr std::int64_t Day = 24 * 3600 * 1000;
    constexpr int Old = 12000;
    {
        std::string error;
        ASSERT_TRUE(TrackerStore::Open(db, false, 1, &error)) << error;
    }
    // More than one batch of old requests, and a few within the retention, written in one
    // transaction (a commit each would take long on a database that syncs every commit).
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    const std::string seed =
        "BEGIN;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(Old + 3) +
        ") INSERT INTO requests(id, time_ms, endpoint, status) SELECT i, CASE WHEN i <= " +
        std::to_string(Old) + " THEN " + std::to_string(now - 3 * Day) + " ELSE " +
        std::to_string(now - Day / 2) +
        " END, 'initialize', 200 FROM n;"
        "INSERT INTO request_fields(request_id, position, name, value) "
        "SELECT id, 0, 'deviceId', 'd' || id FROM requests;"
        "COMMIT;";
    ASSERT_EQ(sqlite3_exec(handle, seed.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(handle);
    sqlite3_close(handle);
    auto args = TlsArgs();
    args.insert(args.end(), {"--db", db, "--raw-log-days", "2"});
    RunningTracker tracker(args, dir.File("tracker.err"));
    ASSERT_NE(tracker.port, 0);
    std::int64_t left = -1;
    for (int i = 0; i < 300 && left != 3; ++i) {
        std::this_thread::sleep_for(100ms);
        std::string error;
        const auto store = TrackerStore::Open(db, true, 1, &error);
        left = store ? store->CountRows("requests", &error).value_or(-1) : -1;
    }
    EXPECT_EQ(left, 3);
    std::string error;
    const auto store = TrackerStore::Open(db, true, 1, &error);
    ASSERT_TRUE(store) << error;
    EXPECT_EQ(store->CountRows("request_fields", &error), 3);
    EXPECT_EQ(tracker.Stop(), 0) << tracker.Errors();
}

TEST(RepeatedErrors, AFloodOfBadFormsWritesAFewLinesWithTheirCount) {
    tests::TempDir dir;
    std::ofstream(dir.File("config.json"))
        << R"({"games": [{"gameId": 42, "secretKey": ")" << Secret << R"("}]})";
    auto args = TlsArgs();
    args.insert(args.end(), {"--config", dir.File("config.json")});
    RunningTracker tracker(args, dir.File("tracker.err"));
    ASSERT_NE(tracker.port, 0);
    Client client(tracker.port);
    constexpr int Sent = 500;
    for (int i = 0; i < Sent; ++i) {
        EXPECT_EQ(client.Post("/tracker/updateSession", Form(Secret, {{"playerId", "x"}})).status,
                  400);
    }
    EXPECT_EQ(tracker.Stop(), 0);
    const std::string errors = tracker.Errors();
    const auto lines = std::count(errors.begin(), errors.end(), '\n');
    // The first at once; the rest (sent well within ten seconds) summed up at the end.
    EXPECT_LE(lines, 4) << errors;
    EXPECT_NE(errors.find("updateSession refused"), std::string::npos) << errors;
    EXPECT_NE(errors.find(std::to_string(Sent - 2) + " more like this"), std::string::npos)
        << errors;
}

TEST(RepeatedErrors, ADatabaseOutageWritesAFewLinesAndServiceComesBack) {
    auto& cluster = tests::PostgresCluster::Shared();
    if (!cluster.Ok())
        GTEST_SKIP() << cluster.Error();
    const std::string uri = cluster.NewDatabase();
    ASSERT_FALSE(uri.empty()) << cluster.Error();
    // postgresql://USER@/NAME?host=...
    const std::size_t slash = uri.find("@/") + 2;
    const std::string database = uri.substr(slash, uri.find('?') - slash);

    tests::TempDir dir;
    std::ofstream(dir.File("config.json"))
        << R"({"games": [{"gameId": 42, "secretKey": ")" << Secret << R"("}]})";
    auto args = TlsArgs();
    args.insert(args.end(), {"--config", dir.File("config.json"), "--db", uri, "--threads", "2"});
    RunningTracker tracker(args, dir.File("tracker.err"));
    ASSERT_NE(tracker.port, 0);
    Client client(tracker.port);
    ASSERT_EQ(client.Post("/tracker/performance", Performance(Secret)).status, 200);

    // The database goes away for the tracker: its connections end and no new one is let in.
    std::string error;
    ASSERT_TRUE(cluster.Execute("postgres",
                                "ALTER DATABASE " + database +
                                    " ALLOW_CONNECTIONS false; SELECT pg_terminate_backend(pid) "
                                    "FROM pg_stat_activity WHERE datname = '" +
                                    database + "'",
                                &error))
        << error;
    int failed = 0;
    const auto end = Clock::now() + 3s;
    for (int i = 0; i < 2000 && Clock::now() < end; ++i)
        failed += client.Post("/tracker/performance", Performance(Secret)).status == 500 ? 1 : 0;
    const std::string during = tracker.Errors();
    ASSERT_TRUE(cluster.Execute("postgres",
                                "ALTER DATABASE " + database + " ALLOW_CONNECTIONS true", &error))
        << error;

    long served = 0;
    for (int i = 0; i < 300 && served != 200; ++i) {
        served = client.Post("/tracker/performance", Performance(Secret)).status;
        if (served != 200)
            std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(served, 200);
    EXPECT_EQ(tracker.Stop(), 0);

    EXPECT_GT(failed, 20);
    // A line or two per kind of error, not one per failed request.
    EXPECT_LE(std::count(during.begin(), during.end(), '\n'), 6) << during;
    EXPECT_NE(tracker.Errors().find("more like this not shown"), std::string::npos)
        << tracker.Errors();
}

}  // namespace
}  // namespace tracker::process
