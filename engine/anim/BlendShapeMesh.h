#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"

namespace engine {

// A mesh with named blend shapes (morph targets), each with a weight from 0 to 100; the
// renderer blends the named mesh's shapes by these weights.
class BlendShapeMesh : public ComponentBase<BlendShapeMesh> {
public:
    static constexpr float MaxWeight = 100.0f;

    const std::string& MeshName() const { return _meshName; }
    void SetMeshName(std::string name) { _meshName = std::move(name); }

    // Adds a shape and returns its index; a name already present keeps its index.
    int AddBlendShape(std::string name, float weight = 0.0f);
    int BlendShapeCount() const { return static_cast<int>(_shapes.size()); }
    // The index of the named shape, or -1.
    int GetBlendShapeIndex(std::string_view name) const;
    const std::string& GetBlendShapeName(int index) const;
    // Weights are held to 0..100. An index that names no shape (such as the -1 of an
    // unknown name) is reported once and ignored.
    void SetBlendShapeWeight(int index, float weight);
    // 0 for an index that names no shape.
    float GetBlendShapeWeight(int index) const;

private:
    struct Shape {
        std::string name;
        float weight = 0.0f;
    };

    bool Valid(int index) const;
    void ReportBadIndex(int index) const;

    std::string _meshName;
    std::vector<Shape> _shapes;
    mutable bool _reportedBadIndex = false;
};

}  // namespace engine
