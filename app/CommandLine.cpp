/*
 * Turns the argument list into an Options value and holds the two help texts. Parse goes through
 * the list once from left to right: a plain switch sets a flag, while an option with a value pulls
 * in the next argument, and numbers pass through the strict parsers at the top. Results gather in
 * a local Options that reaches the caller only after the last check. The first bad argument ends
 * the parse with a message in error and leaves the caller's Options as they were.
 */
#include "app/CommandLine.h"

#include <charconv>
#include <cmath>

namespace app {

namespace {

// The whole text must be one decimal integer: "12" gives 12, but "12x" stops at the x, so ptr
// falls short of end and the parse fails. from_chars skips no leading space and takes no plus
// sign, and a number too large for 64 bits comes back as an error code.
bool ParseInt(const std::string& text, std::int64_t& out) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end && !text.empty();
}

// The fixed format leaves exponents out, so "2.5" is read while "1e3" stops at the e and fails.
// from_chars also understands "inf" and "nan", which is why the result must be finite as well; the
// range checks in Parse can then rely on ordinary comparisons.
bool ParseDouble(const std::string& text, double& out) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out, std::chars_format::fixed);
    return ec == std::errc() && ptr == end && !text.empty() && std::isfinite(out);
}

}  // namespace

// The text is kept by hand: an option added to Parse has to be added here and in Help too. The
// prefs form is listed although Parse has no branch for it.
const char* CommandLine::Usage() {
    return "usage: slimefarm [--headless] [--frames N | --seconds S] [--fps F] [--realtime] "
           "[--seed N]\n"
           "                 [--threads N] [--autoplay] [--input FILE] [--prefs PATH] [--config "
           "FILE]\n"
           "                 [--tracker-url URL] [--ca-file PATH] [--offline] [--debug-log]\n"
           "                 [--state-out FILE] [--screenshot FILE] [--scene FILE]\n"
           "       slimefarm prefs (dump | get KEY | set KEY VALUE [--int|--float|--string] | "
           "delete KEY)"
           " [--prefs PATH]\n";
}

// The defaults quoted here, such as 60 frames per second and seed 1, repeat the initial values in
// Options and must change with them. Parse itself has no branch for --help, which would end there
// as an unknown argument.
const char* CommandLine::Help() {
    return "  --headless          run without a window, deterministically (no display needed)\n"
           "  --frames N          end after N frames\n"
           "  --seconds S         end after S seconds of simulated time, as a closed game ends\n"
           "  --fps F             frames per second, 1 to 1000 (default 60); in a window, each\n"
           "                      frame then advances the game by exactly 1/F\n"
           "  --realtime          pace the frames to the wall clock (headless, or with --fps)\n"
           "  --seed N            seed of the game's random numbers (default 1)\n"
           "  --threads N         threads that move the crowd and build the navigation mesh,\n"
           "                      1 to 64 (default one per core, at most 8); a run plays the\n"
           "                      same with any number\n"
           "  --autoplay          let the built-in player play\n"
           "  --input FILE        scripted input, one event a line: TIME down | up | stick H V |\n"
           "                      press BUTTON | pause | resume | focus | blur\n"
           "  --prefs PATH        the save (default $XDG_DATA_HOME/slimefarm/prefs.sqlite3)\n"
           "  --config FILE       JSON with gameId, secretKey and trackerUrl; wins over the\n"
           "                      SLIMEFARM_GAME_ID, SLIMEFARM_SECRET_KEY and\n"
           "                      SLIMEFARM_TRACKER_URL environment variables\n"
           "  --tracker-url URL   the tracking server's https:// base address; wins over both\n"
           "  --ca-file PATH      trust the PEM certificates of PATH too (a local tracker)\n"
           "  --offline           behave as if the network were unreachable\n"
           "  --debug-log         write the services client's log, debug lines too, to stderr\n"
           "  --state-out FILE    write a JSON summary of the game's state at the end\n"
           "  --screenshot FILE   write a PNG of the window's last frame (windowed runs only)\n"
           "  --scene FILE        play another scene file instead of the farm\n"
           "  --help              show this text\n"
           "  prefs ...           inspect or repair a save; slimefarm prefs --help tells more\n";
}

// An option given twice keeps its last value, since each branch simply assigns again.
bool CommandLine::Parse(const std::vector<std::string>& args, Options& out, std::string& error) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the argument after the current one and moves the loop's index onto it, so the
        // loop's own step then passes over it. With "--fps 30" at 0 and 1, the index goes to 1
        // here and to 2 in the loop. The value is taken as it stands, even when it starts with
        // dashes.
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            into = args[++i];
            return true;
        };
        std::string text;
        if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--realtime") {
            options.realtime = true;
        } else if (arg == "--autoplay") {
            options.autoplay = true;
        } else if (arg == "--offline") {
            options.offline = true;
        } else if (arg == "--debug-log") {
            options.debugLog = true;
        } else if (arg == "--frames") {
            std::int64_t n = 0;
            if (!value(text))
                return false;
            // Zero is accepted and differs from no --frames at all, because the optional then
            // holds a value.
            if (!ParseInt(text, n) || n < 0) {
                error = "--frames needs a whole number of frames, not \"" + text + "\"";
                return false;
            }
            options.frames = n;
        } else if (arg == "--seconds") {
            double s = 0;
            if (!value(text))
                return false;
            if (!ParseDouble(text, s) || s < 0) {
                error = "--seconds needs a number of seconds, not \"" + text + "\"";
                return false;
            }
            options.seconds = s;
        } else if (arg == "--fps") {
            double f = 0;
            if (!value(text))
                return false;
            // Both ends count as valid, so one frame lasts between 1/1000 of a second and a full
            // second, and a division by fps never meets zero.
            if (!ParseDouble(text, f) || f < 1 || f > 1000) {
                error = "--fps needs a frame rate from 1 to 1000, not \"" + text + "\"";
                return false;
            }
            options.fps = f;
            // An explicit --fps 60 equals the default, so the number alone could not show that the
            // option was given.
            options.fpsGiven = true;
        } else if (arg == "--seed") {
            std::int64_t n = 0;
            if (!value(text))
                return false;
            if (!ParseInt(text, n) || n < 0) {
                error = "--seed needs a whole number, not \"" + text + "\"";
                return false;
            }
            // Negative seeds were turned away above, so the cast cannot wrap; the largest seed
            // that can be given is 2^63 - 1.
            options.seed = static_cast<std::uint64_t>(n);
        } else if (arg == "--threads") {
            std::int64_t n = 0;
            if (!value(text))
                return false;
            // The range is checked on the 64-bit number, before the cast to int could cut it down.
            if (!ParseInt(text, n) || n < 1 || n > 64) {
                error = "--threads needs a number of threads from 1 to 64, not \"" + text + "\"";
                return false;
            }
            options.threads = static_cast<int>(n);
        } else if (arg == "--input") {
            // Text options are written straight into the local Options with no check of their
            // content. An empty argument leaves the same empty string as an option not given.
            if (!value(options.inputFile))
                return false;
        } else if (arg == "--prefs") {
            if (!value(options.prefsPath))
                return false;
        } else if (arg == "--config") {
            if (!value(options.configFile))
                return false;
        } else if (arg == "--tracker-url") {
            if (!value(options.trackerUrl))
                return false;
        } else if (arg == "--ca-file") {
            if (!value(options.caFile))
                return false;
        } else if (arg == "--state-out") {
            if (!value(options.stateOut))
                return false;
        } else if (arg == "--screenshot") {
            if (!value(options.screenshot))
                return false;
        } else if (arg == "--scene") {
            if (!value(options.scene))
                return false;
        } else {
            error = "unknown argument \"" + arg + "\"";
            return false;
        }
    }
    // Waits until the loop is done so that the order of the two options doesn't matter. It tests
    // whether each was given, not its value: --frames 0 with --seconds 0 is refused too.
    if (options.frames && options.seconds) {
        error = "--frames and --seconds cannot be used together";
        return false;
    }
    out = std::move(options);
    return true;
}

}  // namespace app
