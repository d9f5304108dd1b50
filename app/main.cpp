#include <iostream>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/PrefsCommand.h"

namespace {

// Chooses what the process does from its first word: the save tool or the game.
int Dispatch(const std::vector<std::string>& args) {
    if (!args.empty() && args[0] == "prefs") {
        return app::RunPrefsCommand({args.begin() + 1, args.end()}, std::cout, std::cerr);
    }
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << app::CommandLine::Usage();
        return 0;
    }
    app::Options options;
    std::string error;
    if (!app::CommandLine::Parse(args, options, error)) {
        std::cerr << "slimefarm: " << error << "\n" << app::CommandLine::Usage();
        return 2;
    }
    return app::Application(std::move(options)).Run();
}

}  // namespace

int main(int argc, char** argv) {
    return Dispatch({argv + 1, argv + argc});
}
