#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/linux/CurlHttpClient.h"
#include "foundation/utils/JsonUtility.h"
#include "services/reporting/SentSessionDataContainer.h"
#include "tests/services/reporting/ReportingFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackerDump.h"

namespace tests {
namespace {

using namespace std::chrono_literals;

const std::string TrackerBinary = SLIMEFARM_TRACKER_BINARY;
const std::string MakeCert = SLIMEFARM_MAKE_TRACKER_CERT;

// A local tracker over HTTPS with its own certificate authority. It can be restarted on the
// same port and database with other answers, so a test can make it refuse for a while.
class LocalTracker {
public:
    explicit LocalTracker(const TempDir& dir) : _dir(dir) {
        EXPECT_EQ(ChildProcess::Run({MakeCert, dir.File("pki")}, dir.File("cert.err")), 0);
    }

    // Starts (or restarts) the tracker; `endpoints` is the answers file's "endpoints" member.
    void Start(const std::string& endpoints = "{}") {
        _process.reset();
        _dir.Write("answers.json", std::string(R"({"games": [{"gameId": 42, "secretKey": ")") +
                                       SecretKey +
                                       R"("}], "gameSettings": {"legacyMarketingEnabled": false},
                        "endpoints": )" +
                                       endpoints + "}");
        std::vector<std::string> argv = {TrackerBinary,
                                         "--port",
                                         _port.empty() ? "0" : _port,
                                         "--cert",
                                         _dir.File("pki/server.pem"),
                                         "--key",
                                         _dir.File("pki/server.key"),
                                         "--answers",
                                         _dir.File("answers.json"),
                                         "--db",
                                         _dir.File("tracker.db")};
        _process.emplace(argv, _dir.File("tracker.err"));
        const std::optional<std::string> line = _process->ReadLine(10s);
        const std::string prefix = "listening on ";
        ASSERT_TRUE(line && line->rfind(prefix, 0) == 0) << "the tracker did not start";
        _url = line->substr(prefix.size());
        const std::size_t colon = _url.rfind(':');
        _port = _url.substr(colon + 1, _url.find('/', colon) - colon - 1);
    }
    void Stop() { _process.reset(); }

    const std::string& Url() const { return _url; }
    std::string CaFile() const { return _dir.File("pki/ca.pem"); }

    // The recorded requests to the endpoint, in the order received.
    std::vector<nlohmann::json> Requests(const std::string& endpoint) const {
        return ReadTrackerDump(TrackerBinary, _dir.File("tracker.db"), _dir.File("dump.err"),
                               endpoint);
    }

    // The value of a recorded request's field.
    static std::optional<std::string> Field(const nlohmann::json& request,
                                            const std::string& name) {
        return FormField(request, name);
    }

private:
    const TempDir& _dir;
    std::optional<ChildProcess> _process;
    std::string _url;
    std::string _port;
};

std::vector<std::string> QueueKeys(const std::string& text) {
    KestrelGM::SentSessionDataContainer queue;
    EXPECT_TRUE(KestrelUtils::JsonUtility::FromJsonOverwrite(text, queue)) << text;
    std::vector<std::string> keys;
    for (const auto& entry : queue.SentImpressionDataList())
        keys.push_back(entry.Key());
    return keys;
}

std::string Join(const std::vector<std::string>& keys) {
    std::string joined;
    for (const auto& key : keys)
        joined += (joined.empty() ? "" : ",") + key;
    return joined;
}

// The reporter against the real tracker: curl over TLS with the test's certificate
// authority, a manual engine clock and the in-memory store.
class SessionReportingTrackerTest : public ReportingFixture {
protected:
    SessionReportingTrackerTest() : tracker(dir) {
        platform::Platform::Current().http = &curl;
        engine->AddStageHandler(engine::FrameStage::Network, [this] { curl.Pump(); });
    }
    ~SessionReportingTrackerTest() override {
        // The client goes with the engine while the transfers it may still hold exist.
        engine.reset();
        platform::Platform::Current().http = nullptr;
    }

    void Connect() {
        ASSERT_TRUE(curl.SetCaFile(tracker.CaFile()));
        KesGm::SetKesGmTrackerUrl(tracker.Url());
        BuildFacade();
        advertising.Answer("");
        ASSERT_TRUE(RunUntil([] { return KesGm::IsInitialized(); }));
        Host::SetIsInitialized(true);
    }

    // Frames until the condition holds; false after the wall-clock limit. While a request
    // is on its way the frames take no time: the tracker then answers at once as far as
    // the client's clocks can tell, so the intervals the tests measure do not grow with
    // the machine's load.
    bool RunUntil(const std::function<bool()>& condition, std::chrono::seconds limit = 20s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            if (curl.InFlight() > 0) {
                engine->Frame(0.0f);
                std::this_thread::sleep_for(1ms);
            } else {
                Frames(1);
            }
        }
        return true;
    }

    int Count(const std::string& text) const {
        int count = 0;
        for (const auto& entry : log.entries) {
            if (entry.text.find(text) != std::string::npos)
                ++count;
        }
        return count;
    }
    int Failures() const { return Count("ReportSessionForNewMarketing FAILED!"); }

    bool QueueEmpty() const { return Stored(Session::SentSessionDataKey, "{}") == "{}"; }
    bool KeysConfirmed() const { return Stored(Session::UpdatedSessionDataKeysKey).empty(); }

    TempDir dir;
    LocalTracker tracker;
    engine::CurlHttpClient curl;
};

TEST_F(SessionReportingTrackerTest, FocusLossSendsTheQueueAndTheIntervalKeepsReporting) {
    tracker.Start();
    Connect();
    Seconds(5);
    Host::FocusStateChanged().Raise(false);
    ASSERT_TRUE(RunUntil([this] {
        return QueueEmpty() && KeysConfirmed() &&
               !tracker.Requests("updateSessionDataSuccess").empty();
    }));
    const auto sent = tracker.Requests("updateSessionData");
    ASSERT_EQ(sent.size(), 1u);
    const auto keys = QueueKeys(*LocalTracker::Field(sent[0], "sessionData"));
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(LocalTracker::Field(tracker.Requests("updateSessionDataSuccess")[0], "keys"),
              keys[0]);

    // In the foreground again, the interval sends an entry every 30 s of game time, counted
    // from the last accepted report.
    Host::FocusStateChanged().Raise(true);
    ASSERT_TRUE(RunUntil([this] { return Count("Interval arrived.") == 1; }));
    const double firstInterval = RealTime();
    ASSERT_TRUE(RunUntil([this] { return Count("Interval arrived.") == 2; }, 60s));
    EXPECT_NEAR(RealTime() - firstInterval, 30.0, 1.0);
    ASSERT_TRUE(RunUntil([this] { return QueueEmpty() && KeysConfirmed(); }));
    const auto reports = tracker.Requests("updateSessionData");
    ASSERT_EQ(reports.size(), 3u);
    for (const auto& report : reports)
        EXPECT_EQ(report["status"], 200);
    EXPECT_EQ(tracker.Requests("updateSessionDataSuccess").size(), 3u);
}

TEST_F(SessionReportingTrackerTest, RefusedEntriesStayQueuedAndLeaveTogetherOnceAccepted) {
    tracker.Start(R"({"updateSessionData": {"status": 500}})");
    Connect();
    Seconds(3);
    Host::FocusStateChanged().Raise(false);
    ASSERT_TRUE(RunUntil([this] { return Failures() == 1; }));
    const double firstFailure = RealTime();
    ASSERT_EQ(QueueKeys(Stored(Session::SentSessionDataKey)).size(), 1u);

    // The retry follows real time, not the game's.
    engine->GetTime().SetTimeScale(0.0f);
    ASSERT_TRUE(RunUntil([this] { return Failures() == 2; }));
    EXPECT_NEAR(RealTime() - firstFailure, 10.0, 1.0);

    // Another piece of foreground time joins the queue.
    Host::FocusStateChanged().Raise(true);
    Seconds(2);
    Host::FocusStateChanged().Raise(false);
    ASSERT_TRUE(RunUntil([this] { return Failures() == 3; }));
    const auto keys = QueueKeys(Stored(Session::SentSessionDataKey));
    ASSERT_EQ(keys.size(), 2u);

    // The tracker accepts again: the next retry takes everything.
    tracker.Stop();
    tracker.Start();
    ASSERT_TRUE(RunUntil([this] { return QueueEmpty(); }, 30s));
    const auto accepted = tracker.Requests("updateSessionData").back();
    EXPECT_EQ(accepted["status"], 200);
    EXPECT_EQ(QueueKeys(*LocalTracker::Field(accepted, "sessionData")), keys);
    ASSERT_TRUE(RunUntil([this] { return KeysConfirmed(); }));
    const auto confirmations = tracker.Requests("updateSessionDataSuccess");
    ASSERT_EQ(confirmations.size(), 1u);
    EXPECT_EQ(LocalTracker::Field(confirmations[0], "keys"), Join(keys));
}

// A stored queue holding entries the tracker can never take (left by damage or an older
// build) is not sent whole again and again: those entries go aside on the device, the rest
// reaches the tracker and is confirmed, and reporting goes on. An empty item among the
// stored keys to confirm does not hold the confirmation back either.
TEST_F(SessionReportingTrackerTest, EntriesThatCanNeverBeAcceptedGoAsideAndTheRestIsSent) {
    tracker.Start();
    const std::string bad = R"({"k":"9001_1","d":-5,"i":"{}"},{"k":"","d":3,"i":"{}"})";
    prefs.SetString(
        Session::SentSessionDataKey,
        std::string(R"({"impressionDataList":[{"k":"9001_2","d":7,"i":"{}"},)") + bad + "]}");
    // Keys an earlier run left unconfirmed, with an empty item among them.
    prefs.SetString(Session::UpdatedSessionDataKeysKey, "9001_0,,9001_9");
    Connect();
    ASSERT_TRUE(RunUntil([this] { return QueueEmpty() && KeysConfirmed(); }));
    EXPECT_EQ(Stored(Session::SentSessionDataBackupKey),
              std::string(R"({"impressionDataList":[)") + bad + "]}");
    EXPECT_EQ(Count("can never accept"), 1);

    const auto sent = tracker.Requests("updateSessionData");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["status"], 200);
    EXPECT_EQ(QueueKeys(*LocalTracker::Field(sent[0], "sessionData")),
              std::vector<std::string>{"9001_2"});
    const auto confirmations = tracker.Requests("updateSessionDataSuccess");
    ASSERT_EQ(confirmations.size(), 1u);
    EXPECT_EQ(confirmations[0]["status"], 200);
    EXPECT_EQ(LocalTracker::Field(confirmations[0], "keys"), "9001_0,,9001_9,9001_2");

    // The next piece of foreground time is reported as ever.
    Seconds(3);
    Host::FocusStateChanged().Raise(false);
    ASSERT_TRUE(RunUntil([this] {
        return tracker.Requests("updateSessionData").size() == 2 && QueueEmpty() && KeysConfirmed();
    }));
    EXPECT_EQ(tracker.Requests("updateSessionData")[1]["status"], 200);
}

}  // namespace
}  // namespace tests
