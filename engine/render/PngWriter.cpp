#include "engine/render/PngWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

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

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

struct Sink {
    std::FILE* file = nullptr;
    bool failed = false;
};

void WriteChunk(void* context, void* data, int size) {
    auto* sink = static_cast<Sink*>(context);
    if (size > 0 && std::fwrite(data, 1, static_cast<std::size_t>(size), sink->file) !=
                        static_cast<std::size_t>(size))
        sink->failed = true;
}

}  // namespace

bool PngWriter::WriteRgb(const std::string& path, int width, int height,
                         const std::vector<std::uint8_t>& pixels, std::string& error) {
    if (width <= 0 || height <= 0 ||
        pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) {
        error = "cannot write the screenshot " + path + ": there is no picture to write";
        return false;
    }
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        error = "cannot write the screenshot " + path + ": " + std::strerror(errno);
        return false;
    }
    Sink sink{file.get(), false};
    const int written =
        stbi_write_png_to_func(WriteChunk, &sink, width, height, 3, pixels.data(), width * 3);
    const bool closed = std::fclose(file.release()) == 0;
    if (written == 0 || sink.failed || !closed) {
        error = "cannot write the screenshot " + path + ": the file could not be written";
        std::remove(path.c_str());
        return false;
    }
    return true;
}

}  // namespace engine
