/*
 * Drives a particle component through whole engine frames and checks its births, deaths, motion
 * and playback state. The fixture owns an engine with one configured emitter, and most tests step
 * it in frames of 1/8 s, then compare exact particle counts. At 10 particles a second a frame owes
 * 1.25 particles, so the fraction must carry over: the totals after four frames are 1, 2, 3 and 5.
 * Tests that need a seed or a setting in place before the component starts build their own engine.
 */
#include <gtest/gtest.h>

#include <vector>

#include <glm/glm.hpp>

#include "engine/anim/ParticleSystem.h"
#include "engine/core/Engine.h"

namespace {

using engine::Engine;
using engine::GameObject;
using engine::ParticleSystem;

// 10 particles a second and frames of 1/8 s owe whole particles every few frames, with no
// rounding in the way.
constexpr float Eighth = 0.125f;

struct ParticleFixture : ::testing::Test {
    Engine engine;
    GameObject& object = engine.CreateObject("Gun");
    // Members initialise in declaration order, so the engine must come before the object and the
    // object before this reference. The settings are in place before the first frame runs.
    ParticleSystem& particles = Configure(object.AddComponent<ParticleSystem>());

    static ParticleSystem& Configure(ParticleSystem& p) {
        p.SetEmissionRate(10.0f);
        p.SetLifetime(1.0f);
        p.SetStartSpeed(2.0f);
        p.SetShapeRadius(0.5f);
        return p;
    }
    void Run(int frames, float dt = Eighth) {
        for (int i = 0; i < frames; ++i)
            engine.Frame(dt);
    }
};

TEST_F(ParticleFixture, PlaysOnAwakeAndEmitsAtTheRate) {
    EXPECT_TRUE(particles.IsPlaying());
    EXPECT_TRUE(particles.IsEmitting());
    Run(4);
    EXPECT_EQ(particles.ParticleCount(), 5u);
    // After a lifetime, births and deaths balance at rate x lifetime.
    Run(16);
    // 20 frames are 2.5 s, so 25 particles were born and the 15 that reached the age of 1 s are
    // gone.
    EXPECT_EQ(particles.ParticleCount(), 10u);
}

TEST_F(ParticleFixture, StopLetsLiveParticlesFinishTheirLifetime) {
    Run(4);
    ASSERT_EQ(particles.ParticleCount(), 5u);
    particles.Stop();
    EXPECT_FALSE(particles.IsPlaying());
    EXPECT_FALSE(particles.IsEmitting());
    // The oldest was born 3/8 s ago: the first one dies 5/8 s from now, the rest later.
    Run(4);
    // Four frames on, the oldest is 7/8 s old and still alive; the fifth frame brings it to 1 s
    // and removes it.
    EXPECT_EQ(particles.ParticleCount(), 5u);
    Run(1);
    EXPECT_EQ(particles.ParticleCount(), 4u);
    Run(3);
    // The second and third particles go one frame apart, and the last two, born in the same frame,
    // go together.
    EXPECT_EQ(particles.ParticleCount(), 0u);
    Run(8);
    EXPECT_EQ(particles.ParticleCount(), 0u);

    // The stopped frames must not bank emission: four frames after the restart give 5 again, not a
    // burst for the time spent idle.
    particles.Play();
    Run(4);
    EXPECT_EQ(particles.ParticleCount(), 5u);
}

TEST_F(ParticleFixture, ClearRemovesParticlesButKeepsPlaying) {
    Run(4);
    particles.Clear();
    EXPECT_EQ(particles.ParticleCount(), 0u);
    EXPECT_TRUE(particles.IsPlaying());
    Run(4);
    EXPECT_GT(particles.ParticleCount(), 0u);
}

TEST_F(ParticleFixture, ParticlesLeaveTheShapeOutwardsAtTheStartSpeed) {
    // Moving the emitter off the origin before anything is born shows that particle positions
    // follow the object's place in the world.
    object.GetTransform().SetPosition(glm::vec3(10.0f, 0.0f, -3.0f));
    Run(8);
    ASSERT_GT(particles.ParticleCount(), 0u);
    const glm::vec3 centre = object.GetTransform().Position();
    for (const auto& p : particles.Particles()) {
        EXPECT_NEAR(glm::length(p.velocity), 2.0f, 1e-4f);
        // Velocity is constant, so stepping back by velocity times age recovers the birth
        // position.
        const glm::vec3 start = p.position - p.velocity * p.age;
        EXPECT_LE(glm::length(start - centre), 0.5f + 1e-4f);
        // Outwards: the start offset points along the velocity.
        EXPECT_GE(glm::dot(start - centre, p.velocity), -1e-4f);
    }
}

TEST(ParticleSystemTest, SameSeedSameParticles) {
    auto run = [](std::uint64_t seed) {
        Engine engine;
        // The seed is set before the emitter exists, so no random draw of the emitter comes before
        // it.
        engine.GetRandom().Seed(seed);
        auto& p =
            ParticleFixture::Configure(engine.CreateObject("o").AddComponent<ParticleSystem>());
        for (int i = 0; i < 10; ++i)
            engine.Frame(Eighth);
        std::vector<glm::vec3> positions;
        for (const auto& particle : p.Particles())
            positions.push_back(particle.position);
        return positions;
    };
    EXPECT_EQ(run(7), run(7));
    // This also keeps the check above from passing on two empty lists.
    EXPECT_NE(run(7), run(8));
}

TEST_F(ParticleFixture, TimeScaleZeroFreezesTheSimulation) {
    Run(4);
    // This has to be a copy, as the live list is compared with it after the frozen frames.
    const auto before = particles.Particles();
    engine.GetTime().SetTimeScale(0.0f);
    Run(20);
    ASSERT_EQ(particles.ParticleCount(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(particles.Particles()[i].position, before[i].position);
        EXPECT_EQ(particles.Particles()[i].age, before[i].age);
    }
}

TEST_F(ParticleFixture, MaxParticlesBoundsAHugeRate) {
    // This rate owes 125 million particles in a single frame, so the cap has to bound the work as
    // well as the count.
    particles.SetEmissionRate(1e9f);
    particles.SetMaxParticles(50);
    Run(3);
    EXPECT_EQ(particles.ParticleCount(), 50u);
}

TEST(ParticleSystemTest, WithoutPlayOnAwakeWaitsForPlay) {
    Engine engine;
    // The object is built outside the engine so that play on awake is already off when it joins.
    // Moving the pointer leaves the object where it is, so the reference stays valid.
    auto object = std::make_unique<GameObject>("o");
    auto& p = ParticleFixture::Configure(object->AddComponent<ParticleSystem>());
    p.SetPlayOnAwake(false);
    engine.AddObject(std::move(object));
    engine.Frame(Eighth);
    engine.Frame(Eighth);
    EXPECT_FALSE(p.IsPlaying());
    EXPECT_EQ(p.ParticleCount(), 0u);
    p.Play();
    for (int i = 0; i < 4; ++i)
        engine.Frame(Eighth);
    // The two frames spent waiting add nothing; counted in, they would have made it 7.
    EXPECT_EQ(p.ParticleCount(), 5u);
}

TEST_F(ParticleFixture, HidingClearsAndShowingPlaysAgain) {
    Run(4);
    object.SetActive(false);
    // No frame runs in between, so hiding must clear the particles at once.
    EXPECT_EQ(particles.ParticleCount(), 0u);
    EXPECT_FALSE(particles.IsEmitting());
    Run(4);
    EXPECT_EQ(particles.ParticleCount(), 0u);
    object.SetActive(true);
    Run(4);
    EXPECT_EQ(particles.ParticleCount(), 5u);
}

TEST(ParticleSystemTest, BadSettingsBecomeZero) {
    ParticleSystem p;
    p.SetEmissionRate(-5.0f);
    p.SetLifetime(std::nanf(""));
    p.SetStartSpeed(INFINITY);
    p.SetShapeRadius(-1.0f);
    p.SetMaxParticles(-3);
    EXPECT_EQ(p.EmissionRate(), 0.0f);
    EXPECT_EQ(p.Lifetime(), 0.0f);
    EXPECT_EQ(p.StartSpeed(), 0.0f);
    EXPECT_EQ(p.ShapeRadius(), 0.0f);
    EXPECT_EQ(p.MaxParticles(), 0);
}

}  // namespace
