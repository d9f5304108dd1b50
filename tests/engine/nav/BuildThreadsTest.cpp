#include <gtest/gtest.h>

#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/core/WorkerPool.h"
#include "tests/engine/nav/NavFixture.h"

namespace {

using tests::NavFixture;

class BuildThreadsTest : public NavFixture {
protected:
    // A field of several hundred tiles with a few obstacles, built on the given pool.
    // Returns the tile and poly counts and a few sampled points.
    std::vector<float> BuildField(std::shared_ptr<engine::WorkerPool> pool) {
        Ground({0, 0, 0}, 150, 150);
        Ground({40, 1, 40}, 30, 30);
        Obstacle({-20, 0, 10}, {6, 1, 30});
        World().SetWorkerPool(std::move(pool));
        EXPECT_TRUE(World().Build());
        std::vector<float> facts{static_cast<float>(World().TileCount()),
                                 static_cast<float>(World().PolyCount())};
        for (const glm::vec3& p : {glm::vec3(-20, 0, 10), glm::vec3(40, 1, 40),
                                   glm::vec3(74, 0, -74), glm::vec3(0, 0, 0)}) {
            const auto point = World().SamplePosition(p, 5.0f);
            EXPECT_TRUE(point.has_value());
            facts.insert(facts.end(), {point->x, point->y, point->z});
        }
        return facts;
    }
};

// A machine out of threads builds the mesh on the calling thread, and builds the same mesh.
TEST_F(BuildThreadsTest, WorkersThatCannotStartLeaveTheBuildToTheCallingThread) {
    int attempts = 0;
    auto refusing =
        std::make_shared<engine::WorkerPool>(4, [&attempts](std::function<void()>) -> std::thread {
            ++attempts;
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                    "no more threads");
        });
    ASSERT_EQ(refusing->WorkerCount(), 0);
    EXPECT_EQ(attempts, 1);
    const std::vector<float> inline_ = BuildField(refusing);

    class Threaded : public BuildThreadsTest {
    public:
        void TestBody() override {}
        std::vector<float> Run() { return BuildField(std::make_shared<engine::WorkerPool>(4)); }
    } threaded;
    EXPECT_EQ(inline_, threaded.Run());
    EXPECT_GT(inline_[0], 100.0f) << "the field should need many tiles";

    // Agents walk on a mesh built that way, their crowd stepped on the calling thread too.
    engine::NavMeshAgent& agent = Agent({-60, 0, -60});
    ASSERT_TRUE(agent.SetDestination({-50, 0, -60}));
    EXPECT_GT(RunUntilArrived(agent, 10.0f), 0);
}

}  // namespace
