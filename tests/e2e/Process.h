#pragma once

#include <string>
#include <vector>

namespace tests {

// Runs a program to its end with the given arguments (no shell) and returns its exit code;
// its stderr is collected into `errorOutput` when given.
int RunProgram(const std::string& program, const std::vector<std::string>& args,
               std::string* errorOutput = nullptr);

std::string ReadFile(const std::string& path);

}  // namespace tests
