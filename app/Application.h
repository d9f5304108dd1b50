#pragma once

#include <string>

#include "app/CommandLine.h"
#include "app/StateOut.h"

namespace app {

// Runs the game from its command line: chooses the platform implementations, loads the
// scene, drives the frames and ends the run as a closed application ends.
class Application {
public:
    explicit Application(Options options) : _options(std::move(options)) {}

    // The process's exit code: 0 after a normal end, 1 when the run could not start or
    // finish (the reason is on stderr).
    int Run();

    // Where the scene files are when --scene names none.
    static std::string DefaultScenePath();

private:
    Options _options;
};

}  // namespace app
