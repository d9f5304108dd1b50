#pragma once

#include "engine/core/Component.h"

namespace engine {

// A shape that names a colour without colour, drawn over its object: a circle, a
// triangle, a square or a cross for the colour indices 0 to 3. On an object with an
// Image it sits in the image's corner; on an object in the world it hangs `height` units
// above the object, at `size` screen pixels per 720 of the screen's height.
class ColourMark : public ComponentBase<ColourMark> {
public:
    static constexpr int Shapes = 4;

    int Shape() const { return _shape; }
    void SetShape(int shape) { _shape = shape >= 0 && shape < Shapes ? shape : 0; }
    float Height() const { return _height; }
    void SetHeight(float height) { _height = height; }
    float Size() const { return _size; }
    void SetSize(float size) { _size = size > 0.0f ? size : _size; }

private:
    int _shape = 0;
    float _height = 2.0f;
    float _size = 18.0f;
};

}  // namespace engine
