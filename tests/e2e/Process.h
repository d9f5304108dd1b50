#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tests {

// Runs a program to its end with the given arguments (no shell) and returns its exit code;
// its stderr is collected into `errorOutput` when given.
int RunProgram(const std::string& program, const std::vector<std::string>& args,
               std::string* errorOutput = nullptr);

// Runs a program that goes on until it is stopped (a headless game with a long --seconds)
// until what it wrote to stderr satisfies `done` or the wall-clock limit passes, then ends it with
// SIGTERM, as a closed application ends. Gives the exit status (-1 when it did not end) and
// collects stderr into `errorOutput` when given. How much game time a real request takes
// depends on the machine's load; a run that must see an exchange through waits for it in
// wall time rather than playing a fixed length.
int RunUntilLogged(const std::string& program, const std::vector<std::string>& args,
                   const std::function<bool(const std::string& log)>& done,
                   std::string* errorOutput = nullptr,
                   std::chrono::seconds limit = std::chrono::seconds(60));

// For RunUntilLogged: the log holds the text at least `times` times.
std::function<bool(const std::string& log)> Logged(const std::string& text, int times = 1);

std::string ReadFile(const std::string& path);

}  // namespace tests
