#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app {

// The game's command line:
//   slimefarm [--headless] [--frames N | --seconds S] [--fps F] [--realtime] [--seed N]
//             [--threads N] [--autoplay] [--input FILE] [--prefs PATH] [--config FILE]
//             [--tracker-url URL] [--ca-file PATH] [--offline] [--debug-log]
//             [--state-out FILE] [--screenshot FILE] [--scene FILE]
struct Options {
    bool headless = false;
    std::optional<std::int64_t> frames;
    std::optional<double> seconds;
    double fps = 60.0;
    // Whether --fps was given: a windowed run then steps the game by exactly 1 / fps a
    // frame instead of by the measured frame time.
    bool fpsGiven = false;
    bool realtime = false;
    std::uint64_t seed = 1;
    // Threads of the navigation's worker pool, the main one included; none given: the
    // machine's default.
    std::optional<int> threads;
    bool autoplay = false;
    std::string inputFile;
    std::string prefsPath;
    std::string configFile;
    std::string trackerUrl;
    std::string caFile;
    bool offline = false;
    bool debugLog = false;
    std::string stateOut;
    std::string screenshot;
    std::string scene;
};

class CommandLine {
public:
    // Reads the arguments after the program name. On a bad argument returns false with a
    // message that names it.
    [[nodiscard]] static bool Parse(const std::vector<std::string>& args, Options& out,
                                    std::string& error);
    // The synopsis, shown with every error of the command line.
    static const char* Usage();
    // A line on each option, shown after the synopsis by --help.
    static const char* Help();
};

}  // namespace app
