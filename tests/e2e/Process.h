#pragma once

#include <string>
#include <vector>

namespace tests {

// Runs a program to its end with the given arguments (no shell) and returns its exit code;
// its stderr is collected into `errorOutput` when given.
int RunProgram(const std::string& program, const std::vector<std::string>& args,
               std::string* errorOutput = nullptr);

// A fresh directory under the system's temporary directory, removed with its contents.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string File(const std::string& name) const { return _path + "/" + name; }

private:
    std::string _path;
};

std::string ReadFile(const std::string& path);

}  // namespace tests
