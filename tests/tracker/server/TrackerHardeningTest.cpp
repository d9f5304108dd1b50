#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "tests/tracker/server/TlsSocket.h"
#include "tests/tracker/server/TrackerProcess.h"
#include "tracker/storage/TrackerStore.h"

namespace tracker::process {
namespace {

constexpr const char* Secret = "hardening-secret";
constexpr int PeerConnections = 16;
// A second loopback address for the client that behaves, so that the per-peer cap of the
// misbehaving one never touches it.
constexpr const char* Good = "127.0.0.2";
constexpr const char* Bad = "127.0.0.3";

std::string Performance() {
    return process::Performance(Secret);
}

// Peak memory of a process, in KiB.
[[maybe_unused]] long PeakKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:"))
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

class TrackerHardeningTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tracker hangs up on what it refuses; writing on regardless must not end the test.
        signal(SIGPIPE, SIG_IGN);
        _db = _dir.File("tracker.sqlite3");
        std::ofstream(_dir.File("config.json"))
            << R"({"games": [{"gameId": 42, "secretKey": ")" << Secret << R"("}]})";
        auto args = TlsArgs();
        args.insert(args.end(), {"--config", _dir.File("config.json"), "--db", _db, "--threads",
                                 "2", "--peer-connections", std::to_string(PeerConnections),
                                 "--request-timeout", "3"});
        _tracker = std::make_unique<RunningTracker>(args, _dir.File("tracker.err"));
        ASSERT_NE(_tracker->port, 0);
    }
    void TearDown() override {
        if (_tracker) {
            EXPECT_EQ(_tracker->Stop(), 0) << _tracker->Errors();
        }
    }

    // A valid request from the well-behaved peer, answered at once whatever the others do.
    void ExpectServed() {
        Client client(_tracker->port, Good);
        const auto start = std::chrono::steady_clock::now();
        const Reply reply = client.Post("/tracker/performance", Performance());
        EXPECT_EQ(reply.status, 200) << reply.body;
        // Far above the real figure (well under a millisecond); only a held worker or a full
        // queue would take this long.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    }

    std::string Head(const std::string& endpoint, const std::string& extra) {
        return "POST /tracker/" + endpoint + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra;
    }

    tests::TempDir _dir;
    std::string _db;
    std::unique_ptr<RunningTracker> _tracker;
};

TEST_F(TrackerHardeningTest, WhatTheClientNeverSendsIsRefusedAndTheRestIsServed) {
    std::vector<std::string> manyHeaders;
    for (int i = 0; i < 100; ++i)
        manyHeaders.push_back("X-Filler-" + std::to_string(i) + ": x");
    struct Case {
        const char* why;
        std::vector<std::string> headers;
        long status;
    };
    const std::vector<Case> cases = {
        {"compressed", {"Content-Encoding: gzip"}, 415},
        {"compressed, odd case", {"Content-Encoding: GZip"}, 415},
        {"another media type", {"Content-Type: application/json"}, 415},
        {"a look-alike type", {"Content-Type: application/x-www-form-urlencodedX"}, 415},
        {"too many header fields", manyHeaders, 431},
        {"the form with a charset",
         {"Content-Type: application/x-www-form-urlencoded; charset=utf-8"},
         200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Client client(_tracker->port, Bad);
        EXPECT_EQ(client.Post("/tracker/performance", Performance(), c.headers).status, c.status);
        ExpectServed();
    }
}

TEST_F(TrackerHardeningTest, OversizedRequestsAreRefusedRecordedAndMemoryStaysBounded) {
    {
        // A declared size above the limit is refused before a byte of the body is read.
        TlsSocket socket;
        ASSERT_TRUE(socket.Connect(_tracker->port, Bad));
        ASSERT_TRUE(socket.Write(Head("updateSessionData",
                                      "Content-Type: application/x-www-form-urlencoded\r\n"
                                      "Content-Length: 209715200\r\n\r\n")));
        EXPECT_EQ(TlsSocket::StatusOf(socket.Read(10s)), 413);
        EXPECT_FALSE(socket.Write(std::string(8 << 20, 'a')));
    }
    {
        // A body without a declared size is cut off at the limit.
        TlsSocket socket;
        ASSERT_TRUE(socket.Connect(_tracker->port, Bad));
        ASSERT_TRUE(socket.Write(Head("updateSessionData",
                                      "Content-Type: application/x-www-form-urlencoded\r\n"
                                      "Transfer-Encoding: chunked\r\n\r\n")));
        const std::string chunk = "100000\r\n" + std::string(0x100000, 'b') + "\r\n";
        bool writing = true;
        for (int i = 0; i < 64 && writing; ++i)
            writing = socket.Write(chunk);
        bool closed = false;
        socket.Read(10s, &closed);
        EXPECT_TRUE(!writing || closed);
    }
    {
        // A flood of headers fills the connection's small pool and ends it.
        TlsSocket socket;
        ASSERT_TRUE(socket.Connect(_tracker->port, Bad));
        std::string flood = Head("initialize", "");
        for (int i = 0; i < 200000; ++i)
            flood += "a: b\r\n";
        socket.Write(flood + "\r\n");
        bool closed = false;
        const int status = TlsSocket::StatusOf(socket.Read(10s, &closed));
        EXPECT_TRUE(closed || status >= 400) << status;
    }
    ExpectServed();
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Neither the 200 MB nor the endless body was held: the tracker stays small. (The address
    // sanitizer keeps freed memory in quarantine and the thread sanitizer shadows every byte,
    // so their builds cannot show this.)
    EXPECT_LT(PeakKiB(_tracker->Pid()), 150 * 1024);
#endif

    const auto lines = Dump(_db, _dir.File("dump.err"));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].at("endpoint"), "updateSessionData");
    EXPECT_EQ(lines[0].at("status"), 413);
    EXPECT_EQ(lines[1].at("status"), 413);
}

TEST_F(TrackerHardeningTest, SlowClientsHoldNoWorkerAndArePerPeerCapped) {
    constexpr int Slow = 128;
    std::vector<std::unique_ptr<TlsSocket>> slow;
    std::vector<bool> open;
    for (int i = 0; i < Slow; ++i) {
        auto socket = std::make_unique<TlsSocket>();
        // Half a request, and then nothing: a worker that waited for the rest would be lost.
        open.push_back(
            socket->Connect(_tracker->port, Bad) &&
            socket->Write(Head("initialize", "Content-Type: application/x-www-form-urlen")));
        slow.push_back(std::move(socket));
    }
    ExpectServed();
    // Beyond the cap a peer's connections are closed at once.
    int held = 0;
    for (int i = 0; i < Slow; ++i) {
        bool closed = false;
        if (open[i])
            slow[i]->Read(50ms, &closed);
        held += open[i] && !closed ? 1 : 0;
    }
    EXPECT_GT(held, 0);
    EXPECT_LE(held, PeerConnections);
    // Past the time-out the held ones are closed too.
    int closedLater = 0;
    for (int i = 0; i < Slow; ++i) {
        bool closed = true;
        if (open[i])
            slow[i]->Read(20s, &closed);
        closedLater += closed ? 1 : 0;
    }
    EXPECT_EQ(closedLater, Slow);
    ExpectServed();
}

TEST_F(TrackerHardeningTest, ALongOfflineQueueIsTakenWhole) {
    Client client(_tracker->port, Good);
    const Json answer =
        client.Post("/tracker/initialize", Form(Secret, {{"deviceId", "d"}})).json();
    const std::string player = std::to_string(answer.at("playerId").get<std::int64_t>());
    Json queue = {{"impressionDataList", Json::array()}};
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers make every stored row many times slower; a few thousand entries are
    // still hundreds of times the form size that used to be refused.
    constexpr int Entries = 3000;
#else
    constexpr int Entries = 20000;
#endif
    for (int i = 0; i < Entries; ++i) {
        queue["impressionDataList"].push_back(
            {{"k", player + "_" + std::to_string(1'800'000'000 + i * 30)},
             {"d", 30},
             {"i", R"({"impressionDataList":[{"n":"NaN","f":"","c":1,"r":0.0}]})"}});
    }
    const std::string form = Form(Secret, {{"playerId", player}, {"sessionData", queue.dump()}});
    EXPECT_GT(form.size(), static_cast<std::size_t>(Entries) * 150);
    const Reply reply = client.Post("/tracker/updateSessionData", form);
    EXPECT_EQ(reply.status, 200) << reply.body;

    std::string error;
    const auto store = TrackerStore::Open(_db, true, 1, &error);
    ASSERT_TRUE(store) << error;
    EXPECT_EQ(store->CountRows("session_entries", &error), Entries);
}

}  // namespace
}  // namespace tracker::process
