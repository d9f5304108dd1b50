#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// Writes pictures as PNG files.
class PngWriter {
public:
    // RGB rows from the top, width × height × 3 bytes. False with a reason when the
    // picture does not match its size or the file cannot be written.
    [[nodiscard]] static bool WriteRgb(const std::string& path, int width, int height,
                                       const std::vector<std::uint8_t>& pixels, std::string& error);
};

}  // namespace engine
