#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/EngineContext.h"
#include "engine/core/Event.h"
#include "engine/core/GameObject.h"
#include "engine/core/Random.h"
#include "engine/core/RoutineScheduler.h"
#include "engine/core/Time.h"

namespace engine {

// What the operating system tells the application between frames.
enum class ApplicationEvent { Pause, Resume, Focus, Blur, Quit };

// Moments of the frame where subsystems outside the core (input, physics, navigation,
// networking, rendering) plug in.
enum class FrameStage { Input, FixedStepEnd, Animation, Navigation, Network, Render };

// The scene and its frame loop. One Frame(dt):
//  0. application events queued since the last frame reach every component, then the
//     store saves (after pause and quit);
//  1. input snapshot;
//  2. Start for components created or first activated since the last frame;
//  3. fixed steps while the accumulator of scaled time holds a physics interval:
//     FixedUpdate on components, then the FixedStepEnd handlers (trigger detection);
//  4. Update on active components, in creation order, then the Animation handlers
//     (animators advance after every component has set its parameters);
//  5. routines whose wait is over;
//  6. navigation; 7. network transfers; 8. rendering;
//  9. destruction of what was marked for it.
class Engine {
public:
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The engine of the running scene, for the process-wide parts of the system that have
    // no object to ask: the newest live engine (while one goes, that one), so destroying an
    // engine makes the one made before it current again; nullptr when none lives.
    static Engine* Current();
    // The process-wide state of the system's static classes, which goes with this engine.
    EngineContext& Context() { return _context; }
    // Expires when the engine goes, for what may outlive it.
    const std::shared_ptr<LifeToken>& Life() const { return _life; }

    Time& GetTime() { return _time; }
    const Time& GetTime() const { return _time; }
    RoutineScheduler& Routines() { return _routines; }
    Random& GetRandom() { return _random; }

    // --- Scene -------------------------------------------------------------------------
    // Creates a new active root object.
    GameObject& CreateObject(std::string name);
    // Adds a detached hierarchy to the scene; the components of its active objects get
    // their creation step at once.
    GameObject& AddObject(std::unique_ptr<GameObject> root);
    // Replaces the scene: every object not kept across loads is destroyed, then the new
    // objects join and every creation step of the scene runs before any first frame. After
    // the first scene, the start-up hooks run. Between frames only: from inside a frame it
    // would free objects that the frame is still working on, so it is refused there with an
    // error and returns false.
    [[nodiscard]] bool LoadScene(std::vector<std::unique_ptr<GameObject>> roots);
    // Copies an object (a template or a live object) with its children into the scene.
    GameObject& Instantiate(const GameObject& original, const glm::vec3& position,
                            const glm::quat& rotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f),
                            GameObject* parent = nullptr);
    // Keeps templates (detached objects that components copy at run time) for as long as
    // the engine lives.
    void AdoptTemplates(std::vector<std::unique_ptr<GameObject>> templates);
    // Marks for destruction at the end of the frame.
    void Destroy(GameObject& object);
    void Destroy(Component& component);
    // Keeps the object's whole hierarchy (from its root) across scene loads.
    void KeepAcrossLoads(GameObject& object);

    // The first component of the type on an active object, in creation order; nullptr if none.
    template <class T>
    T* FindFirstActive() const {
        for (Component* c : _components) {
            if (c == nullptr || c->IsDestroyed())
                continue;
            if (auto* t = dynamic_cast<T*>(c); t != nullptr &&
                                               c->GetGameObject().ActiveInHierarchy() &&
                                               !c->GetGameObject().IsMarkedForDestroy())
                return t;
        }
        return nullptr;
    }
    template <class T>
    std::vector<T*> FindAllActive() const {
        std::vector<T*> result;
        for (Component* c : _components) {
            if (c == nullptr || c->IsDestroyed())
                continue;
            if (auto* t = dynamic_cast<T*>(c);
                t != nullptr && c->GetGameObject().ActiveInHierarchy())
                result.push_back(t);
        }
        return result;
    }

    std::vector<GameObject*> Roots() const;
    // Finds an object by its path of names from a root ("Farm/Barn"); nullptr if none.
    GameObject* FindByPath(std::string_view path) const;
    // Every live object of the scene, depth first from the roots.
    std::vector<GameObject*> AllObjects() const;

    // --- Frame -------------------------------------------------------------------------
    void Frame(float unscaledDeltaTime);
    void PostApplicationEvent(ApplicationEvent event);
    // Delivers the queued application events now (also done at the start of every frame).
    void DeliverApplicationEvents();
    // Called after pause and quit events have been delivered: the store saves.
    void SetSaveHook(std::function<void()> hook) { _saveHook = std::move(hook); }
    EventToken AddStageHandler(FrameStage stage, std::function<void()> handler);
    void RemoveStageHandler(FrameStage stage, EventToken token);
    // Processes pending destruction now (the end-of-frame step). Between frames only, like
    // LoadScene; from inside a frame it is refused with an error and returns false.
    bool ProcessDestruction();
    // True while a frame runs (or application events are delivered).
    bool InsideFrame() const { return _inFrame || _iterationDepth > 0; }

    // --- Systems -----------------------------------------------------------------------
    // Subsystems that live as long as the engine (physics world, navigation, ...), one
    // per type. Installing one is what plugs it into the frame: a system with an
    // `Install(Engine&)` gets it called here and subscribes its stages there, each with a
    // StageHandler it keeps, so it runs however it was installed and stops when it is
    // replaced or goes with the engine.
    template <class T>
    T* GetSystem() const {
        auto it = _systems.find(std::type_index(typeid(T)));
        return it == _systems.end() ? nullptr : static_cast<T*>(it->second.get());
    }
    template <class T>
    T& SetSystem(std::shared_ptr<T> system) {
        T& result = *system;
        _systems[std::type_index(typeid(T))] = std::move(system);
        if constexpr (requires { result.Install(*this); })
            result.Install(*this);
        return result;
    }

    // Grows whenever a component joins the engine, starts, is switched on or off or is
    // marked for destruction, and whenever an object is activated, deactivated or marked
    // for destruction: a system that caches what takes part and what can receive knows
    // when to look again instead of walking every object every step.
    std::uint64_t SceneVersion() const { return _sceneVersion; }

    // Hands over, in `moved` (replaced), the scene objects whose transform was set since the
    // last call, on any thread, each once and in no particular order; their children moved
    // with them but are listed only when set themselves. Objects that were freed meanwhile are not
    // in it. One system (physics) takes them every step; a second taker would steal them.
    void TakeMovedObjects(std::vector<GameObject*>& moved);

private:
    friend class GameObject;
    friend class Component;
    friend class Transform;

    void NoteMoved(GameObject& object);
    void ForgetMoved(GameObject& object);
    // An object joined the engine or left it.
    void ObjectJoined();
    void ObjectLeft() { --_liveObjects; }

    // Whether something may join the object's hierarchy: not while the object is marked for
    // destruction, nor while the engine shuts down. A refusal is reported with what was
    // attached.
    bool Accepts(const GameObject& parent, const std::string& what) const;
    // Marks a hierarchy that joined where it was refused, so it never runs and goes with
    // its parent.
    void Refuse(GameObject& object);
    void DestroyMarked();
    void TearDown();
    void AttachHierarchy(GameObject& object, GameObject* parent);
    void Register(Component& component);
    void WakeHierarchy(GameObject& object);
    void Wake(Component& component);
    void Enable(Component& component);
    void Disable(Component& component);
    void OnActiveChanged(GameObject& object, bool wasActive);
    void OnEnabledChanged(Component& component, bool wasEnabled);
    void DeactivateHierarchy(GameObject& object);
    // Whether a component takes part in the frame's stages (FixedUpdate, Update).
    static bool RunsThisFrame(const Component* component);
    void RunStarts();
    void RunFixedStep();
    void DestroyNow(GameObject& object);
    void DestroyComponentNow(Component& component);
    void RunStage(FrameStage stage);
    template <class F>
    void Guard(Component& component, const char* hook, F&& call);

    Time _time;
    Random _random;
    RoutineScheduler _routines{_time};
    double _accumulator = 0.0;
    // The objects moved since the last TakeMovedObjects. Transforms are set on worker
    // threads too (the crowd writes its agents' in parallel), so each thread notes its
    // objects in one of a few stripes, claiming a place with an atomic: one shared counter
    // would bounce between the cores on every write. Every stripe is kept at least as long
    // as the engine has objects, which only the engine's own thread makes or frees. Before
    // the objects, which leave it as they go.
    static constexpr int MovedStripes = 8;
    // A transform's index in the list: its stripe in the top bits, its place below.
    static constexpr int MovedStripeShift = 29;
    static constexpr std::uint32_t MovedPlaceMask = (1u << MovedStripeShift) - 1;
    struct alignas(64) MovedStripe {
        std::atomic<std::uint32_t> count{0};
        std::vector<GameObject*> objects;
    };
    MovedStripe _moved[MovedStripes];
    std::size_t _liveObjects = 0;
    std::vector<std::unique_ptr<GameObject>> _roots;
    std::vector<std::unique_ptr<GameObject>> _templates;
    std::vector<Component*> _components;
    // The components whose class overrides FixedUpdate or Update, in creation order too: the
    // frame's loops walk only these.
    std::vector<Component*> _frameComponents;
    bool _componentsDirty = false;
    int _iterationDepth = 0;
    std::uint64_t _nextCreationIndex = 1;
    std::uint64_t _sceneVersion = 1;
    std::vector<Ref<Component>> _startQueue;
    std::vector<Ref<GameObject>> _destroyObjects;
    std::vector<Ref<Component>> _destroyComponents;
    std::vector<ApplicationEvent> _applicationEvents;
    std::function<void()> _saveHook;
    std::map<FrameStage, Event<>> _stages;
    std::map<std::type_index, std::shared_ptr<void>> _systems;
    bool _loading = false;
    bool _sceneLoaded = false;
    std::shared_ptr<LifeToken> _life = std::make_shared<LifeToken>();
    EngineContext _context;
    bool _inFrame = false;
    bool _tearingDown = false;
};

}  // namespace engine
