/*
 * Checks the engine's velocity sampler against Detour's adaptive one on randomly drawn
 * surroundings. A seeded generator produces each case, the same circles and walls go to both
 * samplers in the same order, and the two results are compared byte for byte. Further tests cover
 * the sampler's fixed room for obstacles and its independence from earlier use. A sampler keeps
 * its obstacles between calls, so each case must start with a reset.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include <DetourObstacleAvoidance.h>

#include "engine/nav/VelocitySampler.h"

namespace {

using engine::VelocitySampler;

// A neighbouring agent, held as the plain x, y, z arrays that both samplers take.
struct Circle {
    float position[3], velocity[3], desired[3];
    float radius;
};

struct Wall {
    float p[3], q[3];
};

// One agent's surroundings, drawn so that the rare branches come up often: neighbours on
// top of the agent or overlapping it, walls through it or brushing it, standing agents,
// agents at rest and neighbours at the same place.
struct Case {
    // The agent itself; the circles and walls are placed relative to this position.
    float position[3], velocity[3], desired[3];
    float radius, maxSpeed;
    // Only the first circleCount entries are filled, and likewise wallCount for the walls.
    Circle circles[VelocitySampler::MaxCircles];
    int circleCount;
    Wall walls[VelocitySampler::MaxSegments];
    int wallCount;
    dtObstacleAvoidanceParams params;
};

// Draws cases from one generator, so each draw depends on all those before it. Adding, removing or
// reordering a draw changes every later case of the same seed.
class Draw {
public:
    explicit Draw(std::uint32_t seed) : _random(seed) {}

    float Range(float low, float high) {
        return std::uniform_real_distribution<float>(low, high)(_random);
    }
    int Int(int low, int high) { return std::uniform_int_distribution<int>(low, high)(_random); }
    bool Chance(float p) { return Range(0.0f, 1.0f) < p; }

    // Fills a vector whose x and z are each exactly zero about one time in ten, and y half the
    // time. The size bounds each axis, not the length: with size 6 the flat length can reach about
    // 8.5, so a drawn velocity may exceed maxSpeed.
    void Vector(float* v, float size) {
        v[0] = Chance(0.1f) ? 0.0f : Range(-size, size);
        v[1] = Chance(0.5f) ? 0.0f : Range(-0.3f, 0.3f);
        v[2] = Chance(0.1f) ? 0.0f : Range(-size, size);
    }

    Case Next() {
        Case c{};
        Vector(c.position, 20.0f);
        c.radius = Range(0.2f, 0.8f);
        // A few agents cannot move at all; their velocity and desired velocity then have no x or z
        // part either.
        c.maxSpeed = Chance(0.03f) ? 0.0f : Range(0.5f, 6.0f);
        Vector(c.velocity, c.maxSpeed);
        Vector(c.desired, c.maxSpeed);
        c.circleCount = Int(0, VelocitySampler::MaxCircles);
        for (int i = 0; i < c.circleCount; ++i) {
            Circle& n = c.circles[i];
            // Two radii add up to between 0.4 and 1.6, so the narrow spread often makes the
            // neighbour overlap the agent.
            const float spread = Chance(0.3f) ? 0.8f : 5.0f;
            for (int k = 0; k < 3; ++k)
                n.position[k] = c.position[k] + (Chance(0.05f) ? 0.0f : Range(-spread, spread));
            // Done after the position is drawn, to replace it with the previous neighbour's exact
            // one.
            if (i > 0 && Chance(0.05f))
                std::memcpy(n.position, c.circles[i - 1].position, sizeof n.position);
            n.radius = Range(0.2f, 0.8f);
            Vector(n.velocity, 4.0f);
            Vector(n.desired, 4.0f);
        }
        c.wallCount = Int(0, VelocitySampler::MaxSegments);
        for (int i = 0; i < c.wallCount; ++i) {
            Wall& w = c.walls[i];
            const float along = Range(-3.0f, 3.0f);
            if (Chance(0.2f)) {
                // Through the agent, or within a hair of it.
                const float offset = Chance(0.5f) ? 0.0f : Range(-0.02f, 0.02f);
                // The ends lie opposite each other about the agent, so the wall's middle is at the
                // agent, shifted by the offset in x. With along 2 and offset 0 they are at (-2,
                // -1) and (2, 1) from it in x and z.
                w.p[0] = c.position[0] - along + offset;
                w.p[2] = c.position[2] - 1.0f;
                w.q[0] = c.position[0] + along + offset;
                w.q[2] = c.position[2] + 1.0f;
            } else {
                Vector(w.p, 4.0f);
                Vector(w.q, 4.0f);
                // Steps over y, which is set for both kinds of wall below.
                for (int k = 0; k < 3; k += 2) {
                    w.p[k] += c.position[k];
                    w.q[k] += c.position[k];
                }
            }
            w.p[1] = w.q[1] = c.position[1];
        }
        dtObstacleAvoidanceParams& p = c.params;
        // Each weight takes a fixed value half the time and is drawn from a range otherwise, so
        // usual and unusual mixes both occur.
        p.velBias = Chance(0.5f) ? 0.4f : Range(0.0f, 0.9f);
        p.weightDesVel = Chance(0.5f) ? 2.0f : Range(0.0f, 3.0f);
        p.weightCurVel = Chance(0.5f) ? 0.75f : Range(0.0f, 2.0f);
        p.weightSide = Chance(0.5f) ? 0.75f : Range(0.0f, 2.0f);
        p.weightToi = Chance(0.5f) ? 2.5f : Range(0.1f, 4.0f);
        p.horizTime = Chance(0.5f) ? 2.5f : Range(0.5f, 4.0f);
        p.gridSize = 33;
        // Odd counts only, 1 to 13: with an even one the library's result would depend on leftover
        // memory and could not be compared.
        p.adaptiveDivs = static_cast<unsigned char>(1 + 2 * Int(0, 6));
        p.adaptiveRings = static_cast<unsigned char>(Int(1, 4));
        p.adaptiveDepth = static_cast<unsigned char>(Int(1, 5));
        return c;
    }

private:
    std::mt19937 _random;
};

std::string Describe(const Case& c) {
    return "circles " + std::to_string(c.circleCount) + ", walls " + std::to_string(c.wallCount) +
           ", divisions " + std::to_string(c.params.adaptiveDivs) + ", rings " +
           std::to_string(c.params.adaptiveRings) + ", depth " +
           std::to_string(c.params.adaptiveDepth);
}

void SampleOurs(VelocitySampler& sampler, const Case& c, float* chosen) {
    // Without this, a reused sampler would still hold the obstacles of the case before.
    sampler.Reset();
    for (int i = 0; i < c.circleCount; ++i)
        sampler.AddCircle(c.circles[i].position, c.circles[i].radius, c.circles[i].velocity,
                          c.circles[i].desired);
    for (int i = 0; i < c.wallCount; ++i)
        sampler.AddSegment(c.walls[i].p, c.walls[i].q);
    sampler.Sample(c.position, c.radius, c.maxSpeed, c.velocity, c.desired, chosen, c.params);
}

// The crowd used Detour's own sampler before; agents must move the same with ours, so the
// two are held to the same bits over many drawn surroundings.
TEST(VelocitySamplerTest, ChoosesTheSameVelocityAsTheLibrarySamplerToTheBit) {
    // The library allocates and frees through its own functions, so the pointer carries the
    // matching deleter.
    std::unique_ptr<dtObstacleAvoidanceQuery, void (*)(dtObstacleAvoidanceQuery*)> library(
        dtAllocObstacleAvoidanceQuery(), dtFreeObstacleAvoidanceQuery);
    ASSERT_NE(library, nullptr);
    // The same room as ours, so neither side drops an obstacle that the other keeps.
    ASSERT_TRUE(library->init(VelocitySampler::MaxCircles, VelocitySampler::MaxSegments));
    VelocitySampler ours;
    Draw draw(20261225);
    int avoided = 0;
    for (int n = 0; n < 20000; ++n) {
        const Case c = draw.Next();
        library->reset();
        for (int i = 0; i < c.circleCount; ++i)
            library->addCircle(c.circles[i].position, c.circles[i].radius, c.circles[i].velocity,
                               c.circles[i].desired);
        for (int i = 0; i < c.wallCount; ++i)
            library->addSegment(c.walls[i].p, c.walls[i].q);
        float expected[3] = {};
        library->sampleVelocityAdaptive(c.position, c.radius, c.maxSpeed, c.velocity, c.desired,
                                        expected, &c.params, nullptr);
        // Starts from other values than the library's output, so a sampler that wrote nothing
        // would not pass by matching zeros.
        float chosen[3] = {1.0f, 1.0f, 1.0f};
        SampleOurs(ours, c, chosen);
        // Compares bytes rather than values, so even 0 and -0 count as different.
        ASSERT_EQ(std::memcmp(expected, chosen, sizeof expected), 0)
            << "case " << n << " (" << Describe(c) << "): library (" << expected[0] << ", "
            << expected[1] << ", " << expected[2] << "), ours (" << chosen[0] << ", " << chosen[1]
            << ", " << chosen[2] << ")";
        // Counts a choice more than 0.01 away from the desired velocity on the ground plane;
        // height is left out.
        const float dx = chosen[0] - c.desired[0], dz = chosen[2] - c.desired[2];
        if (dx * dx + dz * dz > 1e-4f)
            ++avoided;
    }
    // The draw must reach the scoring: most cases end with a velocity other than the wanted.
    EXPECT_GT(avoided, 10000);
}

TEST(VelocitySamplerTest, LeavesOutObstaclesBeyondItsRoom) {
    VelocitySampler sampler;
    const float at[3] = {0.0f, 0.0f, 0.0f};
    // Three more than fit, all at one place: duplicates take up room like any others, and the
    // count stops at the limit.
    for (int i = 0; i < VelocitySampler::MaxCircles + 3; ++i)
        sampler.AddCircle(at, 0.5f, at, at);
    for (int i = 0; i < VelocitySampler::MaxSegments + 3; ++i)
        sampler.AddSegment(at, at);
    EXPECT_EQ(sampler.CircleCount(), VelocitySampler::MaxCircles);
    EXPECT_EQ(sampler.SegmentCount(), VelocitySampler::MaxSegments);
    sampler.Reset();
    EXPECT_EQ(sampler.CircleCount(), 0);
    EXPECT_EQ(sampler.SegmentCount(), 0);
}

// With an even division count Detour's pattern leaves its last point unset, so its choice
// depends on what was in memory; ours closes the ring and chooses by the surroundings alone.
TEST(VelocitySamplerTest, AnEvenDivisionCountChoosesByTheSurroundingsAlone) {
    Draw draw(7);
    for (int n = 0; n < 200; ++n) {
        Case c = draw.Next();
        // Replaces the odd count from the draw with an even one, 2 to 16.
        c.params.adaptiveDivs = static_cast<unsigned char>(2 * draw.Int(1, 8));
        VelocitySampler fresh;
        float first[3];
        SampleOurs(fresh, c, first);

        // This sampler works through another case first, so anything it carried over into the
        // second run would show as a difference from the fresh one.
        VelocitySampler used;
        Case other = draw.Next();
        // The same division count in both runs, while the surroundings and the other parameters
        // differ.
        other.params.adaptiveDivs = c.params.adaptiveDivs;
        float ignored[3];
        SampleOurs(used, other, ignored);
        float second[3];
        SampleOurs(used, c, second);
        ASSERT_EQ(std::memcmp(first, second, sizeof first), 0) << "case " << n;
    }
}

}  // namespace
