/*
 * Ties component names and their JSON members to the engine's setters, so that components can be
 * described as data. RegisterEngineComponents fills the registry, and the readers above it handle
 * the members that a single setter call cannot take. Readers share one convention: an empty string
 * means success, and anything else is an error text. Nested errors begin with a path such as
 * ".states[1].length", built up by each level putting its own part in front.
 */
#include "app/EngineComponents.h"

#include "engine/anim/Animator.h"
#include "engine/anim/AnimatorControllerBuilder.h"
#include "engine/anim/BlendShapeMesh.h"
#include "engine/anim/MeshRenderer.h"
#include "engine/anim/ParticleSystem.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/nav/NavMeshObstacle.h"
#include "engine/nav/NavMeshSource.h"
#include "engine/nav/Wanderer.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/CapsuleCollider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Joystick.h"
#include "engine/ui/Label.h"
#include "engine/ui/Panel.h"
#include "engine/ui/Widget.h"

namespace app {

namespace {

using engine::Json;
using engine::LoadContext;

// Reads a member of a JSON object with the field reader of its C++ type, prefixing errors
// with the member's name.
template <class T>
std::string Member(const Json& object, const char* name, T& out, LoadContext& ctx, bool required) {
    // Presence is tested first because a const JSON object must not be indexed with an absent key.
    // An absent optional member leaves out untouched, so the caller's initial value serves as the
    // default.
    if (!object.contains(name))
        return required ? std::string(".") + name + ": missing" : std::string();
    // The reader's text gets the member's name in front: a bad length becomes ".length: ..." here,
    // and the caller adds ".states[1]" before it.
    std::string error = engine::FieldReader<T>::Read(object[name], out, ctx);
    return error.empty() ? error : std::string(".") + name + ": " + error;
}

// {"parameters": {"Jump": false}, "states": [{"name": "Idle", "length": 1, "loop": true}],
//  "default": "Idle", "transitions": [{"from": "any", "to": "Jump", "when": {"Jump": true},
//  "exitTime": 0.9}], "events": [{"state": "Jump", "time": 1, "function": "Landed"}]}
std::string ReadController(engine::Animator& animator, const Json& v, LoadContext& ctx) {
    // Feeds an AnimatorControllerBuilder section by section and hands the animator a controller
    // only if the whole description was read and built. On any error the animator is left as it
    // was. Only "states" is required.
    if (!v.is_object())
        return "expected an animator controller object";
    for (const auto& [key, value] : v.items()) {
        // Unknown keys are refused before anything is read, so a misspelt section name is reported
        // instead of being passed over. A new section must be added to this list as well as read
        // below.
        if (key != "parameters" && key != "states" && key != "default" && key != "transitions" &&
            key != "events")
            return "." + key + ": unknown member of an animator controller";
    }
    engine::AnimatorControllerBuilder builder;
    if (v.contains("parameters")) {
        if (!v["parameters"].is_object())
            return ".parameters: expected an object of names and true or false";
        for (const auto& [name, value] : v["parameters"].items()) {
            // The type is checked before get<bool>, which would throw on another type instead of
            // giving a message with the parameter's name.
            if (!value.is_boolean())
                return ".parameters." + name + ": expected true or false";
            builder.Parameter(name, value.get<bool>());
        }
    }
    // An empty array passes this test and goes on to Build without a state.
    if (!v.contains("states") || !v["states"].is_array())
        return ".states: expected an array of states";
    for (std::size_t i = 0; i < v["states"].size(); ++i) {
        const Json& s = v["states"][i];
        // The place of this element, put before every error about it: a first state without a name
        // gives ".states[0].name: missing".
        const std::string at = ".states[" + std::to_string(i) + "]";
        if (!s.is_object())
            return at + ": expected a state object";
        std::string name;
        // Length is required, so this 1.0 never reaches the builder; loop is optional and stays
        // false when absent.
        float length = 1.0f;
        bool loop = false;
        // Each later member is read only while no error has been found, so the first problem in
        // the order name, length, loop is the one reported.
        std::string e = Member(s, "name", name, ctx, true);
        if (e.empty())
            e = Member(s, "length", length, ctx, true);
        if (e.empty())
            e = Member(s, "loop", loop, ctx, false);
        if (!e.empty())
            return at + e;
        builder.State(name, length, loop);
    }
    // Without this member DefaultState isn't called, and the choice of a starting state is left to
    // the builder.
    if (v.contains("default")) {
        std::string name;
        std::string e = Member(v, "default", name, ctx, true);
        if (!e.empty())
            return e;
        builder.DefaultState(name);
    }
    if (v.contains("transitions")) {
        if (!v["transitions"].is_array())
            return ".transitions: expected an array";
        // Transitions reach the builder in the order of the array.
        for (std::size_t i = 0; i < v["transitions"].size(); ++i) {
            const Json& t = v["transitions"][i];
            const std::string at = ".transitions[" + std::to_string(i) + "]";
            if (!t.is_object())
                return at + ": expected a transition object";
            std::string from;
            std::string to;
            // Both ends are passed on as plain text, "any" included; this function doesn't compare
            // them with the states read above.
            std::string e = Member(t, "from", from, ctx, true);
            if (e.empty())
                e = Member(t, "to", to, ctx, true);
            if (!e.empty())
                return at + e;
            // Stays empty when there is no "when", so the transition is then handed over without
            // conditions.
            std::vector<engine::AnimatorController::Condition> conditions;
            if (t.contains("when")) {
                if (!t["when"].is_object())
                    return at + ".when: expected an object of names and true or false";
                for (const auto& [name, value] : t["when"].items()) {
                    if (!value.is_boolean())
                        return at + ".when." + name + ": expected true or false";
                    conditions.push_back({name, value.get<bool>()});
                }
            }
            // An optional keeps "no exit time" apart from an exit time of 0.
            std::optional<float> exitTime;
            if (t.contains("exitTime")) {
                float x = 0.0f;
                std::string ee = Member(t, "exitTime", x, ctx, true);
                if (!ee.empty())
                    return at + ee;
                exitTime = x;
            }
            builder.Transition(from, to, std::move(conditions), exitTime);
        }
    }
    if (v.contains("events")) {
        if (!v["events"].is_array())
            return ".events: expected an array";
        for (std::size_t i = 0; i < v["events"].size(); ++i) {
            const Json& ev = v["events"][i];
            const std::string at = ".events[" + std::to_string(i) + "]";
            if (!ev.is_object())
                return at + ": expected an event object";
            std::string state;
            float time = 0.0f;
            std::string function;
            // An event needs all three members; none has a default.
            std::string e = Member(ev, "state", state, ctx, true);
            if (e.empty())
                e = Member(ev, "time", time, ctx, true);
            if (e.empty())
                e = Member(ev, "function", function, ctx, true);
            if (!e.empty())
                return at + e;
            builder.Event(state, time, function);
        }
    }
    // Build judges the description as a whole and gives null with a message when it fails. The dot
    // in front lets that message join the path like the errors above.
    std::string error;
    auto controller = builder.Build(error);
    if (!controller)
        return "." + error;
    animator.SetController(std::move(controller));
    return {};
}

// {"Melted": 0, "Grown": 100}: the blend shapes of a mesh with their starting weights.
std::string ReadBlendShapes(engine::BlendShapeMesh& mesh, const Json& v, LoadContext&) {
    // Shapes are added while the object is being read, so if the third entry is not a number the
    // first two are already on the mesh. The load context is unnamed because nothing here needs
    // it, but the parameter keeps the signature the other readers have.
    if (!v.is_object())
        return "expected an object of blend-shape names and weights";
    for (const auto& [name, weight] : v.items()) {
        if (!weight.is_number())
            return "." + name + ": expected a weight from 0 to 100";
        mesh.AddBlendShape(name, weight.get<float>());
    }
    return {};
}

// Tells two mistakes apart: a value that is not text, and text that ParseAlignment doesn't know.
// The label changes only when a known name was found.
std::string ReadAlignment(engine::Label& label, const Json& v, LoadContext&) {
    if (!v.is_string())
        return "expected an alignment name";
    auto alignment = engine::Label::ParseAlignment(v.get<std::string>());
    if (!alignment)
        return "unknown alignment \"" + v.get<std::string>() + "\"";
    label.SetAlignment(*alignment);
    return {};
}

// Works for any collider whose SetDirection reports whether it took the axis. The setter decides
// which numbers are valid, and its refusal becomes the error text. The initial 1 is only a
// placeholder, as a failed read returns before it is used.
template <class T>
std::string ReadAxis(T& collider, const Json& v, LoadContext& ctx) {
    int axis = 1;
    std::string error = engine::FieldReader<int>::Read(v, axis, ctx);
    if (!error.empty())
        return error;
    return collider.SetDirection(axis) ? std::string() : "expected 0 (x), 1 (y) or 2 (z)";
}

// Turns a layer's name into its number and gives the collider both that number and the layer's
// contacts. The contacts are looked up at this moment, so the context's layer table has to be
// filled before colliders are read.
template <class T>
std::string ReadLayer(T& collider, const Json& v, LoadContext& ctx) {
    const engine::LayerTable& layers = ctx.Layers();
    // A value that is not text is treated like an unknown name: both give a negative number and
    // end in the message below, which lists the valid names.
    const int layer = v.is_string() ? layers.Find(v.get_ref<const std::string&>()) : -1;
    if (layer < 0) {
        std::string names;
        // The separator goes before each name but the first, so two layers A and B are listed as
        // "A, B".
        for (const std::string& name : layers.Names())
            names += (names.empty() ? "" : ", ") + name;
        return "expected one of the scene's layers (" + names + ")";
    }
    collider.SetLayer(layer, layers.ContactsOf(layer));
    return {};
}

// As with ReadAxis, the setter holds the range check and its false result is turned into a
// message; a plain Property couldn't be used to word that refusal.
std::string ReadArea(engine::NavMeshSource& source, const Json& v, LoadContext& ctx) {
    int area = 0;
    std::string error = engine::FieldReader<int>::Read(v, area, ctx);
    if (!error.empty())
        return error;
    return source.SetArea(area) ? std::string() : "expected an area from 0 to 31";
}

}  // namespace

// Property passes the value to a setter, Field names a public data member, and Custom calls one of
// the readers above. The quoted names are what the data must spell, so renaming one breaks
// existing data even though the code still compiles.
void RegisterEngineComponents(engine::ComponentRegistry& registry) {
    using namespace engine;

    // The layer needs a Custom reader in all three colliders because SetLayer takes two arguments,
    // and the second comes from the layer table rather than from the member's value.
    registry.Add<BoxCollider>("BoxCollider")
        .Property("isTrigger", &BoxCollider::SetIsTrigger)
        .Custom("layer", ReadLayer<BoxCollider>)
        .Property("center", &BoxCollider::SetCenter)
        .Property("size", &BoxCollider::SetSize);
    registry.Add<SphereCollider>("SphereCollider")
        .Property("isTrigger", &SphereCollider::SetIsTrigger)
        .Custom("layer", ReadLayer<SphereCollider>)
        .Property("center", &SphereCollider::SetCenter)
        .Property("radius", &SphereCollider::SetRadius);
    // The direction is read by ReadAxis, which passes on the collider's refusal of a number that
    // is no axis.
    registry.Add<CapsuleCollider>("CapsuleCollider")
        .Property("isTrigger", &CapsuleCollider::SetIsTrigger)
        .Custom("layer", ReadLayer<CapsuleCollider>)
        .Property("center", &CapsuleCollider::SetCenter)
        .Property("radius", &CapsuleCollider::SetRadius)
        .Property("height", &CapsuleCollider::SetHeight)
        .Custom("direction", ReadAxis<CapsuleCollider>);
    registry.Add<Rigidbody>("Rigidbody")
        .Property("detectCollisions", &Rigidbody::SetDetectCollisions)
        .Property("isKinematic", &Rigidbody::SetIsKinematic);

    registry.Add<NavMeshSource>("NavMeshSource")
        .Property("center", &NavMeshSource::SetCenter)
        .Property("size", &NavMeshSource::SetSize)
        .Custom("area", ReadArea);
    registry.Add<NavMeshObstacle>("NavMeshObstacle")
        .Property("center", &NavMeshObstacle::SetCenter)
        .Property("size", &NavMeshObstacle::SetSize);
    registry.Add<NavMeshAgent>("NavMeshAgent")
        .Property("speed", &NavMeshAgent::SetSpeed)
        .Property("acceleration", &NavMeshAgent::SetAcceleration)
        .Property("angularSpeed", &NavMeshAgent::SetAngularSpeed)
        .Property("stoppingDistance", &NavMeshAgent::SetStoppingDistance)
        .Property("radius", &NavMeshAgent::SetRadius)
        .Property("height", &NavMeshAgent::SetHeight)
        .Property("updateRotation", &NavMeshAgent::SetUpdateRotation);

    // These are bound as data members, so no setter runs when they are read.
    registry.Add<Wanderer>("Wanderer")
        .Field("halfSize", &Wanderer::halfSize)
        .Field("center", &Wanderer::center)
        .Field("tagByRegion", &Wanderer::tagByRegion);

    // The whole state machine sits in one member, since its parts refer to each other by name and
    // can be built only together.
    registry.Add<Animator>("Animator").Custom("controller", ReadController);
    registry.Add<ParticleSystem>("ParticleSystem")
        .Property("playOnAwake", &ParticleSystem::SetPlayOnAwake)
        .Property("emissionRate", &ParticleSystem::SetEmissionRate)
        .Property("lifetime", &ParticleSystem::SetLifetime)
        .Property("startSpeed", &ParticleSystem::SetStartSpeed)
        .Property("startSize", &ParticleSystem::SetStartSize)
        .Property("color", &ParticleSystem::SetColor)
        .Property("shapeRadius", &ParticleSystem::SetShapeRadius)
        .Property("maxParticles", &ParticleSystem::SetMaxParticles);
    // The member "blendShapes" is an object with free keys: each key is a shape's name, so there
    // is no fixed list of properties to register.
    registry.Add<BlendShapeMesh>("BlendShapeMesh")
        .Property("mesh", &BlendShapeMesh::SetMeshName)
        .Custom("blendShapes", ReadBlendShapes);
    registry.Add<MeshRenderer>("MeshRenderer")
        .Property("mesh", &MeshRenderer::SetMeshName)
        .Property("color", &MeshRenderer::SetColor);

    registry.Add<Canvas>("Canvas")
        .Property("referenceResolution", &Canvas::SetReferenceResolution)
        .Property("worldSpace", &Canvas::SetWorldSpace)
        .Property("sortingOrder", &Canvas::SetSortingOrder);
    registry.Add<Widget>("Widget")
        .Property("anchor", &Widget::SetAnchor)
        .Property("pivot", &Widget::SetPivot)
        .Property("offset", &Widget::SetOffset)
        .Property("size", &Widget::SetSize);
    registry.Add<Panel>("Panel").Property("color", &Panel::SetColor);
    // The alignment is written as a name and has to be parsed, while the other three members go
    // directly to their setters.
    registry.Add<Label>("Label")
        .Property("text", &Label::SetText)
        .Property("fontSize", &Label::SetFontSize)
        .Property("color", &Label::SetColor)
        .Custom("alignment", ReadAlignment);
    registry.Add<Image>("Image")
        .Property("color", &Image::SetColor)
        .Property("sprite", &Image::SetSpriteName);
    registry.Add<Button>("Button").Property("interactable", &Button::SetInteractable);
    registry.Add<Joystick>("Joystick")
        .Property("deadZone", &Joystick::SetDeadZone)
        .Property("handleRange", &Joystick::SetHandleRange);
}

}  // namespace app
