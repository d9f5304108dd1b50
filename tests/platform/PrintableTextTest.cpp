/*
 * Checks how PrintableText::Escape turns control bytes, reordering characters and malformed UTF-8
 * into visible backslash text while ordinary text passes unchanged. A table covers the byte cases
 * and a second test the optional arguments. The last test sends an entry through the default log
 * sink, with stderr led into a file, and compares the bytes that arrive.
 */
#include "platform/PrintableText.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/Log.h"
#include "tests/support/TempDir.h"

namespace {

using platform::PrintableText;
using namespace std::string_literals;

struct Case {
    const char* name;
    std::string text;
    std::string shown;
};

TEST(PrintableTextTest, EscapesWhatATerminalWouldTakeAsCommands) {
    // Some literals are split because a hex escape takes in every hex digit after it: "\x9b31m"
    // would be read as one number. The s suffix keeps the zero byte, at which a plain literal
    // would end.
    const Case cases[] = {
        {"plain text", "coins 120", "coins 120"},
        {"UTF-8 text",
         "Gr\xc3\xbc\xc3\x9f"
         "e \xe2\x82\xac \xf0\x9f\x90\xb8",
         "Gr\xc3\xbc\xc3\x9f"
         "e \xe2\x82\xac \xf0\x9f\x90\xb8"},
        {"escape sequence", "\x1b]0;owned\x07\x1b[2J", "\\x1b]0;owned\\x07\\x1b[2J"},
        {"line controls", "a\nb\tc\rd\0e"s, "a\\nb\\tc\\rd\\x00e"},
        {"DEL", "x\x7fy", "x\\x7fy"},
        {"C1 control as UTF-8 (CSI)",
         "\xc2\x9b"
         "31m",
         "\\xc2\\x9b31m"},
        {"C1 control as a lone byte",
         "\x9b"
         "31m",
         "\\x9b31m"},
        {"next line and the last C1", "\xc2\x85\xc2\x9f", "\\xc2\\x85\\xc2\\x9f"},
        {"first character past C1", "\xc2\xa0", "\xc2\xa0"},
        {"right-to-left override",
         "abc\xe2\x80\xae"
         "fed",
         "abc\\xe2\\x80\\xaefed"},
        {"line separator",
         "a\xe2\x80\xa8"
         "b",
         "a\\xe2\\x80\\xa8b"},
        {"overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
        {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"cut-off sequence", "ok\xe2\x82", "ok\\xe2\\x82"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"backslash kept", "C:\\dir", "C:\\dir"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PrintableText::Escape(c.text, false), c.shown);
    }
}

TEST(PrintableTextTest, BackslashesAndKeptControlsAreTheCallersChoice) {
    // With true a backslash is doubled, so the typed characters \x1b can be told from the escaped
    // byte after them.
    EXPECT_EQ(PrintableText::Escape("a\\x1b\x1b", true), "a\\\\x1b\\x1b");
    EXPECT_EQ(PrintableText::Escape("one\ntwo\tthree\r\x1b", false, "\n\t"),
              "one\ntwo\tthree\\r\\x1b");
}

// The default sink is what a user sees on the terminal: a server's text in an entry must
// come out escaped, while the layout of the entry stays.
TEST(PrintableTextTest, TheDefaultLogSinkEscapesControlsButKeepsLineBreaks) {
    tests::TempDir dir;
    const std::string path = dir.File("stderr.txt");
    std::fflush(stderr);
    // The copy keeps the real stderr open, so that it can be put back afterwards.
    const int saved = ::dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    ::dup2(::fileno(file), STDERR_FILENO);
    platform::ILogSink* previous = platform::Log::SetSink(nullptr);
    platform::Log::Error("[KesGm]: refused\nbody: \x1b[2J\xc2\x9b\x07{\"a\":\"\\u0041\"}");
    platform::Log::SetSink(previous);
    // The entry must reach the file before the descriptor is switched back.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::fclose(file);

    const std::string text = tests::ReadBytes(path);
    EXPECT_EQ(text, "error: [KesGm]: refused\nbody: \\x1b[2J\\xc2\\x9b\\x07{\"a\":\"\\u0041\"}\n");
}

}  // namespace
