#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include "app/InputScript.h"

namespace {

using app::CommandLine;
using app::InputEvent;
using app::InputScript;
using app::Options;

// One call carries every option except --frames, which cannot stand beside --seconds, and --help.
// An option added to the parser belongs in this list and in the checks below.
TEST(CommandLineTest, ReadsEveryOption) {
    Options o;
    std::string error;
    ASSERT_TRUE(CommandLine::Parse({"--headless",
                                    "--seconds",
                                    "12.5",
                                    "--fps",
                                    "30",
                                    "--realtime",
                                    "--seed",
                                    "7",
                                    "--threads",
                                    "3",
                                    "--autoplay",
                                    "--input",
                                    "in.txt",
                                    "--prefs",
                                    "p.db",
                                    "--config",
                                    "c.json",
                                    "--tracker-url",
                                    "https://127.0.0.1:8443/tracker",
                                    "--ca-file",
                                    "ca.pem",
                                    "--offline",
                                    "--debug-log",
                                    "--state-out",
                                    "s.json",
                                    "--screenshot",
                                    "s.png",
                                    "--scene",
                                    "farm.json"},
                                   o, error))
        << error;
    EXPECT_TRUE(o.headless && o.realtime && o.autoplay && o.offline && o.debugLog);
    // 12.5 and 30 have exact binary forms, so plain equality is enough.
    EXPECT_EQ(o.seconds, 12.5);
    // An option that was not given stays empty instead of reading as zero frames.
    EXPECT_FALSE(o.frames.has_value());
    EXPECT_EQ(o.fps, 30.0);
    EXPECT_EQ(o.seed, 7u);
    EXPECT_EQ(o.threads, 3);
    EXPECT_EQ(o.inputFile, "in.txt");
    EXPECT_EQ(o.prefsPath, "p.db");
    EXPECT_EQ(o.configFile, "c.json");
    EXPECT_EQ(o.trackerUrl, "https://127.0.0.1:8443/tracker");
    EXPECT_EQ(o.caFile, "ca.pem");
    EXPECT_EQ(o.stateOut, "s.json");
    EXPECT_EQ(o.screenshot, "s.png");
    EXPECT_EQ(o.scene, "farm.json");
}

TEST(CommandLineTest, RefusesBadArgumentsByName) {
    // Each message names the option and, where there was a value, quotes it. "-1" is taken as the
    // value of --frames and not as another option. "nan" is text that the standard number
    // conversions accept, so it has to be refused separately. The zeros lie just below the ranges
    // 1 to 1000 and 1 to 64.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--frames", "ten"}, "--frames needs a whole number of frames, not \"ten\""},
        {{"--frames", "-1"}, "--frames needs a whole number of frames, not \"-1\""},
        {{"--seconds", "nan"}, "--seconds needs a number of seconds, not \"nan\""},
        {{"--fps", "0"}, "--fps needs a frame rate from 1 to 1000, not \"0\""},
        {{"--threads", "0"}, "--threads needs a number of threads from 1 to 64, not \"0\""},
        {{"--prefs"}, "--prefs needs a value"},
        {{"--frames", "1", "--seconds", "1"}, "--frames and --seconds cannot be used together"},
        {{"--fly"}, "unknown argument \"--fly\""},
    };
    for (const auto& [args, message] : cases) {
        Options o;
        std::string error;
        EXPECT_FALSE(CommandLine::Parse(args, o, error));
        EXPECT_EQ(error, message);
    }
}

// A newcomer's first look is --help: every option the parser takes has its own line there.
TEST(CommandLineTest, TheHelpTextExplainsEveryOption) {
    // The added newline lets an option on the very first line of the text match the pattern below.
    const std::string usage = std::string("\n") + CommandLine::Help();
    for (const char* option :
         {"--headless", "--frames", "--seconds", "--fps", "--realtime", "--seed", "--threads",
          "--autoplay", "--input", "--prefs", "--config", "--tracker-url", "--ca-file", "--offline",
          "--debug-log", "--state-out", "--screenshot", "--scene", "--help"}) {
        // The pattern is a line start, two spaces, the option and a space. An option merely
        // mentioned in another one's explanation does not count, nor does a longer name that
        // begins the same way.
        EXPECT_NE(usage.find(std::string("\n  ") + option + " "), std::string::npos) << option;
    }
    for (const char* variable :
         {"SLIMEFARM_GAME_ID", "SLIMEFARM_SECRET_KEY", "SLIMEFARM_TRACKER_URL", "https://"}) {
        EXPECT_NE(usage.find(variable), std::string::npos) << variable;
    }
}

// Times may stand in any order in the script, but events that share a time must keep their written
// order: pause before resume at 4, focus before blur at 5.
TEST(InputScriptTest, ReadsEventsInTimeOrderAndKeepsTheOrderWithinATime) {
    std::vector<InputEvent> events;
    std::string error;
    // Eleven lines give nine events, because the comment and the blank line give none. The "\r\n"
    // after focus shows that a Windows line ending is not taken for extra text.
    ASSERT_TRUE(InputScript::Parse(
        "# a walk\n2 up\n0.5 down\n0.5 stick 1 -0.5\n\n3 press Upgrade\n4 pause\n4 resume\n"
        "5 focus\r\n5 blur\n6 key escape\n",
        events, error))
        << error;
    ASSERT_EQ(events.size(), 9u);
    EXPECT_EQ(events[0].kind, InputEvent::Kind::Down);
    EXPECT_EQ(events[1].kind, InputEvent::Kind::Stick);
    EXPECT_EQ(events[1].horizontal, 1.0f);
    EXPECT_EQ(events[1].vertical, -0.5f);
    // "2 up" is the first event written but comes third, after the two at 0.5.
    EXPECT_EQ(events[2].kind, InputEvent::Kind::Up);
    EXPECT_EQ(events[3].button, "Upgrade");
    EXPECT_EQ(events[4].kind, InputEvent::Kind::Pause);
    EXPECT_EQ(events[5].kind, InputEvent::Kind::Resume);
    EXPECT_EQ(events[7].kind, InputEvent::Kind::Blur);
    EXPECT_EQ(events[8].kind, InputEvent::Kind::Key);
    // A key event keeps its key's name in the same field that a press uses for its button.
    EXPECT_EQ(events[8].button, "escape");
}

TEST(InputScriptTest, RefusesBadLinesWithTheirNumber) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1 down\nsoon up\n", "line 2: expected a time in seconds, not \"soon\""},
        {"1 jump\n", "line 1: unknown event \"jump\""},
        {"1 stick 2 0\n", "line 1: stick needs two values from -1 to 1"},
        {"1 press\n", "line 1: press needs the button's name"},
        {"1 key space\n", "line 1: key needs one of escape, f11, f3"},
        {"1 down now\n", "line 1: unexpected text after the event"},
        {"1\n", "line 1: expected an event after the time"},
    };
    for (const auto& [text, message] : cases) {
        std::vector<InputEvent> events;
        std::string error;
        EXPECT_FALSE(InputScript::Parse(text, events, error));
        EXPECT_EQ(error, message);
    }
}

}  // namespace
