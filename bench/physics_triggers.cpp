#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/CapsuleCollider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"

namespace {

using engine::Engine;
using engine::GameObject;

// A farm of the given number of colliders at a constant density, so the ground grows with
// the count: 40% slimes (small sphere triggers on bodies, wandering), and the rest static
// fences and plot zones (boxes) and trees (capsules) without bodies.
class Farm {
public:
    explicit Farm(int colliders) : _random(42) {
        constexpr float SquareMetresPerCollider = 9.0f;
        _side = std::sqrt(SquareMetresPerCollider * static_cast<float>(colliders));
        for (int i = 0; i < colliders; ++i) {
            GameObject& o = engine.CreateObject("thing");
            o.GetTransform().SetPosition({Uniform(0, _side), 0, Uniform(0, _side)});
            const int kind = i % 20;
            if (kind < 8) {
                auto& sphere = o.AddComponent<engine::SphereCollider>();
                sphere.SetRadius(0.4f);
                sphere.SetIsTrigger(true);
                o.AddComponent<engine::Rigidbody>().SetIsKinematic(true);
                o.GetTransform().SetPosition({Uniform(0, _side), 0.4f, Uniform(0, _side)});
                slimes.push_back(&o);
            } else if (kind < 12) {
                o.GetTransform().SetEulerAngles({0, Uniform(0, 180), 0});
                o.AddComponent<engine::BoxCollider>().SetSize({2.0f, 1.0f, 0.2f});
            } else if (kind < 15) {
                auto& plot = o.AddComponent<engine::BoxCollider>();
                plot.SetSize({3.0f, 0.3f, 3.0f});
                plot.SetIsTrigger(true);
            } else {
                auto& tree = o.AddComponent<engine::CapsuleCollider>();
                tree.SetRadius(0.3f);
                tree.SetHeight(3.0f);
                tree.SetCenter({0, 1.5f, 0});
            }
        }
        // The first frame starts every component, so all of them take part from now on.
        engine.Frame(0.02f);
    }

    // Every slime wanders a little, as between two physics steps.
    void Wander() {
        for (GameObject* slime : slimes) {
            glm::vec3 p = slime->GetTransform().Position();
            p.x = std::fmod(p.x + Uniform(-0.1f, 0.1f) + _side, _side);
            p.z = std::fmod(p.z + Uniform(-0.1f, 0.1f) + _side, _side);
            slime->GetTransform().SetPosition(p);
        }
    }

    Engine engine;
    std::vector<GameObject*> slimes;

private:
    float Uniform(float low, float high) {
        return std::uniform_real_distribution<float>(low, high)(_random);
    }

    std::mt19937 _random;
    float _side;
};

// One physics step's trigger detection and delivery, without the rest of the frame.
void BM_TriggerDetection(benchmark::State& state) {
    Farm farm(static_cast<int>(state.range(0)));
    engine::PhysicsWorld& world = engine::PhysicsWorld::Of(farm.engine);
    for (auto _ : state) {
        state.PauseTiming();
        farm.Wander();
        state.ResumeTiming();
        world.Step();
    }
    state.counters["contacts"] = static_cast<double>(world.ContactCount());
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_TriggerDetection)
    ->Arg(200)
    ->Arg(2000)
    ->Arg(20000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity();

}  // namespace
