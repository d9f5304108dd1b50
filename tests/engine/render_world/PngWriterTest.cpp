#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <vector>

#include <stb_image.h>

#include "engine/render/PngWriter.h"
#include "tests/support/TempDir.h"

namespace {

TEST(PngWriterTest, WritesThePictureTopRowFirst) {
    tests::TempDir dir;
    // Two by two: red, green on top; blue, white below.
    const std::vector<std::uint8_t> pixels = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    std::string error;
    ASSERT_TRUE(engine::PngWriter::WriteRgb(dir.File("a.png"), 2, 2, pixels, error)) << error;
    int w = 0;
    int h = 0;
    int channels = 0;
    stbi_uc* data = stbi_load(dir.File("a.png").c_str(), &w, &h, &channels, 3);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(data, data + 12), pixels);
    stbi_image_free(data);
}

TEST(PngWriterTest, RefusesAMismatchedPictureAndAnUnwritablePlace) {
    tests::TempDir dir;
    std::string error;
    EXPECT_FALSE(engine::PngWriter::WriteRgb(dir.File("a.png"), 2, 2, {1, 2, 3}, error));
    EXPECT_NE(error.find("no picture"), std::string::npos) << error;
    EXPECT_FALSE(engine::PngWriter::WriteRgb(dir.File("missing/a.png"), 1, 1, {1, 2, 3}, error));
    EXPECT_NE(error.find("cannot write the screenshot"), std::string::npos) << error;
}

// A screenshot that cannot be written whole (here the disk is "full": the file size limit
// stops the write) leaves the one before it as it was, and nothing half-written beside it.
TEST(PngWriterTest, AFailedWriteKeepsTheOldScreenshot) {
    tests::TempDir dir;
    const std::string path = dir.File("shot.png");
    std::string error;
    ASSERT_TRUE(engine::PngWriter::WriteRgb(path, 1, 1, {9, 9, 9}, error)) << error;
    const std::string before = tests::ReadBytes(path);

    // Noise does not compress, so the new picture is far beyond the limit.
    std::vector<std::uint8_t> noise(64 * 64 * 3);
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    small.rlim_cur = before.size() + 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = engine::PngWriter::WriteRgb(path, 64, 64, noise, error);
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    EXPECT_NE(error.find("cannot write the screenshot " + path), std::string::npos) << error;
    EXPECT_EQ(tests::ReadBytes(path), before);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        ++files;
    EXPECT_EQ(files, 1u);
}

}  // namespace
