/*
 * Probes the disk afresh on each call and keeps no state; when no probe succeeds, the asset and
 * sound lookups return a compile-time path without checking that it exists.
 */
#include "app/AssetPaths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifndef SLIMEFARM_ASSET_DIR
#define SLIMEFARM_ASSET_DIR "assets"
#endif
#ifndef SLIMEFARM_BUILD_SOUND_DIR
#define SLIMEFARM_BUILD_SOUND_DIR "assets/sounds"
#endif

namespace app {

namespace fs = std::filesystem;

std::string AssetPaths::ExecutableDirectory() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.parent_path().string();
}

std::string AssetPaths::Directory() {
    // A variable set to an empty string counts as unset.
    if (const char* chosen = std::getenv(OverrideVariable); chosen != nullptr && *chosen != '\0')
        return chosen;
    const std::string executable = ExecutableDirectory();
    if (!executable.empty()) {
        const fs::path installed = fs::path(executable) / ".." / "share" / "slimefarm";
        std::error_code error;
        // Testing for the scene file, not just the folder, passes over a share folder without it.
        // With /opt/bin/slimefarm, the result is /opt/share/slimefarm.
        if (fs::is_regular_file(installed / "scenes" / "farm.json", error))
            return fs::weakly_canonical(installed, error).string();
    }
    return SLIMEFARM_ASSET_DIR;
}

std::string AssetPaths::SoundDirectory() {
    const fs::path sounds = fs::path(Directory()) / "sounds";
    std::error_code error;
    // An override folder without sounds also ends up at the build's sounds.
    if (fs::is_directory(sounds, error))
        return sounds.string();
    return SLIMEFARM_BUILD_SOUND_DIR;
}

}  // namespace app
