// Scene files with every component the program registers: a file either loads whole or gives
// a non-empty error, never crashes the loader, and never places an object at a coordinate
// that is not a finite number.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/EngineComponents.h"
#include "app/GameComponents.h"
#include "app/ServicesWiring.h"
#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/SceneLoader.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// Builds the registry on the first call and shares it between inputs, so registration is not
// repeated for each one. The lambda lets it be filled step by step and still be const afterwards.
const engine::ComponentRegistry& Registry() {
    static const engine::ComponentRegistry registry = [] {
        engine::ComponentRegistry made;
        app::RegisterEngineComponents(made);
        app::RegisterGameComponents(made);
        app::ServicesWiring::RegisterComponents(made);
        return made;
    }();
    return registry;
}

// Checks local position, scale and rotation, then descends into the children, so a bad value deep
// under a finite parent is still found.
bool IsFinite(const engine::GameObject& object) {
    const engine::Transform& t = object.GetTransform();
    const glm::vec3& p = t.LocalPosition();
    const glm::vec3& s = t.LocalScale();
    const glm::quat& r = t.LocalRotation();
    // Both NaN and the infinities fail this test.
    for (const float value : {p.x, p.y, p.z, s.x, s.y, s.z, r.x, r.y, r.z, r.w}) {
        if (!std::isfinite(value))
            return false;
    }
    for (const engine::GameObject* child : object.Children()) {
        if (!IsFinite(*child))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::SilentLogSink silence;
    // A view, not a copy: it is valid only while the fuzzer's buffer is, which covers this whole
    // call.
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    engine::SceneLoader loader(Registry());
    engine::SceneData scene;
    std::string error;
    // A refusal must be complete: a message is given and neither list holds a partly built scene.
    // The loop below then has nothing to visit.
    if (!loader.LoadText(text, scene, error)) {
        fuzz::Require(!error.empty(), "a refused scene says why");
        fuzz::Require(scene.objects.empty() && scene.templates.empty(),
                      "a refused scene gives nothing");
    }
    // The braces hold pointers, so the two lists are walked in place without being copied.
    for (const auto& list : {&scene.objects, &scene.templates}) {
        for (const auto& object : *list)
            fuzz::Require(IsFinite(*object), "a loaded object has a finite transform");
    }
    return 0;
}
