/*
 * Drives whole engine frames and compares, line by line, the trigger callbacks that arrive. Tests
 * change a small scene between steps or from inside a callback, then check both what was told and
 * in which order, since the probes write into one shared journal that is emptied before each
 * frame. A contact begins with Enter, repeats Stay on later physics steps and ends with Exit when
 * the shapes move apart; a pair that stops qualifying or loses a member ends without a word.
 * Contact and collider counts show whether anything is left behind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Diagnostics.h"
#include "engine/core/Engine.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/Broadphase.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"
#include "tests/engine/physics/Probe.h"

namespace {

using engine::BoxCollider;
using engine::Engine;
using engine::GameObject;
using engine::Rigidbody;
using engine::SphereCollider;
using tests::Probe;
using Lines = std::vector<std::string>;

// A small farm: trigger zones (2 m boxes without a body) and slimes (solid 1 m spheres on
// their own body), each with a probe that writes down what it is told.
struct Farm {
    // Declared before the engine so that it is destroyed after it: the probes in the engine hold a
    // pointer to this journal. For the same reason a farm must not be copied or moved once it has
    // objects.
    Lines journal;
    Engine engine;

    // The 2 m box reaches 1 m from its position on each axis. With no body of its own, a zone can
    // only be in contact with something that has one, so two overlapping zones stay silent.
    GameObject& Zone(const std::string& name, glm::vec3 position = {}) {
        GameObject& o = engine.CreateObject(name);
        o.GetTransform().SetPosition(position);
        auto& box = o.AddComponent<BoxCollider>();
        box.SetSize({2, 2, 2});
        box.SetIsTrigger(true);
        o.AddComponent<Probe>(&journal, name);
        return o;
    }

    // The position is a world position even under a parent: a slime placed at x = 5 below a cart
    // at x = 2.5 sits 2.5 m from it. The sphere is solid, so two slimes make no trigger contact.
    GameObject& Slime(const std::string& name, glm::vec3 position, GameObject* parent = nullptr) {
        GameObject& o = parent != nullptr ? parent->CreateChild(name) : engine.CreateObject(name);
        o.GetTransform().SetPosition(position);
        o.AddComponent<SphereCollider>().SetRadius(0.5f);
        o.AddComponent<Rigidbody>();
        o.AddComponent<Probe>(&journal, name);
        return o;
    }

    // One frame holding one physics step (two for 0.04 s); returns what it delivered.
    Lines Step(float seconds = 0.02f) {
        journal.clear();
        engine.Frame(seconds);
        return journal;
    }
};

const Lines Nothing{};

TEST(TriggerContactTest, EntersOnceStaysEveryStepAndExitsOnce) {
    Farm farm;
    farm.Zone("zone");
    GameObject& slime = farm.Slime("slime", {5, 0, 0});
    EXPECT_EQ(farm.Step(), Nothing);

    slime.GetTransform().SetPosition({0.5f, 0, 0});
    EXPECT_EQ(farm.Step(), (Lines{"zone.Enter(slime)", "slime.Enter(zone)"}));
    // Long enough for both to count as still: a kept pair stays, and exits when one moves.
    for (std::uint32_t i = 0; i < engine::Broadphase::StillSteps + 2; ++i) {
        EXPECT_EQ(farm.Step(), (Lines{"zone.Stay(slime)", "slime.Stay(zone)"}));
    }
    // Stay comes with every physics step, not every frame.
    EXPECT_EQ(farm.Step(0.04f), (Lines{"zone.Stay(slime)", "slime.Stay(zone)", "zone.Stay(slime)",
                                       "slime.Stay(zone)"}));

    slime.GetTransform().SetPosition({5, 0, 0});
    EXPECT_EQ(farm.Step(), (Lines{"zone.Exit(slime)", "slime.Exit(zone)"}));
    EXPECT_EQ(farm.Step(), Nothing);
    EXPECT_EQ(engine::PhysicsWorld::Of(farm.engine).ContactCount(), 0u);
}

// Colliders that stand still are not measured again, and after a while the broadphase
// keeps them apart as still; each of these changes must still be seen at the next step.
TEST(TriggerContactTest, AColliderThatStoodStillIsSeenAgainWhenItOrAParentChanges) {
    struct Change {
        std::string name;
        std::function<void(GameObject& zone, GameObject& slime, GameObject& cart)> apply;
        bool overlapsAfter;
    };
    // The slime's near side is at x = 4.5 and the zone's edge at x = 1, so each change that brings
    // contact has to close a gap of 3.5 m. The last entry changes nothing and guards against
    // contacts reported merely because time passed.
    const std::vector<Change> changes = {
        {"its parent moves it in",
         [](GameObject&, GameObject&, GameObject& cart) {
             cart.GetTransform().SetPosition({-2, 0, 0});
         },
         true},
        {"its grandparent moves it in",
         [](GameObject&, GameObject&, GameObject& cart) {
             // Only the wagon moves, by -4.5, so the slime two levels down goes to x = 0.5 without
             // its own or its parent's local values changing.
             cart.Parent()->GetTransform().SetLocalPosition({-9.5f, 0, 0});
         },
         true},
        {"its parent turns it in",
         [](GameObject&, GameObject&, GameObject& cart) {
             // A half turn about y swings the slime from 2.5 m ahead of the cart to 2.5 m behind
             // it, at x = 0.
             cart.GetTransform().SetEulerAngles({0, 180, 0});
         },
         true},
        {"it grows",
         [](GameObject&, GameObject& slime, GameObject&) {
             slime.GetTransform().SetLocalScale({10, 10, 10});
         },
         true},
        {"its radius grows",
         [](GameObject&, GameObject& slime, GameObject&) {
             slime.GetComponent<SphereCollider>()->SetRadius(4.5f);
         },
         true},
        {"the zone grows",
         [](GameObject& zone, GameObject&, GameObject&) {
             zone.GetComponent<BoxCollider>()->SetSize({12, 2, 2});
         },
         true},
        {"the zone's centre moves",
         [](GameObject& zone, GameObject&, GameObject&) {
             // The box keeps its size and now spans x = 3 to 5, though the zone's transform has
             // not moved.
             zone.GetComponent<BoxCollider>()->SetCenter({4, 0, 0});
         },
         true},
        {"nothing", [](GameObject&, GameObject&, GameObject&) {}, false},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        Farm farm;
        GameObject& zone = farm.Zone("zone");
        // The slime rides 2.5 m ahead of a cart, which rides a wagon, 3.5 m from the
        // zone's edge.
        GameObject& wagon = farm.engine.CreateObject("wagon");
        wagon.GetTransform().SetPosition({-5, 0, 0});
        GameObject& cart = wagon.CreateChild("cart");
        cart.GetTransform().SetPosition({2.5f, 0, 0});
        GameObject& slime = farm.Slime("slime", {5, 0, 0}, &cart);
        for (std::uint32_t i = 0; i < engine::Broadphase::StillSteps + 2; ++i)
            ASSERT_EQ(farm.Step(), Nothing);

        change.apply(zone, slime, cart);
        EXPECT_EQ(farm.Step(), change.overlapsAfter
                                   ? (Lines{"zone.Enter(slime)", "slime.Enter(zone)"})
                                   : Nothing);
    }
}

// A pair in contact that stops qualifying while both stand still ends at the next step.
TEST(TriggerContactTest, APairThatStandsStillAndStopsQualifyingEnds) {
    const std::vector<std::pair<std::string, std::function<void(GameObject&, GameObject&)>>>
        changes = {
            {"the zone stops being a trigger",
             [](GameObject& zone, GameObject&) {
                 zone.GetComponent<BoxCollider>()->SetIsTrigger(false);
             }},
            {"the body stops detecting",
             [](GameObject&, GameObject& slime) {
                 slime.GetComponent<Rigidbody>()->SetDetectCollisions(false);
             }},
            {"the layers stop meeting",
             [](GameObject&, GameObject& slime) {
                 // The slime now lists only layer 3 as its contacts. The zone still accepts that
                 // layer, but a refusal from one side is enough.
                 slime.GetComponent<SphereCollider>()->SetLayer(3, 1u << 3);
             }},
        };
    for (const auto& [name, apply] : changes) {
        SCOPED_TRACE(name);
        Farm farm;
        GameObject& zone = farm.Zone("zone");
        GameObject& slime = farm.Slime("slime", {0.5f, 0, 0});
        // Long enough for both to count as still, so their pair is kept as it is.
        for (std::uint32_t i = 0; i < engine::Broadphase::StillSteps + 2; ++i)
            farm.Step();
        // Proves the contact was live; otherwise the silence checked below would also pass for a
        // pair that never met.
        ASSERT_EQ(engine::PhysicsWorld::Of(farm.engine).ContactCount(), 1u);
        apply(zone, slime);
        EXPECT_EQ(farm.Step(), Nothing);
        EXPECT_EQ(engine::PhysicsWorld::Of(farm.engine).ContactCount(), 0u);
    }
}

// slimeDetects and slimeKinematic are settings of the slime's body and mean nothing in rows where
// slimeBody is false.
struct PairRule {
    std::string name;
    bool zoneTrigger;
    bool zoneBody;
    bool slimeTrigger;
    bool slimeBody;
    bool slimeDetects;
    bool slimeKinematic;
    bool contact;
};

TEST(TriggerContactTest, APairNeedsATriggerAndABodyThatDetectsCollisions) {
    // Contact needs a trigger on at least one side and, on at least one side, a body that detects
    // collisions. They may sit on the same object or on opposite ones, and being kinematic makes
    // no difference.
    const std::vector<PairRule> rules = {
        {"trigger and a body", true, false, false, true, true, false, true},
        {"trigger and a kinematic body", true, false, false, true, true, true, true},
        {"trigger on a body and a plain solid", true, true, false, false, false, false, true},
        {"two triggers, one on a body", true, false, true, true, true, false, true},
        {"trigger without any body", true, false, false, false, false, false, false},
        {"trigger and a body that does not detect", true, false, false, true, false, false, false},
        {"two solids on bodies", false, true, false, true, true, false, false},
    };
    for (const PairRule& rule : rules) {
        SCOPED_TRACE(rule.name);
        Farm farm;
        GameObject& zone = farm.Zone("zone");
        zone.GetComponent<BoxCollider>()->SetIsTrigger(rule.zoneTrigger);
        if (rule.zoneBody)
            zone.AddComponent<Rigidbody>();
        GameObject& slime = farm.Slime("slime", {0.5f, 0, 0});
        slime.GetComponent<SphereCollider>()->SetIsTrigger(rule.slimeTrigger);
        Rigidbody* body = slime.GetComponent<Rigidbody>();
        body->SetDetectCollisions(rule.slimeDetects);
        body->SetIsKinematic(rule.slimeKinematic);
        // Slime() always adds a body, so rows without one take it away again before the first
        // step.
        if (!rule.slimeBody)
            farm.engine.Destroy(*body);
        // Destruction is carried out here, ahead of the frame, so the first step already runs
        // without the body; the body pointer must not be used from here on.
        farm.engine.ProcessDestruction();

        const Lines entered =
            rule.contact ? Lines{"zone.Enter(slime)", "slime.Enter(zone)"} : Nothing;
        EXPECT_EQ(farm.Step(), entered);
    }
}

TEST(TriggerContactTest, CollidersOfOneBodyNeverPairAndTheBodysObjectHearsEachOfThem) {
    Farm farm;
    GameObject& slime = farm.engine.CreateObject("slime");
    slime.GetTransform().SetPosition({5, 0, 0});
    // The body sits on the parent and the colliders on its children, so both children count as
    // parts of one body.
    slime.AddComponent<Rigidbody>();
    slime.AddComponent<Probe>(&farm.journal, "slime");
    GameObject& hitbox = slime.CreateChild("hitbox");
    hitbox.AddComponent<SphereCollider>();
    hitbox.AddComponent<Probe>(&farm.journal, "hitbox");
    GameObject& sensor = slime.CreateChild("sensor");
    sensor.AddComponent<SphereCollider>().SetIsTrigger(true);
    sensor.AddComponent<Probe>(&farm.journal, "sensor");
    farm.Zone("zone");
    // The sensor overlaps the hitbox, but both belong to the slime's body.
    EXPECT_EQ(farm.Step(), Nothing);

    slime.GetTransform().SetPosition({0, 0, 0});
    // Each pair is told to the collider's own object, then to the object holding its body, then to
    // the other side. The slime therefore hears of the zone twice, once for each child, while the
    // zone hears once per collider.
    EXPECT_EQ(farm.Step(),
              (Lines{"hitbox.Enter(zone)", "slime.Enter(zone)", "zone.Enter(hitbox)",
                     "sensor.Enter(zone)", "slime.Enter(zone)", "zone.Enter(sensor)"}));
}

TEST(TriggerContactTest, DeliveryFollowsColliderCreationOrder) {
    Farm farm;
    farm.Zone("north");
    // The slime spans z = 0.4 to 1.4, so it touches both north, which ends at 1, and south, which
    // starts at 0.8. The zones overlap each other too but make no pair, as neither has a body.
    farm.Slime("slime", {0, 0, 0.9f});
    farm.Zone("south", {0, 0, 1.8f});
    EXPECT_EQ(farm.Step(), (Lines{"north.Enter(slime)", "slime.Enter(north)", "slime.Enter(south)",
                                  "south.Enter(slime)"}));
}

// A way for a pair to stop counting without the two moving apart, and the way back.
struct Leaving {
    std::string name;
    std::function<void(Farm&, GameObject& zone, GameObject& slime)> leave;
    std::function<void(Farm&, GameObject& zone, GameObject& slime)> comeBack;
};

TEST(TriggerContactTest, APairThatStopsCountingEndsSilentlyAndEntersAgainOnItsReturn) {
    const std::vector<Leaving> ways = {
        {"collider switched off",
         [](Farm&, GameObject&, GameObject& s) {
             s.GetComponent<SphereCollider>()->SetEnabled(false);
         },
         [](Farm&, GameObject&, GameObject& s) {
             s.GetComponent<SphereCollider>()->SetEnabled(true);
         }},
        {"object deactivated", [](Farm&, GameObject&, GameObject& s) { s.SetActive(false); },
         [](Farm&, GameObject&, GameObject& s) { s.SetActive(true); }},
        {"parent deactivated",
         [](Farm&, GameObject&, GameObject& s) { s.Parent()->SetActive(false); },
         [](Farm&, GameObject&, GameObject& s) { s.Parent()->SetActive(true); }},
        {"trigger flag lost",
         [](Farm&, GameObject& z, GameObject&) {
             z.GetComponent<BoxCollider>()->SetIsTrigger(false);
         },
         [](Farm&, GameObject& z, GameObject&) {
             z.GetComponent<BoxCollider>()->SetIsTrigger(true);
         }},
        {"body stops detecting",
         [](Farm&, GameObject&, GameObject& s) {
             s.GetComponent<Rigidbody>()->SetDetectCollisions(false);
         },
         [](Farm&, GameObject&, GameObject& s) {
             s.GetComponent<Rigidbody>()->SetDetectCollisions(true);
         }},
        {"body destroyed",
         [](Farm& f, GameObject&, GameObject& s) {
             // The slime's collider stays in place and active, only without a body, so the way
             // back adds a new one.
             f.engine.Destroy(*s.GetComponent<Rigidbody>());
         },
         [](Farm&, GameObject&, GameObject& s) { s.AddComponent<Rigidbody>(); }},
    };
    for (const Leaving& way : ways) {
        SCOPED_TRACE(way.name);
        Farm farm;
        GameObject& zone = farm.Zone("zone");
        GameObject& herd = farm.engine.CreateObject("herd");
        GameObject& slime = farm.Slime("slime", {0.5f, 0, 0}, &herd);
        ASSERT_EQ(farm.Step(), (Lines{"zone.Enter(slime)", "slime.Enter(zone)"}));

        way.leave(farm, zone, slime);
        // Two silent steps: the first shows that no Exit is sent, the second that none arrives
        // late.
        EXPECT_EQ(farm.Step(), Nothing);
        EXPECT_EQ(farm.Step(), Nothing);

        way.comeBack(farm, zone, slime);
        // Enter, not Stay, shows that the old contact was forgotten.
        EXPECT_EQ(farm.Step(), (Lines{"zone.Enter(slime)", "slime.Enter(zone)"}));
        slime.GetTransform().SetPosition({5, 0, 0});
        EXPECT_EQ(farm.Step(), (Lines{"zone.Exit(slime)", "slime.Exit(zone)"}));
    }
}

TEST(TriggerContactTest, SwitchedOffAndOnBetweenTwoStepsEntersAgain) {
    Farm farm;
    farm.Zone("zone");
    GameObject& slime = farm.Slime("slime", {0.5f, 0, 0});
    farm.Step();
    // No step sees the slime inactive, so comparing the state at one step with that at the next
    // would give a Stay. Enter is expected, which means switching off has to end the contact by
    // itself.
    slime.SetActive(false);
    slime.SetActive(true);
    EXPECT_EQ(farm.Step(), (Lines{"zone.Enter(slime)", "slime.Enter(zone)"}));
}

TEST(TriggerContactTest, DestroyedObjectGetsNoExitAndItsPartnerNone) {
    Farm farm;
    farm.Zone("zone");
    GameObject& slime = farm.Slime("slime", {0.5f, 0, 0});
    farm.Step();
    farm.engine.Destroy(slime);
    // The zone outlives its partner but is not told of the loss; its collider is the one still
    // counted below.
    EXPECT_EQ(farm.Step(), Nothing);
    EXPECT_EQ(farm.Step(), Nothing);
    EXPECT_EQ(engine::PhysicsWorld::Of(farm.engine).ContactCount(), 0u);
    EXPECT_EQ(engine::PhysicsWorld::Of(farm.engine).ColliderCount(), 1u);
}

// Creates things inside the first physics step of a frame, once armed.
class Spawner : public engine::ComponentBase<Spawner> {
public:
    std::function<void()> spawn;
    void FixedUpdate() override {
        if (!spawn)
            return;
        // Taken out and cleared before it runs, so the second step of a longer frame finds nothing
        // to do and the action may arm the spawner again. The explicit null is needed because a
        // moved-from std::function may still hold something.
        auto once = std::move(spawn);
        spawn = nullptr;
        once();
    }
};

TEST(TriggerContactTest, NothingIsToldBeforeItsFirstFrame) {
    Farm farm;
    farm.Zone("zone");
    GameObject& old = farm.Slime("old", {0.5f, 0, 0});
    Spawner& spawner = farm.engine.CreateObject("spawner").AddComponent<Spawner>();
    // The prefab stands outside the engine and takes no part in the steps; only its instance does.
    // The instance's probe writes to the same journal as the prefab's.
    GameObject prefab("young");
    prefab.AddComponent<SphereCollider>();
    prefab.AddComponent<Rigidbody>();
    prefab.AddComponent<Probe>(&farm.journal, "young");
    ASSERT_EQ(farm.Step(), (Lines{"zone.Enter(old)", "old.Enter(zone)"}));

    spawner.spawn = [&] {
        farm.engine.Instantiate(prefab, {-0.5f, 0, 0});
        old.AddComponent<Probe>(&farm.journal, "late");
    };
    // Two physics steps; the new collider and the new probe wait for their first frame.
    EXPECT_EQ(farm.Step(0.04f),
              (Lines{"zone.Stay(old)", "old.Stay(zone)", "zone.Stay(old)", "old.Stay(zone)"}));
    // The late probe starts with Stay, since its object's contact is older than the probe, whereas
    // the young slime's contact is new and begins with Enter.
    EXPECT_EQ(farm.Step(), (Lines{"zone.Stay(old)", "old.Stay(zone)", "late.Stay(zone)",
                                  "zone.Enter(young)", "young.Enter(zone)"}));
}

// What an object's components can hear is remembered between steps; a receiver added to
// an object that had none must still be told from its first frame on.
TEST(TriggerContactTest, AReceiverAddedToASilentObjectHearsFromItsFirstFrame) {
    Farm farm;
    farm.Zone("zone");
    GameObject& mute = farm.engine.CreateObject("mute");
    mute.AddComponent<SphereCollider>().SetRadius(0.5f);
    mute.AddComponent<Rigidbody>();
    ASSERT_EQ(farm.Step(), (Lines{"zone.Enter(mute)"}));
    ASSERT_EQ(farm.Step(), (Lines{"zone.Stay(mute)"}));

    mute.AddComponent<Probe>(&farm.journal, "mute");  // starts before the next step
    // The first thing the new probe hears is a Stay: the contact continues and no Enter is
    // repeated for it.
    EXPECT_EQ(farm.Step(), (Lines{"zone.Stay(mute)", "mute.Stay(zone)"}));
}

TEST(TriggerContactTest, HookThatDestroysItsPartnerEndsThePartnersEventsOfTheStep) {
    Farm farm;
    GameObject& north = farm.Zone("north");
    farm.Slime("slime", {0, 0, 0.9f});
    farm.Zone("south", {0, 0, 1.8f});
    // The probe writes before it acts, so north's line is in the journal. Destroying the slime
    // there cancels both its own Enter and its later pair with south, all within the same step.
    north.GetComponent<Probe>()->action = [&](const std::string&, engine::Collider& other) {
        farm.engine.Destroy(other.GetGameObject());
    };
    EXPECT_EQ(farm.Step(), (Lines{"north.Enter(slime)"}));
    EXPECT_EQ(farm.Step(), Nothing);
    EXPECT_EQ(engine::PhysicsWorld::Of(farm.engine).ContactCount(), 0u);
}

TEST(TriggerContactTest, HookThatSwitchesItselfOffAndCreatesObjectsDoesNotDisturbTheStep) {
    Farm farm;
    GameObject& north = farm.Zone("north");
    farm.Slime("slime", {0, 0, 0.9f});
    farm.Zone("south", {0, 0, 1.8f});
    GameObject prefab("calf");
    prefab.AddComponent<SphereCollider>();
    prefab.AddComponent<Rigidbody>();
    prefab.AddComponent<Probe>(&farm.journal, "calf");
    // Runs in the middle of the delivery and adds 50 colliders while another pair is still
    // waiting. Switching north off also keeps the action from running again, and the slime is not
    // told about north either.
    north.GetComponent<Probe>()->action = [&](const std::string&, engine::Collider&) {
        for (int i = 0; i < 50; ++i)
            farm.engine.Instantiate(prefab, {0, 0, 0.5f});
        north.SetActive(false);
    };
    north.AddComponent<Probe>(&farm.journal, "north2");
    // North's own side is cut short (north2 hears nothing), the slime's other pair goes on,
    // and no calf hears anything in the step that created it.
    EXPECT_EQ(farm.Step(),
              (Lines{"north.Enter(slime)", "slime.Enter(south)", "south.Enter(slime)"}));
    const Lines next = farm.Step();
    // Two lines for the slime and south, plus 50 new pairs of south and a calf with two lines
    // each, 102 in all; north is off and adds none.
    EXPECT_EQ(next.size(), 2u + 50u * 2u);
    EXPECT_EQ(next[0], "slime.Stay(south)");
}

TEST(TriggerContactTest, FailingHookIsReportedAndTheOtherSideStillHears) {
    std::vector<std::string> errors;
    // The handler is global and refers to a local vector, so it has to be removed before this test
    // ends.
    engine::Diagnostics::SetHandler([&](std::string_view text) { errors.emplace_back(text); });
    Farm farm;
    GameObject& zone = farm.Zone("zone");
    farm.Slime("slime", {0.5f, 0, 0});
    zone.GetComponent<Probe>()->action = [](const std::string&, engine::Collider&) {
        throw std::runtime_error("the fence broke");
    };
    EXPECT_EQ(farm.Step(), (Lines{"zone.Enter(slime)", "slime.Enter(zone)"}));
    // Reset ahead of ASSERT_EQ, which leaves the function on failure and would otherwise keep a
    // handler pointing at a dead vector.
    engine::Diagnostics::SetHandler(nullptr);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("OnTriggerEnter failed: the fence broke"), std::string::npos);
}

TEST(TriggerContactTest, ColliderWithANonFinitePositionIsReportedOnceAndLeftOut) {
    std::vector<std::string> errors;
    engine::Diagnostics::SetHandler([&](std::string_view text) { errors.emplace_back(text); });
    Farm farm;
    farm.Zone("zone");
    GameObject& slime = farm.Slime("slime", {0.5f, 0, 0});
    // The NaN enters through the scale and spoils the world volume, while the position that was
    // set stays finite.
    slime.GetTransform().SetLocalScale({std::nanf(""), 1, 1});
    EXPECT_EQ(farm.Step(), Nothing);
    EXPECT_EQ(farm.Step(), Nothing);
    // Being left out is not permanent: with a finite scale again the slime enters as if new.
    slime.GetTransform().SetLocalScale({1, 1, 1});
    EXPECT_EQ(farm.Step(), (Lines{"zone.Enter(slime)", "slime.Enter(zone)"}));
    engine::Diagnostics::SetHandler(nullptr);
    // Two bad steps give one report, so a lasting fault does not repeat itself at each step.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("'slime'"), std::string::npos);
}

}  // namespace
