#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/render/MeshData.h"

namespace engine {

// The farm's meshes, built in code: scene files name a mesh ("slime", "barn") and this
// makes it, so the game needs no model files. Sizes are world units around the object's
// origin as the scene places it (the ground at y 0 for standing objects). Faces that carry
// the object's own colour are shaded by it; details such as eyes, roofs and trims have
// fixed colours of their own.
class ProceduralMeshes {
public:
    // The mesh drawn for a name that is none of the known ones.
    static constexpr std::string_view FallbackName = "cube";
    // Every particle of every effect.
    static constexpr std::string_view ParticleName = "particle";
    // A flat disc of radius 1 on the ground, drawn see-through by its colour's alpha.
    static constexpr std::string_view ShadowName = "shadow";

    // Every name with a mesh of its own, the fallback and the particle included.
    static const std::vector<std::string>& Names();
    static bool Has(std::string_view name);
    // The named mesh; the fallback cube for an unknown name.
    static MeshData Build(std::string_view name);
};

}  // namespace engine
