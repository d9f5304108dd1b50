#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tests {

// A PNG file's pixels, for tests that look at the game's screenshots. Rectangles are in
// pixels from the top left.
class Picture {
public:
    struct Rgb {
        int r = 0;
        int g = 0;
        int b = 0;
    };
    struct Rect {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };

    // False when the file is not a readable picture.
    bool Load(const std::string& path);

    int Width() const { return _width; }
    int Height() const { return _height; }
    Rgb At(int x, int y) const;

    // The share (0..1) of the rectangle's pixels that pass the test; the rectangle is
    // clipped to the picture.
    double Share(const Rect& rect, const std::function<bool(const Rgb&)>& test) const;
    // The share of the rectangle's pixels that differ from the other picture's by more
    // than a little (either picture's noise).
    double ShareDifferent(const Picture& other, const Rect& rect) const;
    std::size_t DistinctColors() const;

private:
    int _width = 0;
    int _height = 0;
    std::vector<std::uint8_t> _pixels;
};

}  // namespace tests
