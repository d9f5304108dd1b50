#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/utils/Json.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/tracker/server/HttpGet.h"
#include "tests/tracker/server/TrackerProcess.h"

namespace tracker {
namespace {

using namespace std::chrono_literals;
using process::Fetch;
using process::Fetched;
using process::Json;
using process::ReadFile;
using process::RunningTracker;

// A browser build as the web build lays it out: the page, hashed scripts and data, a folder,
// and links that stay inside or lead out.
class PlayFilesProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(_dir.File("play/assets"));
        Write("play/index.html", "<!doctype html><script src=\"slimefarm.3f2a9c1d.js\"></script>");
        Write("play/slimefarm.3f2a9c1d.js", "console.log('farm')");
        Write("play/slimefarm.3f2a9c1d.wasm", std::string("\0asm\1\0\0\0", 8));
        Write("play/slimefarm.0badc0de77.data", "packed");
        Write("play/assets/style.css", "body{}");
        Write("play/manifest.webmanifest", "{}");
        Write("play/.hidden", "dotfile");
        Write("outside.txt", "a file beside the folder");
        std::filesystem::create_symlink(_dir.File("outside.txt"), _dir.File("play/out.txt"));
        std::filesystem::create_symlink("assets/style.css", _dir.File("play/in.css"));
        std::ofstream(_dir.File("config.json")) << R"({"games": [
            {"gameId": 42, "secretKey": "first-game-secret"},
            {"gameId": 77, "secretKey": "second-game-secret"}]})";
    }

    void Write(const std::string& name, const std::string& content) {
        std::ofstream(_dir.File(name), std::ios::binary) << content;
    }

    std::unique_ptr<RunningTracker> Start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = process::TlsArgs();
        args.insert(args.end(), {"--config", _dir.File("config.json")});
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<RunningTracker>(args, _dir.File("tracker.err"));
    }

    static std::string Url(const RunningTracker& tracker, const std::string& path) {
        return "https://127.0.0.1:" + std::to_string(tracker.port) + path;
    }

    tests::TempDir _dir;
};

TEST_F(PlayFilesProcessTest, FilesHaveTheirTypesCachingAndIsolation) {
    auto tracker = Start({"--play-dir", _dir.File("play")});
    ASSERT_NE(tracker->port, 0);
    const std::string immutable = "public, max-age=31536000, immutable";
    const struct {
        std::string path;
        std::string type;
        std::string cache;
        std::string body;
    } cases[] = {
        {"/play/", "text/html; charset=utf-8", "no-cache",
         "<!doctype html><script src=\"slimefarm.3f2a9c1d.js\"></script>"},
        {"/play/index.html", "text/html; charset=utf-8", "no-cache", ""},
        {"/play/slimefarm.3f2a9c1d.js", "text/javascript; charset=utf-8", immutable,
         "console.log('farm')"},
        {"/play/slimefarm.3f2a9c1d.wasm", "application/wasm", immutable,
         std::string("\0asm\1\0\0\0", 8)},
        {"/play/slimefarm.0badc0de77.data", "application/octet-stream", immutable, "packed"},
        {"/play/assets/style.css", "text/css; charset=utf-8", "no-cache", "body{}"},
        {"/play/manifest.webmanifest", "application/manifest+json", "no-cache", "{}"},
        {"/play/in.css", "text/css; charset=utf-8", "no-cache", "body{}"},
    };
    for (const auto& c : cases) {
        const Fetched got = Fetch(Url(*tracker, c.path));
        EXPECT_EQ(got.status, 200) << c.path;
        EXPECT_EQ(got.Header("content-type"), c.type) << c.path;
        EXPECT_EQ(got.Header("cache-control"), c.cache) << c.path;
        if (!c.body.empty()) {
            EXPECT_EQ(got.body, c.body) << c.path;
        }
        const std::string policy = got.Header("content-security-policy");
        EXPECT_NE(policy.find("script-src 'self' 'wasm-unsafe-eval'"), std::string::npos)
            << c.path << ": " << policy;
        EXPECT_NE(policy.find("default-src 'self'"), std::string::npos) << policy;
        EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos) << policy;
        EXPECT_EQ(policy.find("'unsafe-eval'"), std::string::npos) << policy;
        EXPECT_EQ(got.Header("cross-origin-opener-policy"), "same-origin") << c.path;
        EXPECT_EQ(got.Header("cross-origin-embedder-policy"), "require-corp") << c.path;
        EXPECT_EQ(got.Header("x-content-type-options"), "nosniff") << c.path;
        EXPECT_EQ(got.Header("strict-transport-security"), "max-age=31536000") << c.path;
    }

    // HEAD tells the size without the body; /play leads to the page.
    const Fetched head = Fetch(Url(*tracker, "/play/slimefarm.0badc0de77.data"), "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.Header("content-length"), "6");
    EXPECT_TRUE(head.body.empty());
    const Fetched moved = Fetch(Url(*tracker, "/play"));
    EXPECT_EQ(moved.status, 308);
    EXPECT_EQ(moved.Header("location"), "/play/");
    EXPECT_EQ(tracker->Stop(), 0) << tracker->Errors();
}

TEST_F(PlayFilesProcessTest, NothingOutsideTheFolderIsReachedAndNothingIsListed) {
    auto tracker = Start({"--play-dir", _dir.File("play")});
    ASSERT_NE(tracker->port, 0);
    for (const std::string path :
         {"/play/../outside.txt", "/play/%2e%2e/outside.txt", "/play/..%2foutside.txt",
          "/play/assets/../../outside.txt", "/play/out.txt", "/play/.hidden", "/play/assets",
          "/play/assets/", "/play//etc/passwd", "/play/%2fetc%2fpasswd", "/play/assets%00.css",
          "/play/missing.wasm", "/play/assets\\..\\..\\outside.txt"}) {
        const Fetched got = Fetch(Url(*tracker, path));
        EXPECT_EQ(got.status, 404) << path;
        EXPECT_EQ(got.body.find("a file beside"), std::string::npos) << path;
        EXPECT_EQ(got.body.find("style.css"), std::string::npos) << path;
        EXPECT_EQ(got.Header("cross-origin-opener-policy"), "same-origin") << path;
    }
    for (const std::string method : {"PUT", "DELETE", "OPTIONS"}) {
        const Fetched got = Fetch(Url(*tracker, "/play/index.html"), method);
        EXPECT_EQ(got.status, 405) << method;
        EXPECT_EQ(got.Header("allow"), "GET, HEAD") << method;
    }
    const Fetched posted = Fetch(Url(*tracker, "/play/index.html"), "POST",
                                 {"Content-Type: application/x-www-form-urlencoded"});
    EXPECT_EQ(posted.status, 405);
    EXPECT_EQ(tracker->Stop(), 0) << tracker->Errors();
}

TEST_F(PlayFilesProcessTest, ConfigNamesTheGameItsSecretAndThisOrigin) {
    auto tracker = Start({"--play-dir", _dir.File("play")});
    ASSERT_NE(tracker->port, 0);
    const std::string origin = "https://127.0.0.1:" + std::to_string(tracker->port);
    const Fetched config = Fetch(Url(*tracker, "/play/config.json"));
    EXPECT_EQ(config.status, 200);
    EXPECT_EQ(config.Header("content-type"), "application/json");
    EXPECT_NE(config.Header("cache-control").find("no-store"), std::string::npos);
    EXPECT_EQ(config.body, Json({{"gameId", 42},
                                 {"secretKey", "first-game-secret"},
                                 {"trackerUrl", origin + "/tracker"}})
                               .dump());

    // The origin the phone used (its Host) is the page's tracker; a Host that is no address
    // is not echoed.
    const Json named = Json::parse(
        Fetch(Url(*tracker, "/play/config.json"), "GET", {"Host: farm.local:8443"}).body, nullptr,
        false);
    EXPECT_EQ(named.value("trackerUrl", ""), "https://farm.local:8443/tracker");
    const Json hostile = Json::parse(
        Fetch(Url(*tracker, "/play/config.json"), "GET", {"Host: x\"/><script>alert(1)</script>"})
            .body,
        nullptr, false);
    EXPECT_EQ(hostile.value("trackerUrl", ""), origin + "/tracker");

    // The page's configuration is a game's that the tracker accepts.
    process::Client client(tracker->port);
    const auto reply =
        client.Post("/tracker/performance", process::Performance("first-game-secret"));
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(tracker->Stop(), 0) << tracker->Errors();
}

TEST_F(PlayFilesProcessTest, TheGameServedIsChosenAndFollowsAReload) {
    auto tracker = Start({"--play-dir", _dir.File("play"), "--play-game", "77"});
    ASSERT_NE(tracker->port, 0);
    EXPECT_EQ(Json::parse(Fetch(Url(*tracker, "/play/config.json")).body, nullptr, false)
                  .value("secretKey", ""),
              "second-game-secret");

    // The game leaves the configuration: the page plays offline, nothing else changes.
    std::ofstream(_dir.File("config.json"))
        << R"({"games": [{"gameId": 42, "secretKey": "first-game-secret"}]})";
    tracker->Signal(SIGHUP);
    Fetched config;
    for (int i = 0; i < 100; ++i) {
        config = Fetch(Url(*tracker, "/play/config.json"));
        if (config.status == 404)
            break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(config.status, 404);
    EXPECT_EQ(config.body.find("secret"), std::string::npos);
    EXPECT_EQ(Fetch(Url(*tracker, "/play/")).status, 200);
    EXPECT_EQ(tracker->Stop(), 0) << tracker->Errors();
}

TEST_F(PlayFilesProcessTest, BadPlayOptionsStopTheStart) {
    const struct {
        std::vector<std::string> extra;
        std::string message;
    } cases[] = {
        {{"--play-dir", _dir.File("no-such-folder")}, "no-such-folder"},
        {{"--play-dir", _dir.File("outside.txt")}, "not a readable folder"},
        {{"--play-dir", _dir.File("play"), "--play-game", "5"}, "--play-game 5"},
        {{"--play-game", "x"}, "--play-game"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {SLIMEFARM_TRACKER_BINARY};
        const auto tls = process::TlsArgs();
        argv.insert(argv.end(), tls.begin(), tls.end());
        argv.insert(argv.end(), {"--config", _dir.File("config.json")});
        argv.insert(argv.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(tests::ChildProcess::Run(argv, _dir.File("bad.err")), 2) << c.message;
        EXPECT_NE(ReadFile(_dir.File("bad.err")).find(c.message), std::string::npos)
            << ReadFile(_dir.File("bad.err"));
    }
}

TEST_F(PlayFilesProcessTest, WithoutAFolderThePageIsNotServed) {
    auto tracker = Start();
    ASSERT_NE(tracker->port, 0);
    EXPECT_EQ(Fetch(Url(*tracker, "/play/")).status, 404);
    EXPECT_EQ(Fetch(Url(*tracker, "/play/config.json")).status, 404);
    EXPECT_EQ(tracker->Stop(), 0) << tracker->Errors();
}

// A phone reaches the development tracker by the machine's network address: the
// certificate covers that one address beside the loopback ones, and nothing else.
TEST(PlayCertificateTest, TheDevelopmentCertificateCoversTheNetworkAddressItNames) {
    tests::TempDir dir;
    const auto make = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv = {SLIMEFARM_MAKE_TRACKER_CERT};
        argv.insert(argv.end(), args.begin(), args.end());
        return tests::ChildProcess::Run(argv, dir.File("make.err"));
    };
    const std::string pki = dir.File("pki-lan");
    ASSERT_EQ(make({pki, "192.0.2.10"}), 0) << ReadFile(dir.File("make.err"));
    const auto covers = [&](const std::string& address) {
        return tests::ChildProcess::Run({"/usr/bin/openssl", "verify", "-CAfile", pki + "/ca.pem",
                                         "-verify_ip", address, pki + "/server.pem"},
                                        dir.File("verify.err")) == 0;
    };
    EXPECT_TRUE(covers("192.0.2.10"));
    EXPECT_TRUE(covers("127.0.0.1"));
    EXPECT_FALSE(covers("192.0.2.11"));
    // Kept files for another address are not passed off as covering this one.
    EXPECT_EQ(make({pki, "192.0.2.11"}), 1);
    EXPECT_NE(ReadFile(dir.File("make.err")).find("do not cover 192.0.2.11"), std::string::npos);
    for (const std::string bad : {"300.1.1.1", "192.0.2", "host.local", "::1"}) {
        EXPECT_EQ(make({dir.File("bad"), bad}), 2) << bad;
        EXPECT_NE(ReadFile(dir.File("make.err")).find("not an IPv4 address"), std::string::npos);
    }
}

}  // namespace
}  // namespace tracker
