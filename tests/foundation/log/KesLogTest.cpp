/*
 * Checks which messages a logger writes, on which channel and with what exact text. A message has
 * to pass two gates: a static switch shared by all loggers, and the minimum level held by the
 * individual logger. What gets through is collected by the capture object as pairs of channel and
 * text, which the tests compare whole. The component name is stored ready for printing, in
 * brackets with a trailing space, or empty.
 */
#include "foundation/log/KesLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/LogCapture.h"

namespace {

using KestrelLog::DebugLevels;
using KestrelLog::KesLog;
using platform::LogChannel;
using tests::LogCapture;

class KesLogTest : public ::testing::Test {
protected:
    // The switch is static and outlives the test, so it is turned on for each test here and off
    // again afterwards.
    void SetUp() override { KesLog::IsDebugModeOn = true; }
    void TearDown() override { KesLog::IsDebugModeOn = false; }

    // Writes one message of every level, in the order Debug, Info, Warning, Error.
    static void WriteAllLevels(KesLog& log) {
        log.Debug("d");
        log.Info("i");
        log.Warning("w");
        log.Error("e");
    }

    LogCapture capture;
};

// A level is written when it is not below the minimum. None is the lowest minimum and lets
// everything through, while Special lies above Error and silences all four. With Info as the
// minimum, the debug line is dropped and three remain.
TEST_F(KesLogTest, MinimumLevelDecidesWhichLevelsAreWritten) {
    struct Case {
        DebugLevels minimum;
        std::vector<std::string> written;
    };
    const Case cases[] = {
        {DebugLevels::None, {"[DEBUG] : d", ": i", ": w", ": e"}},
        {DebugLevels::Debug, {"[DEBUG] : d", ": i", ": w", ": e"}},
        {DebugLevels::Info, {": i", ": w", ": e"}},
        {DebugLevels::Warning, {": w", ": e"}},
        {DebugLevels::Exception, {": e"}},
        {DebugLevels::Error, {": e"}},
        {DebugLevels::Special, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.minimum));
        // One capture serves all the cases, so the lines of the previous one have to go first.
        capture.entries.clear();
        KesLog log("", c.minimum);
        WriteAllLevels(log);
        std::vector<std::string> texts;
        for (const auto& entry : capture.entries) {
            texts.push_back(entry.text);
        }
        EXPECT_EQ(texts, c.written);
    }
}

TEST_F(KesLogTest, MinimumLevelCanBeChangedAfterConstruction) {
    KesLog log("Comp", DebugLevels::Special);
    log.Error("dropped");
    // The level is consulted at each write, so a change applies from the next message on; what was
    // dropped earlier does not come back.
    log.DebugLevel = DebugLevels::Debug;
    log.Debug("kept");
    EXPECT_EQ(capture.entries,
              (std::vector<LogCapture::Entry>{{LogChannel::Warning, "[DEBUG] [Comp] : kept"}}));
}

// Debug and Warning share the warning channel, and the leading "[DEBUG] " is what tells them
// apart.
TEST_F(KesLogTest, EachLevelGoesToItsChannel) {
    KesLog log("Comp", DebugLevels::None);
    WriteAllLevels(log);
    const std::vector<LogCapture::Entry> expected = {
        {LogChannel::Warning, "[DEBUG] [Comp] : d"},
        {LogChannel::Info, "[Comp] : i"},
        {LogChannel::Warning, "[Comp] : w"},
        {LogChannel::Error, "[Comp] : e"},
    };
    EXPECT_EQ(capture.entries, expected);
}

// The switch comes before the minimum: even None, which otherwise writes everything, yields
// nothing here.
TEST_F(KesLogTest, SwitchOffSilencesEveryLevelWhateverTheMinimum) {
    KesLog::IsDebugModeOn = false;
    for (DebugLevels minimum : {DebugLevels::None, DebugLevels::Debug, DebugLevels::Error}) {
        KesLog log("Comp", minimum);
        WriteAllLevels(log);
        log.Error("tagged", "Initialize");
    }
    EXPECT_TRUE(capture.entries.empty());
}

// A line is the debug tag if any, the bracketed component and a space if any, the bracketed prefix
// if any, then ": " and the text. Without a prefix the component's own space stands before the
// colon, as in "[Comp] : "; with one, the colon follows its bracket directly, as in "[Tag]: ".
TEST_F(KesLogTest, LinesHaveTheExactLayout) {
    struct Case {
        const char* component;
        std::string_view prefix;
        std::string_view text;
        LogCapture::Entry expected;
    };
    const Case cases[] = {
        {"KesGm",
         "Initialize",
         "Already initialized!",
         {LogChannel::Error, "[KesGm] [Initialize]: Already initialized!"}},
        {"KesGmLiveTune",
         "",
         "Taking Snapshot",
         {LogChannel::Warning, "[DEBUG] [KesGmLiveTune] : Taking Snapshot"}},
        {"", "", "bare text", {LogChannel::Info, ": bare text"}},
        {nullptr, "", "bare text", {LogChannel::Info, ": bare text"}},
        {"", "Tag", "no component", {LogChannel::Warning, "[Tag]: no component"}},
        // The text is passed through as it stands: no trimming, no final line break.
        {"Comp", "", "first\nsecond ", {LogChannel::Info, "[Comp] : first\nsecond "}},
        {"Comp", "", "", {LogChannel::Info, "[Comp] : "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.text);
        capture.entries.clear();
        KesLog log(c.component, DebugLevels::None);
        // The method to call is derived from the expected entry. The channel alone cannot choose
        // between Debug and Warning, so the expected text decides.
        switch (c.expected.channel) {
            case LogChannel::Info:
                log.Info(c.text, c.prefix);
                break;
            case LogChannel::Warning:
                if (c.expected.text.starts_with("[DEBUG] ")) {
                    log.Debug(c.text, c.prefix);
                } else {
                    log.Warning(c.text, c.prefix);
                }
                break;
            case LogChannel::Error:
                log.Error(c.text, c.prefix);
                break;
        }
        EXPECT_EQ(capture.entries, std::vector<LogCapture::Entry>{c.expected});
    }
}

TEST_F(KesLogTest, OmittedAndEmptyPrefixGiveTheSameLine) {
    KesLog log("Comp", DebugLevels::None);
    log.Info("text");
    log.Info("text", "");
    log.Info("text", std::string_view());
    // Stops the test on a wrong count, since the loop below would pass with no entries at all.
    ASSERT_EQ(capture.entries.size(), 3u);
    for (const auto& entry : capture.entries) {
        EXPECT_EQ(entry.text, "[Comp] : text");
    }
}

// Nothing is written here, so the test needs neither the fixture's switch nor its capture.
TEST(KesLogComponentName, ReadsBackBracketedOrEmpty) {
    KesLog log("First", DebugLevels::Debug);
    EXPECT_EQ(log.ComponentName(), "[First] ");

    log.SetComponentName("KesGmController");
    EXPECT_EQ(log.ComponentName(), "[KesGmController] ");

    log.SetComponentName("");
    EXPECT_EQ(log.ComponentName(), "");

    // A real name is set first so that the null pointer can be seen to clear it, just as an empty
    // string does.
    log.SetComponentName(std::string("Again"));
    log.SetComponentName(static_cast<const char*>(nullptr));
    EXPECT_EQ(log.ComponentName(), "");
}

TEST_F(KesLogTest, RenamedLoggerWritesTheNewName) {
    KesLog log("KesGmControllerBase", DebugLevels::Debug);
    log.SetComponentName("KesGmController");
    log.Info("ready");
    EXPECT_EQ(capture.entries,
              (std::vector<LogCapture::Entry>{{LogChannel::Info, "[KesGmController] : ready"}}));
}

}  // namespace
