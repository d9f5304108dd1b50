#pragma once

#include "engine/scene/ComponentRegistry.h"

namespace app {

// Makes the engine's own components (colliders, bodies, navigation, animation, particles,
// renderers, widgets) available to scene files under their class names.
void RegisterEngineComponents(engine::ComponentRegistry& registry);

}  // namespace app
