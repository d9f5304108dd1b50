/*
 * Runs the game binary without a window and judges it by its exit code, its error output and the
 * files it leaves. Two tests repeat a seeded run and compare the state files byte for byte, once
 * on a small scene and once on autoplay with different thread counts. The third feeds it bad
 * scenes, inputs, options and output paths, and checks both the message and that existing files
 * are unharmed. Each test works in its own temporary folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/Process.h"
#include "tests/support/TempDir.h"

namespace {

const std::string Binary = SLIMEFARM_BINARY;
const std::string Scenes = std::string(SLIMEFARM_E2E_DIR) + "/scenes";

void WriteFile(const std::string& path, const std::string& text) {
    // Binary mode writes the text byte for byte, with no line-ending translation.
    std::ofstream file(path, std::ios::binary);
    file << text;
}

TEST(HeadlessRunTest, TwoIdenticalRunsWriteIdenticalStateFiles) {
    tests::TempDir dir;
    // Each run gets its own save and state file; with a shared save the second run would start
    // from what the first one stored, and the two could differ for that reason alone.
    for (const char* run : {"a", "b"}) {
        std::string errors;
        ASSERT_EQ(
            tests::RunProgram(Binary,
                              {"--headless", "--scene", Scenes + "/wander.json", "--seconds", "20",
                               "--seed", "5", "--prefs", dir.File(std::string(run) + ".db"),
                               "--state-out", dir.File(std::string(run) + ".json")},
                              &errors),
            0)
            << errors;
    }
    const std::string first = tests::ReadFile(dir.File("a.json"));
    EXPECT_EQ(first, tests::ReadFile(dir.File("b.json")));
    // The walkers got somewhere: their tags name the regions they reached.
    EXPECT_NE(first.find("\"Region"), std::string::npos) << first;
    // 20 seconds at 60 frames a second make 1200 frames, so this also shows that neither run
    // stopped early.
    EXPECT_NE(first.find("\"frames\": 1200"), std::string::npos) << first;
}

// The farm's crowd moves on several threads; neither that nor their number may change a
// single byte of what a seeded run ends with.
TEST(HeadlessRunTest, AutoplayRunsWithTheSameSeedEndIdenticallyOnAnyNumberOfThreads) {
    tests::TempDir dir;
    // Run 0 is the baseline and run 1 repeats it unchanged, which catches plain nondeterminism;
    // runs 2 and 3 differ only in their thread count.
    const std::vector<std::vector<std::string>> runs = {
        {}, {}, {"--threads", "1"}, {"--threads", "5"}};
    std::vector<std::string> states;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const std::string name = "run" + std::to_string(i);
        std::vector<std::string> args = {"--headless",
                                         "--autoplay",
                                         "--seconds",
                                         "600",
                                         "--seed",
                                         "3",
                                         "--offline",
                                         "--prefs",
                                         dir.File(name + ".db"),
                                         "--state-out",
                                         dir.File(name + ".json")};
        args.insert(args.end(), runs[i].begin(), runs[i].end());
        std::string errors;
        ASSERT_EQ(tests::RunProgram(Binary, args, &errors), 0) << errors;
        states.push_back(tests::ReadFile(dir.File(name + ".json")));
    }
    // Comparing everything with run 0 is enough, as equality with one baseline makes all the
    // states equal to each other.
    for (std::size_t i = 1; i < states.size(); ++i)
        EXPECT_EQ(states[i], states[0]) << "run " << i;
    // The player got on: slimes harvested, plots bought.
    EXPECT_NE(states[0].find("\"plotsBought\": [\n    \""), std::string::npos) << states[0];
}

TEST(HeadlessRunTest, BadInputEndsTheRunWithAClearMessageAndTouchesNoSave) {
    tests::TempDir dir;
    WriteFile(dir.File("bad.json"),
              R"({"objects": [{"name": "A", "components": [{"type": "Ghost"}]}]})");
    WriteFile(dir.File("bad-input.txt"), "1 down\nlater up\n");
    // The outputs are checked before the run: a link is never followed (here to a file
    // that must stay as it is), a folder never replaced, and a run never plays to its end
    // only to fail at its last write.
    WriteFile(dir.File("precious.txt"), "keep me");
    // The target is written before the link is made, so a program that followed the link would
    // overwrite real content and be caught by the checks at the end.
    std::filesystem::create_symlink(dir.File("precious.txt"), dir.File("link.json"));
    std::filesystem::create_directory(dir.File("folder"));
    const std::vector<std::string> wander = {"--scene", Scenes + "/wander.json", "--frames", "5"};
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    // An option value that cannot be parsed ends with exit code 2; the cases where a file, path or
    // address is refused end with 1. The messages are fragments to be found anywhere in the error
    // output.
    const std::vector<Case> cases = {
        {{"--headless", "--scene", dir.File("bad.json")},
         1,
         "objects[0].components[0].type: unknown component type \"Ghost\""},
        {{"--headless", "--scene", dir.File("missing.json")}, 1, "cannot read the scene file"},
        {{"--headless", "--scene", Scenes + "/wander.json", "--input", dir.File("bad-input.txt")},
         1,
         "line 2: expected a time in seconds"},
        {{"--headless", "--frames", "many"}, 2, "--frames needs a whole number of frames"},
        {{"--headless", "--state-out", dir.File("link.json")},
         1,
         "--state-out " + dir.File("link.json") + ": it is a symbolic link"},
        {{"--headless", "--state-out", dir.File("folder")}, 1, "it is a directory"},
        {{"--headless", "--state-out", dir.File("missing/state.json")},
         1,
         "--state-out " + dir.File("missing/state.json") + ": its folder"},
        // Checked before the window opens, so no display is needed to see it.
        {{"--screenshot", dir.File("folder")},
         1,
         "--screenshot " + dir.File("folder") + ": it is a directory"},
        {{"--headless", "--ca-file", dir.File("missing-ca.pem")},
         1,
         "cannot use the trust anchor " + dir.File("missing-ca.pem")},
        {{"--headless", "--tracker-url", "http://127.0.0.1:8443/tracker"},
         1,
         "--tracker-url: only https:// tracker addresses are accepted"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // All cases share one save path, so a single look at it after the loop covers every one of
        // them.
        args.insert(args.end(), {"--prefs", dir.File("save.db")});
        // Cases without a scene of their own get a valid one, so that only the fault under test
        // can stop them. The limit of 5 frames keeps a run short should it get past its check.
        if (std::find(args.begin(), args.end(), "--scene") == args.end())
            args.insert(args.end(), wander.begin(), wander.end());
        std::string errors;
        EXPECT_EQ(tests::RunProgram(Binary, args, &errors), c.exitCode) << errors;
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    }
    EXPECT_EQ(tests::ReadFile(dir.File("save.db")), "");
    EXPECT_EQ(tests::ReadFile(dir.File("precious.txt")), "keep me");
    // is_symlink looks at the link itself. Together with the unchanged target, this shows the link
    // was neither written through nor replaced by a regular file.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.json")));
}

}  // namespace
