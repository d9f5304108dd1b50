#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/scene/ComponentRegistry.h"

namespace engine {

// The objects of a scene file, built but not yet running: the scene's root objects and the
// templates that components may copy at run time.
struct SceneData {
    std::vector<std::unique_ptr<GameObject>> objects;
    std::vector<std::unique_ptr<GameObject>> templates;
};

// Reads scene files:
//
//   {"templates": [object...], "objects": [object...], "layers": {...} (see LayerTable)}
//   object = {"name": "Barn", "tag": "Barn", "active": true,
//             "position": [x, y, z], "rotation": [x, y, z] (Euler degrees), "scale": [x, y, z],
//             "components": [{"type": "BoxCollider", "size": [1, 1, 1], ...}, ...],
//             "children": [object...]}
//
// A component's other members are its fields by name. References between objects are
// {"ref": "Farm/Barn"} (a scene object by its path of names) or {"template": "Slime/Body"}
// (an object of a template). Every error names the JSON path of the bad entry, and a file
// with an error gives nothing at all.
class SceneLoader {
public:
    // The deepest nesting of arrays and objects a file may have, as for every JSON text the
    // program reads; the farm needs 17.
    static constexpr int MaxDepth = 512;

    explicit SceneLoader(const ComponentRegistry& registry) : _registry(registry) {}

    [[nodiscard]] bool LoadText(std::string_view text, SceneData& out, std::string& error) const;
    [[nodiscard]] bool LoadFile(const std::string& path, SceneData& out, std::string& error) const;

private:
    const ComponentRegistry& _registry;
};

}  // namespace engine
