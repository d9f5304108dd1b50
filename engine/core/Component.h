#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "engine/core/Ref.h"
#include "engine/core/RoutineHandle.h"

namespace engine {

class GameObject;
class Transform;
class Engine;
class CloneMap;
class Collider;
class Routine;

// A behaviour attached to a scene object. The engine calls the hooks at fixed moments of
// the frame (see Engine); a component overrides the ones it needs. Components are copied
// when their object is instantiated from a template, which is why every concrete
// component derives from ComponentBase<T>, which supplies the copy.
class Component {
public:
    Component() : _life(std::make_shared<LifeToken>()) {}
    // A copy takes over the settings (enabled) but none of the life state of the original.
    Component(const Component& other)
        : _life(std::make_shared<LifeToken>()), _enabled(other._enabled) {}
    Component& operator=(const Component&) = delete;
    virtual ~Component() = default;

    GameObject& GetGameObject() const { return *_gameObject; }
    // False only for a component that was never added to an object.
    bool HasGameObject() const { return _gameObject != nullptr; }
    Transform& GetTransform() const;
    // The engine the object lives in; only valid for objects of a running scene.
    Engine& GetEngine() const;

    bool Enabled() const { return _enabled; }
    void SetEnabled(bool enabled);
    bool IsActiveAndEnabled() const;
    bool IsAwake() const { return _awake; }
    bool IsStarted() const { return _started; }
    bool IsDestroyed() const { return _destroyed; }

    // Runs a routine hosted by this component: its first step runs inside this call, later
    // steps when their waits are over. Routines end with their host (destroyed or
    // deactivated).
    RoutineHandle StartRoutine(Routine routine);
    void StopRoutine(const RoutineHandle& handle);
    void StopAllRoutines();
    // Calls the action after the given seconds of game time, hosted like a routine.
    RoutineHandle Invoke(std::function<void()> action, float seconds);

    const std::shared_ptr<LifeToken>& Life() const { return _life; }

    // Hooks, in the order of a component's life.
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void FixedUpdate() {}
    virtual void Update() {}
    virtual void OnTriggerEnter(Collider& /*other*/) {}
    virtual void OnTriggerStay(Collider& /*other*/) {}
    virtual void OnTriggerExit(Collider& /*other*/) {}
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnApplicationFocus(bool /*focused*/) {}
    virtual void OnApplicationQuit() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}

    // The trigger hooks a component's class overrides, one bit per hook (TriggerEnterHook,
    // TriggerStayHook, TriggerExitHook). Contact delivery skips a component whose class
    // leaves a hook alone, because the default does nothing: a big farm delivers thousands
    // of contacts a step, and most components on a slime take none of them. A class that
    // cannot tell says all three.
    static constexpr std::uint8_t TriggerEnterHook = 1;
    static constexpr std::uint8_t TriggerStayHook = 2;
    static constexpr std::uint8_t TriggerExitHook = 4;
    static constexpr std::uint8_t AllTriggerHooks = 7;
    virtual std::uint8_t TriggerHooks() const { return AllTriggerHooks; }
    // Worked out from the class alone: naming a hook that T does not declare anywhere below
    // Component names Component's own, whose type says so.
    template <class T>
    static constexpr std::uint8_t TriggerHooksOf() {
        using Hook = void (Component::*)(Collider&);
        return (std::is_same_v<decltype(&T::OnTriggerEnter), Hook> ? 0 : TriggerEnterHook) |
               (std::is_same_v<decltype(&T::OnTriggerStay), Hook> ? 0 : TriggerStayHook) |
               (std::is_same_v<decltype(&T::OnTriggerExit), Hook> ? 0 : TriggerExitHook);
    }

    // The same for the frame hooks (FixedUpdateHook, UpdateHook): the engine calls them only
    // on components whose class overrides them, since a farm has tens of thousands of
    // components and only a few of each slime's do anything every frame.
    static constexpr std::uint8_t FixedUpdateHook = 1;
    static constexpr std::uint8_t UpdateHook = 2;
    static constexpr std::uint8_t AllFrameHooks = 3;
    virtual std::uint8_t FrameHooks() const { return AllFrameHooks; }
    template <class T>
    static constexpr std::uint8_t FrameHooksOf() {
        using Hook = void (Component::*)();
        return (std::is_same_v<decltype(&T::FixedUpdate), Hook> ? 0 : FixedUpdateHook) |
               (std::is_same_v<decltype(&T::Update), Hook> ? 0 : UpdateHook);
    }

    virtual std::unique_ptr<Component> Clone() const = 0;
    // Points references to objects of a copied hierarchy at their copies.
    virtual void RemapReferences(const CloneMap& /*map*/) {}

    // The class name, for messages.
    std::string TypeName() const;

private:
    friend class GameObject;
    friend class Engine;

    GameObject* _gameObject = nullptr;
    std::shared_ptr<LifeToken> _life;
    std::uint64_t _creationIndex = 0;
    std::size_t _registryIndex = 0;
    std::size_t _frameIndex = 0;  // in the engine's list of components with frame hooks
    std::uint8_t _frameHooks = 0;
    bool _enabled = true;
    bool _awake = false;
    bool _started = false;
    bool _startQueued = false;
    bool _enabledCalled = false;  // OnEnable ran and OnDisable has not yet
    bool _destroyed = false;      // marked for destruction
};

// The base of every concrete component: supplies the copy used by Instantiate. A component
// that derives from another component class names it as Base:
//     class KesGmController : public engine::ComponentBase<KesGmController, KesGmControllerBase>
template <class T, class Base = Component>
class ComponentBase : public Base {
    static_assert(std::is_base_of_v<Component, Base>, "a component derives from Component");

public:
    using Base::Base;
    std::unique_ptr<Component> Clone() const override {
        return std::make_unique<T>(static_cast<const T&>(*this));
    }
    std::uint8_t TriggerHooks() const override {
        // A class derived from T without a base of its own may override more hooks.
        if (typeid(*this) != typeid(T))
            return Component::AllTriggerHooks;
        return Component::template TriggerHooksOf<T>();
    }
    std::uint8_t FrameHooks() const override {
        if (typeid(*this) != typeid(T))
            return Component::AllFrameHooks;
        return Component::template FrameHooksOf<T>();
    }
};

}  // namespace engine
