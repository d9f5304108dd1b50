#include <gtest/gtest.h>

#include <cstdint>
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

}  // namespace
