#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/WorkerPool.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/Broadphase.h"
#include "engine/physics/CapsuleCollider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"
#include "tests/engine/physics/Probe.h"

namespace {

using engine::Collider;
using engine::Engine;
using engine::GameObject;

// A crowd of every shape, size, rotation and scale: spread out, packed into one spot (many
// colliders per grid cell), a few far away, and a few so big that they skip the grid. Each
// is a trigger on its own body, so every overlapping pair counts.
class Crowd {
public:
    explicit Crowd(unsigned seed) : _random(seed) {
        for (int i = 0; i < 400; ++i) {
            glm::vec3 position;
            if (i < 280) {
                position = {Uniform(-20, 20), Uniform(-2, 2), Uniform(-20, 20)};
            } else if (i < 380) {
                position = {Uniform(3, 5), Uniform(0, 2), Uniform(3, 5)};
            } else if (i < 395) {
                position = {Uniform(1e5f, 1e5f + 5), 0, Uniform(-1e5f, -1e5f + 5)};
            } else {
                position = {Uniform(-10, 10), 0, Uniform(-10, 10)};
            }
            const bool huge = i >= 395;
            Add(std::to_string(i), position, huge);
        }
    }

    Engine engine;
    std::vector<std::string> journal;
    std::vector<GameObject*> objects;
    std::vector<Collider*> colliders;

    // Moves everything a little, some a lot.
    void Shake() {
        for (GameObject* o : objects) {
            const float reach = Uniform(0, 1) < 0.1f ? 8.0f : 0.7f;
            const glm::vec3 p = o->GetTransform().Position();
            o->GetTransform().SetPosition(p + glm::vec3(Uniform(-reach, reach),
                                                        Uniform(-reach, reach),
                                                        Uniform(-reach, reach)));
        }
    }

    // Every overlapping pair (by index, lower first), found by testing all of them.
    std::vector<std::pair<int, int>> OverlappingPairs() const {
        std::vector<std::pair<int, int>> pairs;
        for (std::size_t i = 0; i < colliders.size(); ++i) {
            const engine::Shape a = colliders[i]->WorldShape();
            for (std::size_t j = i + 1; j < colliders.size(); ++j) {
                if (a.Overlaps(colliders[j]->WorldShape()))
                    pairs.emplace_back(static_cast<int>(i), static_cast<int>(j));
            }
        }
        return pairs;
    }

    float Uniform(float low, float high) {
        return std::uniform_real_distribution<float>(low, high)(_random);
    }

private:
    void Add(const std::string& name, const glm::vec3& position, bool huge) {
        GameObject& o = engine.CreateObject(name);
        o.GetTransform().SetPosition(position);
        o.GetTransform().SetEulerAngles({Uniform(0, 360), Uniform(0, 360), Uniform(0, 360)});
        o.GetTransform().SetLocalScale({Uniform(0.5f, 2), Uniform(0.5f, 2), Uniform(0.5f, 2)});
        Collider* collider;
        const int kind = static_cast<int>(Uniform(0, 3));
        if (kind == 0) {
            auto& c = o.AddComponent<engine::SphereCollider>();
            c.SetRadius(huge ? 15 : Uniform(0.1f, 1));
            collider = &c;
        } else if (kind == 1) {
            auto& c = o.AddComponent<engine::CapsuleCollider>();
            c.SetRadius(Uniform(0.1f, 0.6f));
            c.SetHeight(huge ? 40 : Uniform(0.2f, 3));
            c.SetDirection(static_cast<int>(Uniform(0, 3)) % 3);
            collider = &c;
        } else {
            auto& c = o.AddComponent<engine::BoxCollider>();
            c.SetSize(huge ? glm::vec3(30, 2, 30)
                           : glm::vec3(Uniform(0.1f, 2), Uniform(0.1f, 2), Uniform(0.1f, 2)));
            collider = &c;
        }
        collider->SetIsTrigger(true);
        o.AddComponent<engine::Rigidbody>();
        o.AddComponent<tests::Probe>(&journal, name);
        objects.push_back(&o);
        colliders.push_back(collider);
    }

    std::mt19937 _random;
};

std::vector<std::string> Lines(const std::vector<std::pair<int, int>>& pairs,
                               const std::string& hook) {
    std::vector<std::string> lines;
    for (const auto& [i, j] : pairs) {
        lines.push_back(std::to_string(i) + "." + hook + "(" + std::to_string(j) + ")");
        lines.push_back(std::to_string(j) + "." + hook + "(" + std::to_string(i) + ")");
    }
    return lines;
}

std::vector<std::string> Sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(BroadphaseTest, FindsExactlyThePairsThatTestingAllPairsFinds) {
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Crowd crowd(seed);
        crowd.engine.Frame(0.02f);
        const auto before = crowd.OverlappingPairs();
        ASSERT_GT(before.size(), 100u);
        EXPECT_EQ(Sorted(crowd.journal), Sorted(Lines(before, "Enter")));

        // After a shake: pairs in both states stay, new ones enter, gone ones exit.
        crowd.Shake();
        crowd.journal.clear();
        crowd.engine.Frame(0.02f);
        const auto after = crowd.OverlappingPairs();
        std::vector<std::pair<int, int>> stayed, entered, exited;
        std::set_intersection(before.begin(), before.end(), after.begin(), after.end(),
                              std::back_inserter(stayed));
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                            std::back_inserter(entered));
        std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                            std::back_inserter(exited));
        ASSERT_FALSE(entered.empty());
        ASSERT_FALSE(exited.empty());
        std::vector<std::string> expected = Lines(stayed, "Stay");
        for (auto& line : Lines(entered, "Enter"))
            expected.push_back(line);
        for (auto& line : Lines(exited, "Exit"))
            expected.push_back(line);
        EXPECT_EQ(Sorted(crowd.journal), Sorted(expected));
    }
}

TEST(BroadphaseTest, OverlapSphereFindsTheCollidersTakingPartThatOverlapIt) {
    Crowd crowd(7);
    crowd.engine.Frame(0.02f);
    crowd.colliders[0]->SetEnabled(false);
    engine::PhysicsWorld& world = engine::PhysicsWorld::Of(crowd.engine);
    for (int k = 0; k < 20; ++k) {
        const glm::vec3 center = k == 0
                                     ? crowd.objects[0]->GetTransform().Position()
                                     : glm::vec3(crowd.Uniform(-20, 20), 0, crowd.Uniform(-20, 20));
        const float radius = crowd.Uniform(0.5f, 4);
        const engine::Shape query = engine::Shape::Sphere(center, radius);
        std::vector<Collider*> expected;
        for (Collider* c : crowd.colliders) {
            if (c->TakesPart() && c->WorldShape().Overlaps(query))
                expected.push_back(c);
        }
        EXPECT_EQ(world.OverlapSphere(center, radius), expected);
    }
}

// Boxes drift, jump across the ground, grow tall or huge, stand still for a moment or for
// long (long enough to count as still, and then wake), change flags or layer, leave and come back
// under new or reused keys, with a mix of flags and layers; only what changed is handed
// over, and now and then every box again as it was. Each step the broadphase must find
// exactly the pairs that testing all of them finds.
TEST(BroadphaseTest, SweepFindsThePairsThatTestingAllPairsFindsWhileBoxesMoveComeAndGo) {
    using Box = engine::Broadphase::Box;
    std::mt19937 random(11);
    auto uniform = [&](float low, float high) {
        return std::uniform_real_distribution<float>(low, high)(random);
    };
    auto place = [&](Box& box, glm::vec3 center) {
        const float roll = uniform(0, 1);
        // Mostly small, some tall in z (several rows), a few ground-sized.
        const glm::vec3 half =
            roll < 0.8f    ? glm::vec3(uniform(0.1f, 1), uniform(0.1f, 1), uniform(0.1f, 1))
            : roll < 0.97f ? glm::vec3(uniform(0.1f, 1), uniform(0.1f, 1), uniform(2, 9))
                           : glm::vec3(uniform(10, 30), 1, uniform(10, 30));
        box.bounds = {center - half, center + half};
    };
    engine::Broadphase broadphase;
    struct Keyed {
        std::uint32_t key;
        Box box;
        bool sleeper;  // mostly stands still
    };
    std::vector<Keyed> boxes;
    std::vector<std::uint32_t> freeKeys;
    std::uint32_t nextKey = 0;
    auto add = [&] {
        Box box{};
        box.flags = static_cast<std::uint8_t>(random() % 4);
        box.layer = static_cast<std::uint8_t>(random() % 3);
        box.contactLayers = random() % 5 == 0 ? 0x3u : engine::Collider::AllLayers;
        place(box, {uniform(-40, 40), uniform(-1, 1), uniform(-40, 40)});
        std::uint32_t key = nextKey;
        if (!freeKeys.empty() && random() % 2 == 0) {
            key = freeKeys.back();
            freeKeys.pop_back();
        } else {
            ++nextKey;
        }
        boxes.push_back({key, box, random() % 5 < 2});
        broadphase.Set(key, box);
    };
    for (int i = 0; i < 600; ++i)
        add();

    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    std::size_t found = 0;
    constexpr int Steps = 3 * static_cast<int>(engine::Broadphase::StillSteps);
    for (int step = 0; step < Steps; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        ASSERT_EQ(broadphase.Count(), boxes.size());
        broadphase.FindPairs(pairs);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> got;
        for (auto [p, q] : pairs)
            got.emplace_back(std::min(p, q), std::max(p, q));
        std::sort(got.begin(), got.end());
        std::vector<std::pair<std::uint32_t, std::uint32_t>> expected;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            for (std::size_t j = i + 1; j < boxes.size(); ++j) {
                const Box& a = boxes[i].box;
                const Box& b = boxes[j].box;
                if (engine::Broadphase::MayMeet(a, b) && a.bounds.Intersects(b.bounds))
                    expected.emplace_back(std::min(boxes[i].key, boxes[j].key),
                                          std::max(boxes[i].key, boxes[j].key));
            }
        }
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(got, expected);
        found += got.size();

        // Sleepers stand still but for a rare step, a third of the others stand still; the
        // rest drift a little and some jump far, and a few change flags or layer. Twice the crowd
        // is mirrored in x, which reverses every row (too much for re-sorting last step's order).
        // Every seventh step every box that stood still is handed over again as it was. A fortieth
        // leave, as many new ones come, some under the keys just freed.
        const bool mirror = step == Steps / 2 || step == Steps - 4;
        for (Keyed& keyed : boxes) {
            Box& box = keyed.box;
            if (!mirror && uniform(0, 1) < (keyed.sleeper ? 0.97f : 0.33f)) {
                if (step % 7 == 3)
                    broadphase.Set(keyed.key, box);
                continue;
            }
            if (uniform(0, 1) < 0.05f) {
                place(box, {uniform(-40, 40), uniform(-1, 1), uniform(-40, 40)});
            } else {
                const glm::vec3 drift(uniform(-0.3f, 0.3f), uniform(-0.1f, 0.1f),
                                      uniform(-0.3f, 0.3f));
                box.bounds.min += drift;
                box.bounds.max += drift;
            }
            if (uniform(0, 1) < 0.05f)
                box.flags = static_cast<std::uint8_t>(random() % 4);
            if (uniform(0, 1) < 0.05f)
                box.layer = static_cast<std::uint8_t>(random() % 3);
            if (mirror)
                box.bounds = {{-box.bounds.max.x, box.bounds.min.y, box.bounds.min.z},
                              {-box.bounds.min.x, box.bounds.max.y, box.bounds.max.z}};
            broadphase.Set(keyed.key, box);
        }
        std::shuffle(boxes.begin(), boxes.end(), random);
        while (boxes.size() > 585) {
            broadphase.Remove(boxes.back().key);
            freeKeys.push_back(boxes.back().key);
            boxes.pop_back();
        }
        while (boxes.size() < 600)
            add();
    }
    EXPECT_GT(found, static_cast<std::size_t>(Steps) * 100u);
}

}  // namespace

namespace {

// A crowd big enough to be measured on a pool: the same moves give the same contacts,
// in the same order, whether the volumes are worked out on one thread or on four.
std::vector<std::string> CrowdJournal(std::shared_ptr<engine::WorkerPool> pool) {
    Engine engine;
    engine::PhysicsWorld::Of(engine).SetWorkerPool(std::move(pool));
    std::vector<std::string> journal;
    std::mt19937 random(5);
    auto uniform = [&](float low, float high) {
        return std::uniform_real_distribution<float>(low, high)(random);
    };
    std::vector<GameObject*> movers;
    for (int i = 0; i < 1500; ++i) {
        // Every tenth rides on a cart, so a moving parent moves it.
        GameObject* parent = nullptr;
        if (i % 10 == 0) {
            parent = &engine.CreateObject("cart" + std::to_string(i));
            parent->GetTransform().SetPosition({uniform(0, 60), 0, uniform(0, 60)});
            movers.push_back(parent);
        }
        const std::string name = std::to_string(i);
        GameObject& o = parent != nullptr ? parent->CreateChild(name) : engine.CreateObject(name);
        o.GetTransform().SetPosition(
            parent != nullptr ? glm::vec3(1, 0, 0) : glm::vec3(uniform(0, 60), 0, uniform(0, 60)));
        auto& sphere = o.AddComponent<engine::SphereCollider>();
        sphere.SetRadius(uniform(0.3f, 1.0f));
        sphere.SetIsTrigger(true);
        o.AddComponent<engine::Rigidbody>();
        o.AddComponent<tests::Probe>(&journal, name);
        if (parent == nullptr)
            movers.push_back(&o);
    }
    for (int step = 0; step < 8; ++step) {
        for (GameObject* o : movers) {
            const glm::vec3 p = o->GetTransform().Position();
            o->GetTransform().SetPosition(p +
                                          glm::vec3(uniform(-0.5f, 0.5f), 0, uniform(-0.5f, 0.5f)));
        }
        // Now and then one grows, or one goes off to nowhere, which must be reported.
        movers[static_cast<std::size_t>(step) * 7]->GetTransform().SetLocalScale({3, 3, 3});
        if (step == 4)
            movers[3]->GetTransform().SetPosition({std::nanf(""), 0, 0});
        journal.push_back("step " + std::to_string(step));
        engine.Frame(0.02f);
    }
    return journal;
}

TEST(BroadphaseTest, MeasuringABigCrowdOnAPoolGivesTheSameContacts) {
    const std::vector<std::string> alone = CrowdJournal(nullptr);
    EXPECT_EQ(CrowdJournal(std::make_shared<engine::WorkerPool>(3)), alone);

    // Each step's events come by the pair's registration order, the earlier collider's side
    // first, however many there are (thousands are ordered another way than a few).
    std::size_t most = 0;
    std::vector<std::pair<int, int>> pairs;
    auto endStep = [&] {
        for (std::size_t k = 1; k < pairs.size(); ++k)
            ASSERT_LT(pairs[k - 1], pairs[k]);
        most = std::max(most, pairs.size());
        pairs.clear();
    };
    for (std::size_t k = 0; k < alone.size(); ++k) {
        if (alone[k].rfind("step ", 0) == 0) {
            endStep();
            continue;
        }
        // "<self>.<Hook>(<other>)", the lower one's side first.
        const std::string& line = alone[k];
        const int self = std::stoi(line.substr(0, line.find('.')));
        const int other = std::stoi(line.substr(line.find('(') + 1));
        if (self < other)
            pairs.emplace_back(self, other);
    }
    endStep();
    EXPECT_GT(most, 1024u);
}

}  // namespace
