#include "engine/render/PngWriter.h"

#include "platform/OutputFile.h"

// stb's single-file writer is compiled here, once; its code is not ours to warn about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wpedantic"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace engine {

namespace {

void AppendChunk(void* context, void* data, int size) {
    if (size > 0)
        static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                                   static_cast<std::size_t>(size));
}

}  // namespace

bool PngWriter::WriteRgb(const std::string& path, int width, int height,
                         const std::vector<std::uint8_t>& pixels, std::string& error) {
    if (width <= 0 || height <= 0 ||
        pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) {
        error = "cannot write the screenshot " + path + ": there is no picture to write";
        return false;
    }
    // The whole file is made in memory first, so the target is replaced in one step and an
    // encoding failure never touches an older screenshot.
    std::string png;
    if (stbi_write_png_to_func(AppendChunk, &png, width, height, 3, pixels.data(), width * 3) ==
        0) {
        error = "cannot write the screenshot " + path + ": the picture could not be encoded";
        return false;
    }
    if (!platform::OutputFile::Write(path, png, error)) {
        error = "cannot write the screenshot " + path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace engine
