#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"
#include "tests/engine/physics/Probe.h"

// Contact delivery skips components whose class leaves a hook alone; these cases are the
// ways a class can come by a hook without declaring it in its own body.
namespace {

using engine::Component;
using Lines = std::vector<std::string>;

Lines* journal = nullptr;

void Note(const std::string& what) {
    if (journal != nullptr)
        journal->push_back(what);
}

class Quiet : public engine::ComponentBase<Quiet> {};

class StayOnly : public engine::ComponentBase<StayOnly> {
public:
    void OnTriggerStay(engine::Collider& /*other*/) override { Note("StayOnly.Stay"); }
};

// The hook comes from a shared base the concrete class names as its own base.
class EnterBase : public Component {
public:
    void OnTriggerEnter(engine::Collider& /*other*/) override { Note("Inherited.Enter"); }
};
class Inherited : public engine::ComponentBase<Inherited, EnterBase> {};

// A class built on a concrete component without a base of its own.
class ExitLater : public Quiet {
public:
    void OnTriggerExit(engine::Collider& /*other*/) override { Note("ExitLater.Exit"); }
};

TEST(TriggerHooksTest, EachClassNamesTheHooksItOverrides) {
    Lines unused;
    const tests::Probe probe(&unused, "probe");
    const Quiet quiet;
    const StayOnly stayOnly;
    const Inherited inherited;
    const ExitLater exitLater;
    const engine::SphereCollider sphere;
    struct Case {
        const char* name;
        const Component& component;
        std::uint8_t hooks;
    };
    const Case cases[] = {
        {"all three", probe, Component::AllTriggerHooks},
        {"none", quiet, 0},
        {"stay only", stayOnly, Component::TriggerStayHook},
        {"from its base", inherited, Component::TriggerEnterHook},
        {"derived without a base", exitLater, Component::AllTriggerHooks},
        {"a collider", sphere, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.component.TriggerHooks(), c.hooks) << c.name;
}

TEST(TriggerHooksTest, InheritedAndLaterOverridesAreDelivered) {
    Lines lines;
    journal = &lines;
    {
        engine::Engine engine;
        engine::GameObject& zone = engine.CreateObject("Zone");
        zone.AddComponent<engine::BoxCollider>().SetIsTrigger(true);
        zone.AddComponent<Inherited>();
        zone.AddComponent<StayOnly>();
        zone.AddComponent<ExitLater>();
        engine::GameObject& slime = engine.CreateObject("Slime");
        slime.AddComponent<engine::SphereCollider>().SetRadius(0.5f);
        slime.AddComponent<engine::Rigidbody>();

        engine.Frame(0.02f);
        engine.Frame(0.02f);
        slime.GetTransform().SetPosition({10.0f, 0.0f, 0.0f});
        engine.Frame(0.02f);
    }
    journal = nullptr;
    EXPECT_EQ(lines, (Lines{"Inherited.Enter", "StayOnly.Stay", "ExitLater.Exit"}));
}

}  // namespace
