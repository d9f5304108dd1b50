#include "app/desktop/PlotGates.h"

#include <cmath>

#include "app/desktop/HudBuilder.h"
#include "engine/anim/MeshRenderer.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/physics/BoxCollider.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Joystick.h"
#include "engine/ui/Label.h"
#include "game/GroundData.h"
#include "game/PlayerController.h"

namespace app {

namespace {

// Half a plot's side: the farm's cells are 16 units wide.
constexpr float PlotHalf = 8.0f;
// How far outside a plot's edge the farmer may stand and still be pushing at it: its
// obstacle holds the farmer off by about its own width.
constexpr float PushReach = 2.0f;
// A push counts when the joystick is this far out and points this much into the plot.
constexpr float PushStrength = 0.3f;
constexpr float PushAim = 0.6f;

// The side of a plot, as a unit step along x or z, that a point outside it lies at.
glm::vec2 SideOf(const glm::vec2& offset) {
    if (std::fabs(offset.x) >= std::fabs(offset.y))
        return {offset.x >= 0.0f ? 1.0f : -1.0f, 0.0f};
    return {0.0f, offset.y >= 0.0f ? 1.0f : -1.0f};
}

// The camera never turns and looks along +z: +x is the screen's right, -z its bottom.
std::string ScreenSide(const glm::vec2& side) {
    if (side.x > 0.5f)
        return "right";
    if (side.x < -0.5f)
        return "left";
    return side.y > 0.0f ? "top" : "bottom";
}

}  // namespace

void PlotGates::SceneLoaded() {
    _gates.clear();
    for (engine::GameObject* object : _engine.AllObjects()) {
        auto* plot = object->GetComponent<GroundData>();
        const auto* zone = object->GetComponent<engine::BoxCollider>();
        // The unbought look is the plot's second child.
        if (plot == nullptr || zone == nullptr || object->Children().size() < 2)
            continue;
        const glm::vec2 reach(zone->Center().x, zone->Center().z);
        if (!(glm::length(reach) > 0.01f))
            continue;
        engine::GameObject* unbought = object->Children()[1];
        if (unbought->FindChild("Gate") != nullptr)
            continue;
        const glm::vec2 entry = SideOf(reach);
        engine::GameObject& gate = unbought->CreateChild("Gate");
        const glm::vec3 centre = object->GetTransform().Position();
        const glm::vec3 edge =
            centre + glm::vec3(entry.x, 0.0f, entry.y) * (PlotHalf - 0.4f) + glm::vec3(0, 0.05f, 0);
        gate.GetTransform().SetPosition(edge);
        gate.GetTransform().LookAt(glm::vec3(centre.x, edge.y, centre.z));
        gate.AddComponent<engine::MeshRenderer>("gate", glm::vec4(1.0f, 0.75f, 0.2f, 1.0f));

        engine::GameObject& hint = gate.CreateChild("WalkInHere");
        hint.GetTransform().SetPosition(edge + glm::vec3(0.0f, 3.5f, 0.0f));
        hint.AddComponent<engine::Canvas>().SetWorldSpace(true);
        engine::Label& text = HudBuilder::Text(hint, "Text", {0.5f, 0.5f}, {0.0f, 0.0f},
                                               {600.0f, 60.0f}, HintText, 40);
        text.SetBacking({0.05f, 0.05f, 0.1f, 0.75f});
        hint.SetActive(false);
        _gates.push_back({plot, &hint, entry, 0.0f});
    }
}

std::string PlotGates::Update(float realDeltaTime) {
    std::string said;
    const PlayerController* farmer = PlayerController::instance.Get();
    glm::vec2 push(0.0f);
    glm::vec2 at(0.0f);
    if (farmer != nullptr && farmer->joystick != nullptr) {
        push = farmer->joystick->Value();
        const glm::vec3 p = farmer->GetTransform().Position();
        at = {p.x, p.z};
    }
    const bool pushing = glm::length(push) > PushStrength;
    for (Gate& gate : _gates) {
        const GroundData* plot = gate.plot.Get();
        engine::GameObject* hint = gate.hint.Get();
        if (plot == nullptr || hint == nullptr)
            continue;
        if (pushing && !GroundData::IsBought(&plot->GetGameObject())) {
            const glm::vec3 c = plot->GetTransform().Position();
            const glm::vec2 offset = at - glm::vec2(c.x, c.z);
            const glm::vec2 side = SideOf(offset);
            const float along = glm::dot(offset, side);
            const float across = std::fabs(offset.x * side.y) + std::fabs(offset.y * side.x);
            // At a side that does not buy the plot, pushing in.
            if (side != gate.entry && along > PlotHalf - 0.5f && along < PlotHalf + PushReach &&
                across < PlotHalf && glm::dot(glm::normalize(push), -side) > PushAim) {
                if (!(gate.hintLeft > 0.0f))
                    said = "Walk in from the gate at the " + ScreenSide(gate.entry) +
                           ": only that side buys this plot.";
                gate.hintLeft = HintSeconds;
            }
        }
        if (gate.hintLeft > 0.0f)
            gate.hintLeft -= realDeltaTime;
        hint->SetActive(gate.hintLeft > 0.0f);
    }
    return said;
}

std::string PlotGates::Hinted() const {
    for (const Gate& gate : _gates) {
        const engine::GameObject* hint = gate.hint.Get();
        const GroundData* plot = gate.plot.Get();
        if (hint != nullptr && plot != nullptr && hint->ActiveInHierarchy())
            return plot->GetGameObject().Name();
    }
    return std::string();
}

}  // namespace app
