#pragma once

#include <algorithm>

#include "engine/core/Component.h"

namespace engine {

// A ring that fills clockwise as something takes its time (a mountain melting), hung
// `height` units above its object, `size` screen pixels across per 720 of the screen's
// height. An empty ring is not drawn.
class ProgressRing : public ComponentBase<ProgressRing> {
public:
    float Progress() const { return _progress; }
    void SetProgress(float progress) { _progress = std::clamp(progress, 0.0f, 1.0f); }
    float Height() const { return _height; }
    void SetHeight(float height) { _height = height; }
    float Size() const { return _size; }
    void SetSize(float size) { _size = size > 0.0f ? size : _size; }

private:
    float _progress = 0.0f;
    float _height = 5.0f;
    float _size = 56.0f;
};

}  // namespace engine
