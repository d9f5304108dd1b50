#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/StoreBackends.h"
#include "tests/tracker/server/TlsSocket.h"
#include "tests/tracker/server/TrackerProcess.h"

namespace tracker::process {
namespace {

constexpr const char* Secret = "secrets-test-secret";

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The tracker's own handling of what must stay secret: files open to others, the database
// URI, the dashboard password, and what its answers tell a browser.
class TrackerSecretsTest : public ::testing::Test {
protected:
    void SetUp() override { signal(SIGPIPE, SIG_IGN); }

    std::string WriteConfig(mode_t mode) {
        const std::string path = _dir.File("config.json");
        std::ofstream(path) << R"({"games": [{"gameId": 42, "secretKey": ")" << Secret << R"("}]})";
        chmod(path.c_str(), mode);
        return path;
    }

    tests::TempDir _dir;
};

TEST_F(TrackerSecretsTest, ConfigurationAndKeyOpenToOthersAreNamedOnceAndAnswersCarryHsts) {
    const std::string config = WriteConfig(0644);
    const std::string key = _dir.File("server.key");
    std::filesystem::copy_file(Certificates().File("pki/server.key"), key);
    chmod(key.c_str(), 0640);
    RunningTracker tracker({"--port", "0", "--cert", Certificates().File("pki/server.pem"), "--key",
                            key, "--config", config},
                           _dir.File("tracker.err"));
    ASSERT_NE(tracker.port, 0);
    // A reload reads the configuration again, and does not say it again.
    tracker.Signal(SIGHUP);

    // Every answer tells the browser to keep to HTTPS: a served report, a refusal of the
    // service, one of the transport, a dashboard page.
    const std::vector<std::pair<std::string, std::string>> requests = {
        {"/tracker/performance", Performance(Secret)},
        {"/tracker/performance", Performance("wrong")},
        {"/nowhere", ""},
        {"/dashboard/login", "password=x"},
    };
    for (const auto& [path, body] : requests) {
        SCOPED_TRACE(path);
        TlsSocket socket;
        ASSERT_TRUE(socket.Connect(tracker.port, "127.0.0.1"));
        ASSERT_TRUE(socket.Write("POST " + path +
                                 " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                 "Content-Type: application/x-www-form-urlencoded\r\n"
                                 "Content-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n" + body));
        const std::string answer = socket.Read(20s);
        EXPECT_GT(TlsSocket::StatusOf(answer), 0);
        EXPECT_NE(answer.find("Strict-Transport-Security: max-age=31536000"), std::string::npos)
            << answer;
    }

    // The reload has been taken by now (it is logged); then the warnings are counted.
    for (int i = 0; i < 100 && tracker.Errors().find("reloaded") == std::string::npos; ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_EQ(tracker.Stop(), 0);
    const std::string errors = tracker.Errors();
    EXPECT_EQ(Occurrences(errors, "configuration file '" + config + "' can be read by other"), 1u)
        << errors;
    EXPECT_EQ(Occurrences(errors, "key file '" + key + "' can be read by other"), 1u) << errors;
}

TEST_F(TrackerSecretsTest, PrivateFilesRaiseNoWarning) {
    const std::string config = WriteConfig(0600);
    auto args = TlsArgs();
    args.insert(args.end(), {"--config", config});
    RunningTracker tracker(args, _dir.File("tracker.err"));
    ASSERT_NE(tracker.port, 0);
    EXPECT_EQ(tracker.Stop(), 0);
    EXPECT_EQ(tracker.Errors().find("can be read by other"), std::string::npos) << tracker.Errors();
}

TEST_F(TrackerSecretsTest, ThePostgresUriComesFromTheEnvironmentOrAPrivateFile) {
    const std::string uri = tests::StoreLocation(tests::StoreBackend::Postgres, _dir);
    if (uri.empty())
        GTEST_SKIP() << "no PostgreSQL here";
    const std::string config = WriteConfig(0600);
    {
        auto args = TlsArgs();
        args.insert(args.end(), {"--config", config, "--db-uri-env", "TEST_TRACKER_DB"});
        RunningTracker tracker(args, _dir.File("env.err"), {"TEST_TRACKER_DB=" + uri});
        ASSERT_NE(tracker.port, 0);
        Client client(tracker.port);
        EXPECT_EQ(client.Post("/tracker/performance", Performance(Secret)).status, 200);
        EXPECT_EQ(tracker.Stop(), 0) << tracker.Errors();
    }

    const std::string file = _dir.File("db-uri");
    std::ofstream(file) << uri << "\n";
    chmod(file.c_str(), 0600);
    std::string output;
    EXPECT_EQ(tests::ChildProcess::Run({SLIMEFARM_TRACKER_BINARY, "dump", "--db-uri-file", file},
                                       _dir.File("dump.err"), &output),
              0)
        << ReadFile(_dir.File("dump.err"));
    EXPECT_NE(output.find("\"endpoint\":\"performance\""), std::string::npos) << output;

    // A file others may read, a variable that is not set, or both sources at once are refused
    // before anything starts, and no message shows the URI.
    chmod(file.c_str(), 0644);
    const std::vector<std::vector<std::string>> refused = {
        {"dump", "--db-uri-file", file},
        {"dump", "--db-uri-env", "TEST_TRACKER_DB_UNSET"},
        {"dump", "--db-uri-file", file, "--db", uri},
    };
    for (auto args : refused) {
        args.insert(args.begin(), SLIMEFARM_TRACKER_BINARY);
        SCOPED_TRACE(args.back());
        EXPECT_EQ(tests::ChildProcess::Run(args, _dir.File("refused.err")), 2);
        const std::string errors = ReadFile(_dir.File("refused.err"));
        EXPECT_FALSE(errors.empty());
        EXPECT_EQ(errors.find(uri.substr(0, uri.find('?'))), std::string::npos) << errors;
    }
    EXPECT_NE(ReadFile(_dir.File("refused.err")).find("once"), std::string::npos);
}

TEST_F(TrackerSecretsTest, HashPasswordRefusesAShortPassword) {
    struct Case {
        std::string password;
        int status;
    };
    // Twelve characters, not bytes: "é" is two bytes and one character.
    const std::vector<Case> cases = {{"short", 2},
                                     {"elevenchars", 2},
                                     {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 2},
                                     {"twelve chars", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        const std::string input = _dir.File("password");
        std::ofstream(input) << c.password << "\n";
        std::string output;
        EXPECT_EQ(tests::ChildProcess::Run({"/bin/sh", "-c",
                                            std::string("exec '") + SLIMEFARM_TRACKER_BINARY +
                                                "' hash-password < '" + input + "'"},
                                           _dir.File("hash.err"), &output),
                  c.status)
            << ReadFile(_dir.File("hash.err"));
        EXPECT_EQ(output.starts_with("pbkdf2-sha256$"), c.status == 0) << output;
    }
}

}  // namespace
}  // namespace tracker::process
