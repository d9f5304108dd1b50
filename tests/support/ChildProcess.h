#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tests {

// A program run directly (no shell) with its stdout on a pipe and its stderr in a file, for
// tests that drive the real binaries. The destructor kills a child that is still running.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::string& stderrPath);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return _pid > 0; }
    pid_t Pid() const { return _pid; }

    // The next line of stdout without its newline; std::nullopt at end of output or when
    // nothing complete arrived within the time-out.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
    // Everything left on stdout until the child closes it or the time-out passes.
    std::string ReadAll(std::chrono::milliseconds timeout);

    void Signal(int signal);
    // The exit status, or 128 + the signal number when a signal ended it; -1 when it did not
    // end within the time-out.
    int Wait(std::chrono::milliseconds timeout);

    // Runs a program to its end and gives its exit status and stdout; -1 when it is still
    // running after a minute (it is killed then).
    static int Run(const std::vector<std::string>& argv, const std::string& stderrPath,
                   std::string* output = nullptr);

private:
    pid_t _pid = -1;
    int _stdout = -1;
    std::string _buffer;
    std::optional<int> _status;
};

}  // namespace tests
