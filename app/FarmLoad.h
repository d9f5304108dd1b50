#pragma once

#include <string>

#include "engine/core/Engine.h"
#include "engine/scene/SceneLoader.h"

namespace app {

// Puts the farm's objects into an engine and bakes its navigation, which keeps its full
// detail around the farmer: the step every run (desktop or browser) takes at its start and
// when the farm is started over. Between frames only, as every scene load is.
class FarmLoad {
public:
    [[nodiscard]] static bool Into(engine::Engine& engine, engine::SceneData scene,
                                   std::string& error);
};

}  // namespace app
