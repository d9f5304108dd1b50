#include "tracker/server/TrackerOptions.h"

#include <gtest/gtest.h>

namespace tracker {
namespace {

// Serving is refused without either file, so this pair is the smallest list that parses for the
// Serve command.
const std::vector<std::string> CertArgs = {"--cert", "s.pem", "--key", "s.key"};

// Puts the pair behind the arguments under test, so that a refusal is due to those arguments and
// not to a missing certificate. For example, --port -1 becomes --port -1 --cert s.pem --key s.key.
std::vector<std::string> WithCert(std::vector<std::string> args) {
    args.insert(args.end(), CertArgs.begin(), CertArgs.end());
    return args;
}

TEST(TrackerOptions, DefaultsToLoopbackPort8443AndMemoryDb) {
    std::string error;
    const auto options = TrackerOptions::Parse(CertArgs, &error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->command, TrackerOptions::Command::Serve);
    EXPECT_EQ(options->host, "127.0.0.1");
    EXPECT_EQ(options->port, 8443);
    EXPECT_EQ(options->dbPath, ":memory:");
    EXPECT_EQ(options->answersPath, "");
    EXPECT_EQ(options->failFirst, 0);
    EXPECT_EQ(options->delayMs, 0);
    EXPECT_EQ(options->threads, TrackerOptions::DefaultThreads);
    EXPECT_EQ(options->dbWait, 30);
    EXPECT_EQ(options->dbConnectTimeout, 3);
    EXPECT_EQ(options->dbStatementTimeout, 5);
}

TEST(TrackerOptions, ReadsEveryOption) {
    std::string error;
    const auto options = TrackerOptions::Parse(WithCert({"--host",
                                                         "::1",
                                                         "--port",
                                                         "0",
                                                         "--db",
                                                         "t.db",
                                                         "--answers",
                                                         "a.json",
                                                         "--fail-first",
                                                         "3",
                                                         "--delay-ms",
                                                         "250",
                                                         "--config",
                                                         "c.json",
                                                         "--threads",
                                                         "8",
                                                         "--peer-connections",
                                                         "600",
                                                         "--request-timeout",
                                                         "5",
                                                         "--db-wait",
                                                         "0",
                                                         "--db-connect-timeout",
                                                         "7",
                                                         "--db-statement-timeout",
                                                         "0",
                                                         "--raw-log-days",
                                                         "0"}),
                                               &error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->host, "::1");
    EXPECT_EQ(options->port, 0);
    EXPECT_EQ(options->certPath, "s.pem");
    EXPECT_EQ(options->keyPath, "s.key");
    EXPECT_EQ(options->dbPath, "t.db");
    EXPECT_EQ(options->answersPath, "a.json");
    EXPECT_EQ(options->failFirst, 3);
    EXPECT_EQ(options->delayMs, 250);
    EXPECT_EQ(options->configPath, "c.json");
    EXPECT_EQ(options->threads, 8);
    EXPECT_EQ(options->peerConnections, 600);
    EXPECT_EQ(options->requestTimeout, 5);
    EXPECT_EQ(options->dbWait, 0);
    EXPECT_EQ(options->dbConnectTimeout, 7);
    EXPECT_EQ(options->dbStatementTimeout, 0);
    EXPECT_EQ(options->rawLogDays, 0);

    const auto dump = TrackerOptions::Parse({"dump", "--db", "t.db"}, &error);
    ASSERT_TRUE(dump) << error;
    EXPECT_EQ(dump->command, TrackerOptions::Command::Dump);
    EXPECT_EQ(dump->dbPath, "t.db");

    const auto fromFile = TrackerOptions::Parse({"dump", "--db-uri-file", "uri"}, &error);
    ASSERT_TRUE(fromFile) << error;
    EXPECT_EQ(fromFile->dbUriFile, "uri");
    const auto fromEnv = TrackerOptions::Parse(WithCert({"--db-uri-env", "DB"}), &error);
    ASSERT_TRUE(fromEnv) << error;
    EXPECT_EQ(fromEnv->dbUriEnv, "DB");
    EXPECT_EQ(fromEnv->rawLogDays, TrackerOptions::DefaultRawLogDays);
}

TEST(TrackerOptions, RejectsBadArgumentsWithAReason) {
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {WithCert({"--port", "65536"}), "--port"},
        {WithCert({"--port", "-1"}), "--port"},
        {WithCert({"--port", "84x"}), "--port"},
        {WithCert({"--port", ""}), "--port"},
        {WithCert({"--fail-first", "-2"}), "--fail-first"},
        {WithCert({"--delay-ms", "1.5"}), "--delay-ms"},
        {WithCert({"--delay-ms", "99999999999"}), "--delay-ms"},
        {WithCert({"--host", ""}), "--host"},
        {WithCert({"--threads", "0"}), "--threads"},
        {WithCert({"--threads", "257"}), "--threads"},
        {WithCert({"--peer-connections", "0"}), "--peer-connections"},
        {WithCert({"--request-timeout", "x"}), "--request-timeout"},
        {WithCert({"--config", ""}), "--config"},
        {WithCert({"--db-wait", "-1"}), "--db-wait"},
        {WithCert({"--db-connect-timeout", "0"}), "--db-connect-timeout"},
        {WithCert({"--db-statement-timeout", "5s"}), "--db-statement-timeout"},
        {WithCert({"--raw-log-days", "-1"}), "--raw-log-days"},
        {WithCert({"--db-uri-env", ""}), "--db-uri-env"},
        {WithCert({"--db", "t.db", "--db-uri-file", "f"}), "give the database once"},
        {WithCert({"--verbose"}), "unknown argument '--verbose'"},
        {{"--cert", "s.pem", "--key", "s.key", "--db"}, "--db needs a value"},
        {{"--cert", "s.pem"}, "--key"},
        {{}, "--cert"},
        {{"dump"}, "dump needs --db"},
        {{"dump", "--db", ":memory:"}, "dump needs --db"},
        {{"dump", "--db", "t.db", "--port", "1"}, "dump takes only --db"},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& arg : c.args)
            joined += "[" + arg + "]";
        SCOPED_TRACE(joined);
        std::string error;
        EXPECT_FALSE(TrackerOptions::Parse(c.args, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// The operator's listener: a port alone stays on the loopback address.
TEST(TrackerOptions, ReadsTheMetricsAddress) {
    std::string error;
    const auto off = TrackerOptions::Parse(CertArgs, &error);
    ASSERT_TRUE(off) << error;
    EXPECT_EQ(off->metricsPort, -1);
    const struct {
        std::string value;
        std::string host;
        int port;
    } good[] = {
        {"9100", "127.0.0.1", 9100},       {"0", "127.0.0.1", 0},
        {"0.0.0.0:9100", "0.0.0.0", 9100}, {"[::1]:9101", "::1", 9101},
        {"localhost:0", "localhost", 0},
    };
    for (const auto& c : good) {
        const auto options = TrackerOptions::Parse(WithCert({"--metrics-listen", c.value}), &error);
        ASSERT_TRUE(options) << c.value << ": " << error;
        EXPECT_EQ(options->metricsHost, c.host) << c.value;
        EXPECT_EQ(options->metricsPort, c.port) << c.value;
    }
    for (const std::string bad :
         {"", "x", "70000", ":9100", "host:", "::1:9100", "[::1]", "9100 "}) {
        EXPECT_FALSE(TrackerOptions::Parse(WithCert({"--metrics-listen", bad}), &error)) << bad;
        EXPECT_NE(error.find("--metrics-listen"), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace tracker
