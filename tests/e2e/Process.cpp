/*
 * Runs a program as a child process and hands back its exit status and stderr. RunProgram gathers
 * stderr through a pipe and waits for the program's own end. RunUntilLogged sends stderr to a file
 * instead, so that the caller's predicate, such as one built by Logged, can look at it while the
 * child still runs.
 */
#include "tests/e2e/Process.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace tests {

int RunProgram(const std::string& program, const std::vector<std::string>& args,
               std::string* errorOutput) {
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    // These pointers go into the strings of `words`, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    if (pipe(pipeFds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to go before the loop: while it is open, read never reports the
    // end and the loop hangs.
    close(pipeFds[1]);
    std::string collected;
    if (rc == 0) {
        char buffer[4096];
        ssize_t n = 0;
        // Reading to the end comes before waitpid, since a child blocked on a full pipe would
        // never exit.
        while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
            collected.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (errorOutput != nullptr)
        *errorOutput = collected;
    // A death by signal is given as a shell gives it: SIGKILL, 9, becomes 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int RunUntilLogged(const std::string& program, const std::vector<std::string>& args,
                   const std::function<bool(const std::string& log)>& done,
                   std::string* errorOutput, std::chrono::seconds limit) {
    const TempDir dir;
    const std::string errorPath = dir.File("stderr");
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess child(argv, errorPath);
    if (!child.Started())
        return -1;
    const auto end = std::chrono::steady_clock::now() + limit;
    // The predicate gets the whole log each time. Running out of time is not reported: the child
    // is stopped the same way, so callers check the outcome themselves.
    while (!done(ReadFile(errorPath)) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    child.Signal(SIGTERM);
    const int status = child.Wait(std::chrono::seconds(30));
    if (errorOutput != nullptr)
        *errorOutput = ReadFile(errorPath);
    return status;
}

std::function<bool(const std::string& log)> Logged(const std::string& text, int times) {
    return [text, times](const std::string& log) {
        int seen = 0;
        // Matches do not overlap: "aa" is seen twice in "aaaa".
        for (std::size_t at = log.find(text); at != std::string::npos && seen < times;
             at = log.find(text, at + text.size()))
            ++seen;
        return seen >= times;
    };
}

// A file that cannot be opened reads as empty text.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace tests
