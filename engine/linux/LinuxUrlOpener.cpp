#include "engine/linux/LinuxUrlOpener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/Log.h"

extern char** environ;

namespace engine {
namespace {

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// Waits for one child and nothing else, retrying when a signal interrupts the wait.
void WaitFor(pid_t child) {
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

LinuxUrlOpener::LinuxUrlOpener(std::string program) : _program(std::move(program)) {}

LinuxUrlOpener::~LinuxUrlOpener() {
    ReapFinished();
}

bool LinuxUrlOpener::IsWebAddress(const std::string& url) {
    for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
        if (StartsWithIgnoringCase(url, scheme) && url.size() > scheme.size())
            return true;
    }
    return false;
}

bool LinuxUrlOpener::OpenUrl(const std::string& url) {
    ReapFinished();
    if (!IsWebAddress(url)) {
        // The address itself stays out of the log: it may carry a token.
        platform::Log::Warning("url opener: refusing an address that is not http or https");
        return false;
    }

    std::string program = _program;
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    // The game may block or ignore signals for its own shutdown handling; the opener and the
    // browser it starts get the defaults, as if started from the desktop.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGCHLD})
        sigaddset(&signals, signal);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t child = 0;
    const int result = posix_spawnp(&child, program.c_str(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) {
        platform::Log::Error("url opener: cannot start " + _program + ": " + std::strerror(result));
        return false;
    }

    // The opener may live as long as the browser it starts, so nobody waits for it here; a
    // small thread collects it when it ends, which leaves no zombie behind.
    try {
        std::thread(WaitFor, child).detach();
    } catch (const std::system_error&) {
        _unreaped.push_back(child);
    }
    return true;
}

void LinuxUrlOpener::ReapFinished() {
    std::erase_if(_unreaped, [](pid_t child) {
        const pid_t done = waitpid(child, nullptr, WNOHANG);
        return done == child || (done < 0 && errno == ECHILD);
    });
}

}  // namespace engine
