#pragma once

#include <vector>

#include "engine/core/Ref.h"

namespace engine {
class Engine;
class ProgressRing;
}  // namespace engine

class MountainController;

// Shows how far the mountain being burnt has come with a ring that fills over it, and
// tells when the farmer left a mountain before it melted: a mountain melts only while the
// farmer stands inside it for the whole flame time.
class MeltProgress {
public:
    explicit MeltProgress(engine::Engine& engine) : _engine(engine) {}

    // After a frame, with the game seconds it took; true when a mountain stopped burning
    // without melting in it.
    bool Update(float gameDeltaTime);
    // Finds the mountains of the scene now loaded.
    void SceneLoaded();

private:
    struct Burning {
        engine::Ref<MountainController> mountain;
        engine::Ref<engine::ProgressRing> ring;
        float seconds = 0.0f;
    };

    engine::Engine& _engine;
    std::vector<engine::Ref<MountainController>> _mountains;
    std::vector<Burning> _burning;
};
