/*
 * Turns the command line into a run of the save tool, the help text or the game, and passes the
 * result on as the exit code.
 */
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/PrefsCommand.h"

namespace {

// Chooses what the process does from its first word: the save tool or the game.
int Dispatch(const std::vector<std::string>& args) {
    // Tested before help, so "prefs --help" reaches the save tool with "--help" as its argument.
    if (!args.empty() && args[0] == "prefs") {
        return app::RunPrefsCommand({args.begin() + 1, args.end()}, std::cout, std::cerr);
    }
    // Help is looked for anywhere and before parsing, so a wrong option beside it raises no error.
    if (std::find(args.begin(), args.end(), "--help") != args.end() ||
        std::find(args.begin(), args.end(), "-h") != args.end()) {
        std::cout << app::CommandLine::Usage() << "\n" << app::CommandLine::Help();
        return 0;
    }
    app::Options options;
    std::string error;
    if (!app::CommandLine::Parse(args, options, error)) {
        std::cerr << "slimefarm: " << error << "\n"
                  << app::CommandLine::Usage() << "slimefarm --help says what each option does\n";
        return 2;
    }
    return app::Application(std::move(options)).Run();
}

}  // namespace

int main(int argc, char** argv) {
    // Skips the program's own name, so args[0] is the first word typed after it.
    return Dispatch({argv + 1, argv + argc});
}
