/*
 * Lays out small navigation scenes in a real engine and steps them at a fixed sixtieth of a
 * second. The layout helpers return the component they add, so a test can adjust it before calling
 * Build on World(). Paths are requested after that, and the run helpers advance the frames in
 * which agents move.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <glm/glm.hpp>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/nav/NavMeshObstacle.h"
#include "engine/nav/NavMeshSource.h"
#include "engine/nav/NavigationWorld.h"
#include "tests/support/LogCapture.h"

namespace tests {

constexpr float Dt = 1.0f / 60.0f;

// An engine with helpers to lay out walkable boxes, obstacles and agents. Ground boxes are a
// unit thick with their top face at the given height.
class NavFixture : public ::testing::Test {
protected:
    engine::NavMeshSource& Ground(const glm::vec3& topCenter, float width, float depth,
                                  int area = 0) {
        engine::GameObject& o = engine.CreateObject("Ground");
        // Half the thickness below the given height: for height 0 the centre is at -0.5 and the
        // box spans -1 to 0.
        o.GetTransform().SetPosition(topCenter - glm::vec3(0.0f, 0.5f, 0.0f));
        auto& source = o.AddComponent<engine::NavMeshSource>();
        source.SetSize({width, 1.0f, depth});
        source.SetArea(area);
        return source;
    }

    engine::NavMeshObstacle& Obstacle(const glm::vec3& groundCenter, const glm::vec3& size,
                                      float yawDegrees = 0.0f) {
        engine::GameObject& o = engine.CreateObject("Obstacle");
        // Raised by half its height so that its base rests on the ground point.
        o.GetTransform().SetPosition(groundCenter + glm::vec3(0.0f, 0.5f * size.y, 0.0f));
        o.GetTransform().SetEulerAngles({0.0f, yawDegrees, 0.0f});
        auto& obstacle = o.AddComponent<engine::NavMeshObstacle>();
        obstacle.SetSize(size);
        return obstacle;
    }

    engine::NavMeshAgent& Agent(const glm::vec3& position, const std::string& name = "Agent") {
        engine::GameObject& o = engine.CreateObject(name);
        o.GetTransform().SetPosition(position);
        return o.AddComponent<engine::NavMeshAgent>();
    }

    engine::NavigationWorld& World() { return engine::NavigationWorld::Of(engine); }

    void Run(float seconds) {
        // Rounded to the nearest frame, as a quotient a hair under 60 would otherwise be cut to
        // 59.
        const int frames = static_cast<int>(seconds / Dt + 0.5f);
        for (int i = 0; i < frames; ++i)
            engine.Frame(Dt);
    }

    // Runs until the agent has no path any more, at most the given time. Returns the frames.
    int RunUntilArrived(const engine::NavMeshAgent& agent, float maxSeconds) {
        const int frames = static_cast<int>(maxSeconds / Dt);
        for (int i = 0; i < frames; ++i) {
            engine.Frame(Dt);
            // A pending request may have no path yet, so both must be clear before the agent
            // counts as arrived.
            if (!agent.HasPath() && !agent.PathPending())
                return i + 1;
        }
        // Time ran out; callers check for a result of at least 0.
        return -1;
    }

    static glm::vec3 Position(const engine::NavMeshAgent& agent) {
        return agent.GetTransform().Position();
    }

    static float Flat(const glm::vec3& a, const glm::vec3& b) {
        return glm::distance(glm::vec2(a.x, a.z), glm::vec2(b.x, b.z));
    }

    // Declared before the engine, so it is constructed first and destroyed last.
    LogCapture log;
    engine::Engine engine;
};

}  // namespace tests
