#pragma once

#include <string>

#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/SceneLoader.h"
#include "tests/e2e/Picture.h"

namespace engine {
class GameObject;
}

namespace tests {

// The HUD's layout, read from the farm's scene: where the widgets are on a screen of the
// test's size, top-down as pictures count.
class FarmLayout {
public:
    FarmLayout();

    Picture::Rect Rect(const std::string& path, int width, int height) const;

private:
    const engine::GameObject* Find(const std::string& path) const;

    engine::ComponentRegistry _registry;
    engine::SceneData _scene;
    bool _loaded = false;
};

}  // namespace tests
