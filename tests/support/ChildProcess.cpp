/*
 * Starts a program with fork and execv, reads its stdout through a pipe and polls for its exit
 * status. Text read but not yet handed out stays in one buffer shared by ReadLine and ReadAll, so
 * a test can take a few lines and then the rest. Once Wait has collected the exit status, it is
 * kept, and later waits and signals go by it.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace tests {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& stderrPath) {
    int pipeFds[2];
    // On either failure _pid and _stdout stay -1, so reads return nothing and Wait returns -1.
    if (argv.empty() || pipe2(pipeFds, O_CLOEXEC) != 0)
        return;
    const int errFd = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    _pid = fork();
    if (_pid == 0) {
        // The copies made by dup2 lack the close-on-exec flag, so they outlive execv while the
        // original descriptors close.
        dup2(pipeFds[1], STDOUT_FILENO);
        if (errFd >= 0)
            dup2(errFd, STDERR_FILENO);
        execv(args[0], args.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
        // from the parent.
        _exit(127);
    }
    // While the parent held a write end, read would never see the end of output.
    close(pipeFds[1]);
    if (errFd >= 0)
        close(errFd);
    _stdout = pipeFds[0];
}

ChildProcess::~ChildProcess() {
    if (_pid > 0 && !_status) {
        kill(_pid, SIGKILL);
        Wait(std::chrono::seconds(10));
    }
    if (_stdout >= 0)
        close(_stdout);
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // One read can bring several lines: after "a\nb\n" this call returns "a" and the next
        // returns "b" without touching the pipe.
        if (const auto newline = _buffer.find('\n'); newline != std::string::npos) {
            std::string line = _buffer.substr(0, newline);
            _buffer.erase(0, newline + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (_stdout < 0 || left.count() <= 0)
            return std::nullopt;
        pollfd fd{_stdout, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0)
            return std::nullopt;
        char chunk[4096];
        const ssize_t got = read(_stdout, chunk, sizeof chunk);
        if (got <= 0)
            return std::nullopt;
        _buffer.append(chunk, static_cast<std::size_t>(got));
    }
}

std::string ChildProcess::ReadAll(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (_stdout >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd{_stdout, POLLIN, 0};
        if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0)
            break;
        char chunk[4096];
        const ssize_t got = read(_stdout, chunk, sizeof chunk);
        if (got <= 0)
            break;
        _buffer.append(chunk, static_cast<std::size_t>(got));
    }
    std::string all;
    all.swap(_buffer);
    return all;
}

void ChildProcess::Signal(int signal) {
    // Once the child is reaped, its pid may belong to another process.
    if (_pid > 0 && !_status)
        kill(_pid, signal);
}

int ChildProcess::Wait(std::chrono::milliseconds timeout) {
    if (_status)
        return *_status;
    if (_pid <= 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(_pid, &status, WNOHANG);
        if (done == _pid) {
            // A child ended by SIGKILL (9) gives 137.
            _status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return *_status;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int ChildProcess::Run(const std::vector<std::string>& argv, const std::string& stderrPath,
                      std::string* output) {
    ChildProcess child(argv, stderrPath);
    // Output is drained before the wait, since a child blocked on a full pipe would never exit.
    const std::string all = child.ReadAll(std::chrono::seconds(60));
    if (output != nullptr)
        *output = all;
    return child.Wait(std::chrono::seconds(10));
}

}  // namespace tests
