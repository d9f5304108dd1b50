/*
 * Runs OutputFile against real files in a temporary folder and checks both what it writes and what
 * it refuses. One test writes the same target twice and counts the entries in the folder. The
 * other puts each bad path through Problem and then Write, which must name the same reason, and
 * afterwards looks at the folder again to see that nothing in it changed.
 */
#include "platform/OutputFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using platform::OutputFile;

std::size_t EntriesIn(const fs::path& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++count;
    return count;
}

TEST(OutputFileTest, ReplacesTheTargetWholeAndLeavesNothingElse) {
    tests::TempDir dir;
    const std::string target = dir.File("state.json");
    std::string error;
    ASSERT_TRUE(OutputFile::Write(target, "first", error)) << error;
    ASSERT_TRUE(OutputFile::Write(target, "second, longer", error)) << error;
    EXPECT_EQ(tests::ReadBytes(target), "second, longer");
    EXPECT_EQ(EntriesIn(dir.Path()), 1u) << "a temporary file was left behind";
}

TEST(OutputFileTest, RefusesLinksFoldersAndMissingFoldersAndTouchesNothing) {
    tests::TempDir dir;
    dir.Write("precious.txt", "keep me");
    fs::create_symlink(dir.File("precious.txt"), dir.File("link.json"));
    fs::create_directory(dir.File("folder"));
    fs::create_directory(dir.File("locked"));
    // Read and execute without write: the folder can be entered and listed, but no file can be
    // created in it.
    fs::permissions(dir.File("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    const bool isRoot = ::geteuid() == 0;

    struct Case {
        std::string path;
        const char* problem;
    };
    std::vector<Case> cases = {
        {dir.File("link.json"), "symbolic link"},
        {dir.File("folder"), "directory"},
        {dir.File("missing/state.json"), "cannot be reached"},
        {dir.File("precious.txt/state.json"), "is not a folder"},
        {"", "no file name"},
    };
    // The owner of a folder without write permission still could, as root.
    if (!isRoot)
        cases.push_back({dir.File("locked/state.json"), "not writable"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The same fragment is looked for in Problem's answer and in Write's error.
        EXPECT_NE(OutputFile::Problem(c.path).find(c.problem), std::string::npos)
            << OutputFile::Problem(c.path);
        std::string error;
        EXPECT_FALSE(OutputFile::Write(c.path, "overwritten", error));
        EXPECT_NE(error.find(c.problem), std::string::npos) << error;
    }
    // Had Write followed the link, this file would now read "overwritten"; had it replaced the
    // link, the next check would fail.
    EXPECT_EQ(tests::ReadBytes(dir.File("precious.txt")), "keep me");
    EXPECT_TRUE(fs::is_symlink(dir.File("link.json")));
    EXPECT_TRUE(fs::is_empty(dir.File("folder")));
    // A file that does not exist yet in a writable folder is no problem, which is reported as an
    // empty text.
    EXPECT_EQ(OutputFile::Problem(dir.File("new.json")), "");
}

}  // namespace
