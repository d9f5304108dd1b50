#include <iostream>
#include <string>
#include <vector>

#include "app/PrefsCommand.h"

namespace {

// Chooses what the process does from its first word. The game's own command line joins
// here when the game is built.
int Dispatch(const std::vector<std::string>& args) {
    if (!args.empty() && args[0] == "prefs") {
        return app::RunPrefsCommand({args.begin() + 1, args.end()}, std::cout, std::cerr);
    }
    std::cerr << "slimefarm: the game is not built yet; only `slimefarm prefs ...` works\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    return Dispatch({argv + 1, argv + argc});
}
