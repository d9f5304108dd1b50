/*
 * Decodes an image file with stb_image into packed 8-bit RGB rows and measures it by counting
 * pixels. At reads that buffer without a bounds check, so the two share methods clip their
 * rectangle to the picture before they call it.
 */
#include "tests/e2e/Picture.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

#include <stb_image.h>

namespace tests {

bool Picture::Load(const std::string& path) {
    int channels = 0;
    // The final 3 makes stb_image convert to three channels, so the buffer is width * height * 3
    // bytes whatever `channels` reports.
    stbi_uc* data = stbi_load(path.c_str(), &_width, &_height, &channels, 3);
    if (data == nullptr)
        return false;
    _pixels.assign(data, data + static_cast<std::size_t>(_width) * _height * 3);
    stbi_image_free(data);
    return true;
}

Picture::Rgb Picture::At(int x, int y) const {
    // In a picture 100 wide, (5, 2) is pixel 205 and starts at byte 615.
    const std::size_t i = (static_cast<std::size_t>(y) * _width + x) * 3;
    return {_pixels[i], _pixels[i + 1], _pixels[i + 2]};
}

double Picture::Share(const Rect& rect, const std::function<bool(const Rgb&)>& test) const {
    const int x0 = std::max(0, rect.x);
    const int y0 = std::max(0, rect.y);
    const int x1 = std::min(_width, rect.x + rect.width);
    const int y1 = std::min(_height, rect.y + rect.height);
    int total = 0;
    int passed = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            ++total;
            passed += test(At(x, y)) ? 1 : 0;
        }
    }
    // A rectangle wholly outside the picture runs no loop step; its share is 0 rather than a
    // division by zero.
    return total > 0 ? static_cast<double>(passed) / total : 0.0;
}

double Picture::ShareDifferent(const Picture& other, const Rect& rect) const {
    // The clipping below uses this picture's size only, so equal sizes also keep other.At within
    // its buffer.
    if (other._width != _width || other._height != _height)
        return 1.0;
    const int x0 = std::max(0, rect.x);
    const int y0 = std::max(0, rect.y);
    const int x1 = std::min(_width, rect.x + rect.width);
    const int y1 = std::min(_height, rect.y + rect.height);
    int total = 0;
    int different = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const Rgb a = At(x, y);
            const Rgb b = other.At(x, y);
            ++total;
            // Channel differences are summed: 10 in each makes 30 and still counts as equal, 31
            // does not.
            if (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 30)
                ++different;
        }
    }
    return total > 0 ? static_cast<double>(different) / total : 0.0;
}

std::size_t Picture::DistinctColors() const {
    std::unordered_set<std::uint32_t> colors;
    for (std::size_t i = 0; i + 2 < _pixels.size(); i += 3)
        colors.insert((_pixels[i] << 16) | (_pixels[i + 1] << 8) | _pixels[i + 2]);
    return colors.size();
}

}  // namespace tests
