/*
 * Loads the default scene once with every component type registered, then turns a slash-separated
 * object path into a widget's pixel rectangle. The constructor fills the registry before loading;
 * Rect depends on that scene and resolves its path through Find.
 */
#include "tests/e2e/FarmLayout.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/Application.h"
#include "app/EngineComponents.h"
#include "app/GameComponents.h"
#include "app/ServicesWiring.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Widget.h"

namespace tests {

FarmLayout::FarmLayout() {
    app::RegisterEngineComponents(_registry);
    app::RegisterGameComponents(_registry);
    app::ServicesWiring::RegisterComponents(_registry);
    std::string error;
    _loaded = engine::SceneLoader(_registry).LoadFile(app::Application::DefaultScenePath(), _scene,
                                                      error);
    EXPECT_TRUE(_loaded) << error;
}

Picture::Rect FarmLayout::Rect(const std::string& path, int width, int height) const {
    const engine::GameObject* object = Find(path);
    const engine::Widget* widget =
        object != nullptr ? object->GetComponent<engine::Widget>() : nullptr;
    // A wrong path or an object without a widget is recorded as a failure that names the path, and
    // the caller gets an empty rectangle.
    EXPECT_NE(widget, nullptr) << path;
    if (widget == nullptr)
        return {};
    const engine::Widget::Rect r = widget->ScreenRect(glm::vec2(width, height));
    // Flips y from bottom-up to top-down: with height 720 and a top edge at 120, the result starts
    // at 600.
    return {static_cast<int>(r.min.x), static_cast<int>(height - r.Max().y),
            static_cast<int>(r.size.x), static_cast<int>(r.size.y)};
}

const engine::GameObject* FarmLayout::Find(const std::string& path) const {
    const engine::GameObject* found = nullptr;
    std::size_t begin = 0;
    while (begin <= path.size()) {
        // The last segment has no slash, so npos is clamped to the size; begin then passes the
        // size and ends the loop.
        const std::size_t end = std::min(path.find('/', begin), path.size());
        const std::string name = path.substr(begin, end - begin);
        if (found == nullptr) {
            for (const auto& root : _scene.objects) {
                if (root->Name() == name)
                    found = root.get();
            }
        } else {
            found = found->FindChild(name);
        }
        if (found == nullptr)
            return nullptr;
        begin = end + 1;
    }
    return found;
}

}  // namespace tests
