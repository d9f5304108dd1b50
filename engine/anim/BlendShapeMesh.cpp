/*
 * Shapes sit in a list that only grows, so an index stays good for the life of the component.
 * Callers look a name up once and then set or read weights by index; each weight is clamped on its
 * way in, and both weight accessors check the index first.
 */
#include "engine/anim/BlendShapeMesh.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Diagnostics.h"
#include "engine/core/GameObject.h"

namespace engine {

namespace {

float ClampWeight(float weight) {
    // NaN would otherwise pass the clamp unchanged.
    if (std::isnan(weight))
        return 0.0f;
    // Infinities are brought to the nearer end: 130 and +infinity both become 100.
    return std::clamp(weight, 0.0f, BlendShapeMesh::MaxWeight);
}

}  // namespace

int BlendShapeMesh::AddBlendShape(std::string name, float weight) {
    int index = GetBlendShapeIndex(name);
    if (index < 0) {
        _shapes.push_back({std::move(name), 0.0f});
        index = BlendShapeCount() - 1;
    }
    // Runs for an existing shape as well, so adding a name again without a weight resets it to 0.
    _shapes[static_cast<std::size_t>(index)].weight = ClampWeight(weight);
    return index;
}

int BlendShapeMesh::GetBlendShapeIndex(std::string_view name) const {
    for (std::size_t i = 0; i < _shapes.size(); ++i) {
        if (_shapes[i].name == name)
            return static_cast<int>(i);
    }
    return -1;
}

const std::string& BlendShapeMesh::GetBlendShapeName(int index) const {
    static const std::string none;
    // The reference points into the list, so it holds only until AddBlendShape next adds a shape.
    return Valid(index) ? _shapes[static_cast<std::size_t>(index)].name : none;
}

bool BlendShapeMesh::Valid(int index) const {
    return index >= 0 && index < BlendShapeCount();
}

void BlendShapeMesh::ReportBadIndex(int index) const {
    // Once per component: the usual cause is a misspelt shape name set every frame.
    if (_reportedBadIndex)
        return;
    // Never reset, so a different bad index later on is silent too. The flag is mutable because
    // the const getter reports as well.
    _reportedBadIndex = true;
    Diagnostics::Error("BlendShapeMesh on '" + GetGameObject().Name() + "' has no blend shape " +
                       std::to_string(index) + " (it has " + std::to_string(BlendShapeCount()) +
                       ").");
}

void BlendShapeMesh::SetBlendShapeWeight(int index, float weight) {
    if (!Valid(index)) {
        ReportBadIndex(index);
        return;
    }
    _shapes[static_cast<std::size_t>(index)].weight = ClampWeight(weight);
}

float BlendShapeMesh::GetBlendShapeWeight(int index) const {
    if (!Valid(index)) {
        ReportBadIndex(index);
        return 0.0f;
    }
    return _shapes[static_cast<std::size_t>(index)].weight;
}

}  // namespace engine
