#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/linux/LinuxUrlOpener.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using engine::LinuxUrlOpener;

// Waits for a condition the child process brings about; the bound only keeps a broken
// build from hanging the suite.
template <typename Condition>
bool Eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Children of this process that have ended and not been collected.
int ZombieChildren() {
    int zombies = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string stat = ReadAll(entry.path() / "stat");
        // "pid (name) state ppid ...": the name may hold anything, so parse after its end.
        const auto nameEnd = stat.rfind(')');
        if (nameEnd == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(nameEnd + 1));
        char state = 0;
        long parent = 0;
        if (rest >> state >> parent && parent == getpid() && state == 'Z')
            ++zombies;
    }
    return zombies;
}

// Puts a stand-in for the desktop's opener first on PATH. It records its arguments, each
// ended by a zero byte, and appends one line per run to a call log.
class UrlOpenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The arguments file appears last and whole, so once it exists the run is recorded.
        const std::string temporary = Quoted(_dir.Path() / "args.tmp");
        const fs::path script =
            _dir.Write("bin/xdg-open",
                       "#!/bin/sh\n"
                       "echo run >> " +
                           Quoted(Calls()) + "\n" + "grep '^Sig' /proc/$$/status > " +
                           Quoted(Signals()) + "\n" + "printf '%s\\0' \"$@\" > " + temporary +
                           "\n" + "mv " + temporary + " " + Quoted(Args()) + "\n");
        fs::permissions(script, fs::perms::owner_all);
        const char* path = getenv("PATH");
        _oldPath = path ? path : "";
        setenv("PATH", ((_dir.Path() / "bin").string() + ":" + _oldPath).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", _oldPath.c_str(), 1); }

    static std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }
    fs::path Args() const { return _dir.Path() / "args"; }
    fs::path Calls() const { return _dir.Path() / "calls"; }
    fs::path Signals() const { return _dir.Path() / "signals"; }

    // The argument list the stand-in received, after it has run.
    std::vector<std::string> ReceivedArguments() {
        EXPECT_TRUE(Eventually([&] { return fs::exists(Args()); }));
        std::vector<std::string> arguments;
        std::istringstream in(ReadAll(Args()));
        std::string argument;
        while (std::getline(in, argument, '\0'))
            arguments.push_back(argument);
        fs::remove(Args());
        return arguments;
    }

    tests::TempDir _dir;
    std::string _oldPath;
};

TEST_F(UrlOpenerTest, PassesTheAddressAsOneUntouchedArgument) {
    const std::string marker = (_dir.Path() / "injected").string();
    const std::vector<std::string> urls = {
        "https://store.example/app?id=42&ref=game",
        "https://store.example/a page with spaces",
        "https://store.example/\"double\"'single'",
        "http://store.example/;touch " + marker + ";$(touch " + marker + ")`touch " + marker +
            "`|touch " + marker,
        "HTTPS://STORE.EXAMPLE/",
    };
    LinuxUrlOpener opener;
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        EXPECT_TRUE(opener.OpenUrl(url));
        EXPECT_EQ(ReceivedArguments(), std::vector<std::string>{url});
    }
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(UrlOpenerTest, RefusesEverythingButWebAddresses) {
    tests::LogCapture log;
    LinuxUrlOpener opener;
    for (const std::string url :
         {"", "file:///etc/passwd", "javascript:alert(1)", "ftp://files.example/x",
          "market://details?id=42", "https://", "http:/store.example", " https://store.example",
          "httpsx://store.example", "/usr/bin/xterm", "-e https://store.example"}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(opener.OpenUrl(url));
    }
    EXPECT_TRUE(log.Contains(platform::LogChannel::Warning, "not http or https"));

    // A later address that is opened proves the refused ones never reached the program.
    EXPECT_TRUE(opener.OpenUrl("https://store.example/"));
    ReceivedArguments();
    EXPECT_EQ(ReadAll(Calls()), "run\n");
}

TEST_F(UrlOpenerTest, LeavesNoZombieBehind) {
    LinuxUrlOpener opener;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(opener.OpenUrl("https://store.example/" + std::to_string(i)));
        ReceivedArguments();
    }
    EXPECT_TRUE(Eventually([] { return ZombieChildren() == 0; }));
}

// The mask of one signal-set line of /proc/<pid>/status ("SigBlk:\t0000000000004000").
unsigned long long SignalSet(const std::string& status, const std::string& name) {
    const auto at = status.find(name + ":");
    return at == std::string::npos ? ~0ull
                                   : std::stoull(status.substr(at + name.size() + 1), nullptr, 16);
}

TEST_F(UrlOpenerTest, ProgramStartsWithDefaultSignalHandling) {
    // A game that writes to sockets ignores SIGPIPE; a browser started with it ignored would
    // keep that. (The shell of the stand-in clears its blocked set itself, so only the
    // ignored set can be observed here.)
    const auto previousPipe = signal(SIGPIPE, SIG_IGN);
    LinuxUrlOpener opener;
    const bool opened = opener.OpenUrl("https://store.example/");
    signal(SIGPIPE, previousPipe);

    ASSERT_TRUE(opened);
    ReceivedArguments();
    const std::string status = ReadAll(Signals());
    EXPECT_EQ(SignalSet(status, "SigIgn") & (1ull << (SIGPIPE - 1)), 0u) << status;
}

TEST_F(UrlOpenerTest, MissingProgramIsAFailureWithAnError) {
    tests::LogCapture log;
    LinuxUrlOpener opener("slimefarm-no-such-opener");
    EXPECT_FALSE(opener.OpenUrl("https://store.example/"));
    EXPECT_TRUE(log.Contains(platform::LogChannel::Error, "slimefarm-no-such-opener"));
}

}  // namespace
