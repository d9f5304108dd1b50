/*
 * Runs an Xvfb child process for the lifetime of the object. The constructor spawns it with the
 * write end of a pipe, then blocks until the display number arrives there, the pipe closes or 20
 * seconds pass. It throws nothing of its own for these failures: the name stays empty and the
 * error text says why. The destructor stops whatever child was started, even one that reported no
 * number.
 */
#include "tests/e2e/VirtualDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <vector>

extern char** environ;

namespace tests {

VirtualDisplay::VirtualDisplay(int width, int height) {
    int fds[2] = {-1, -1};
    if (pipe(fds) != 0) {
        _error = "no pipe for Xvfb";
        return;
    }
    // The child needs only the write end, whose number it gets as an argument.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> words = {
        "Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp"};
    // These pointers refer into `words`, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Xvfb's chatter is not the test's.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&_pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy closed, a server that exits early ends the read below instead of
    // using up the deadline.
    close(fds[1]);
    if (rc != 0) {
        _pid = -1;
        close(fds[0]);
        _error = "cannot start Xvfb (scripts/setup installs it)";
        return;
    }
    // Xvfb writes the display number once it accepts clients.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        // Short waits let the loop look at the deadline again.
        if (poll(&p, 1, 200) <= 0)
            continue;
        char c = 0;
        if (read(fds[0], &c, 1) != 1)
            break;
        if (c == '\n')
            break;
        number.push_back(c);
    }
    close(fds[0]);
    if (number.empty()) {
        _error = "Xvfb did not report a display";
        return;
    }
    _name = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
    // kill() with -1 would signal every process it may reach.
    if (_pid <= 0)
        return;
    kill(_pid, SIGTERM);
    int status = 0;
    // Reaps the child, so no zombie remains.
    waitpid(_pid, &status, 0);
}

}  // namespace tests
