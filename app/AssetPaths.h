#pragma once

#include <string>

namespace app {

// Where the game's assets are. In this order: the folder the environment variable
// SLIMEFARM_ASSET_DIR names; the installed folder beside the executable
// (<prefix>/bin/slimefarm finds <prefix>/share/slimefarm); the source tree the program
// was built from. The sounds are made when the assets are built, so in a build tree
// they are in the build's own assets folder.
class AssetPaths {
public:
    static constexpr const char* OverrideVariable = "SLIMEFARM_ASSET_DIR";

    static std::string Directory();
    static std::string SoundDirectory();
    // The folder holding the running executable; empty when the system does not say.
    static std::string ExecutableDirectory();
};

}  // namespace app
