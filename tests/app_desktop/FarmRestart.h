#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/Application.h"
#include "app/EngineComponents.h"
#include "app/GameComponents.h"
#include "app/ServicesWiring.h"
#include "engine/core/Engine.h"
#include "engine/nav/NavigationWorld.h"
#include "engine/scene/SceneLoader.h"
#include "platform/Platform.h"
#include "tests/support/MemoryPreferences.h"

namespace tests {

// The farm's own scene on a store in memory that outlives the runs, so a test can quit
// the game and start it again on the same save.
class FarmRestart : public ::testing::Test {
protected:
    static constexpr float Dt = 1.0f / 60.0f;

    FarmRestart() {
        app::RegisterEngineComponents(_registry);
        app::RegisterGameComponents(_registry);
        app::ServicesWiring::RegisterComponents(_registry);
        platform::Platform::Current().preferences = &prefs;
    }
    ~FarmRestart() override {
        Quit();
        platform::Platform::Current().preferences = nullptr;
    }

    // A new run: a fresh engine (the game's and the client's process-wide state went with the
    // last one) with the farm's scene loaded and navigation built.
    engine::Engine& Launch() {
        Quit();
        _engine = std::make_unique<engine::Engine>();
        EXPECT_TRUE(LoadScene());
        return *_engine;
    }
    // Loads the scene again into the running engine, as starting the farm over does.
    bool LoadScene() {
        engine::SceneData scene;
        std::string error;
        if (!engine::SceneLoader(_registry).LoadFile(app::Application::DefaultScenePath(), scene,
                                                     error)) {
            ADD_FAILURE() << error;
            return false;
        }
        _engine->AdoptTemplates(std::move(scene.templates));
        EXPECT_TRUE(_engine->LoadScene(std::move(scene.objects)));
        return engine::NavigationWorld::Of(*_engine).Build();
    }
    void Quit() { _engine.reset(); }

    MemoryPreferences prefs;

private:
    engine::ComponentRegistry _registry;
    std::unique_ptr<engine::Engine> _engine;
};

}  // namespace tests
