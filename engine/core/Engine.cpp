#include "engine/core/Engine.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/Diagnostics.h"
#include "engine/core/StartupHooks.h"

// What this file holds, in order (the header's comment is the frame order):
//   set-up and teardown: construction, TearDown (objects, routines, then the context), the
//     refusal of objects made for another engine, and Guard, which contains a hook's fault;
//   --- Scene: CreateObject, AddObject, LoadScene, Instantiate, AdoptTemplates and Destroy;
//     the moved-object stripes (NoteMoved, ForgetMoved, TakeMovedObjects); the lookups
//     (Roots, FindByPath, AllObjects); Register, Wake, Enable and Disable of components, and
//     what activating or deactivating a hierarchy does to them;
//   --- Frame: application events, stage handlers, first frames (RunStarts), fixed steps,
//     Frame itself, and the end of frame's destruction of what was marked.

namespace engine {

namespace {
// The engines that live, oldest first. The newest is the current one; when it goes, the one
// made before it is current again. Never destroyed, so an engine that is a static object
// still finds it at exit.
std::vector<Engine*>& LiveEngines() {
    static auto* engines = new std::vector<Engine*>();
    return *engines;
}
// Frame durations are floats; a tiny tolerance keeps 0.02 + 0.02 + 0.01 from missing a
// physics step by a rounding error.
constexpr double StepTolerance = 1e-7;
}  // namespace

Engine::Engine() {
    LiveEngines().push_back(this);
    _context.Adopt(EngineContext::Waiting());
}

Engine::~Engine() {
    // While it goes, what its components and states reach for is its own, even when a newer
    // engine lives; afterwards the others are current in their old order.
    std::vector<Engine*>& live = LiveEngines();
    std::erase(live, this);
    live.push_back(this);
    TearDown();
    std::erase(live, this);
}

void Engine::TearDown() {
    _tearingDown = true;
    _applicationEvents.clear();
    // Routines first: a routine's locals may touch its host (a guard that clears a busy
    // flag), so every frame goes while every host still exists.
    _routines.ReleaseAll();
    // Then the destruction hooks of every live component, as a destroyed object gets them,
    // so what unregisters itself there (a collider from its world) really does.
    for (std::size_t i = 0; i < _roots.size(); ++i)
        DestroyNow(*_roots[i]);
    // A hook may have started a routine on a component that went after it.
    _routines.ReleaseAll();
    // Then the objects, while the systems they may still talk to exist; then the systems.
    _startQueue.clear();
    _destroyObjects.clear();
    _destroyComponents.clear();
    _components.clear();
    _frameComponents.clear();
    _roots.clear();
    _templates.clear();
    _systems.clear();
    _stages.clear();
    // Last, the process-wide state: the components and systems may have used it until now.
    _context.Clear();
    _life.reset();
}

bool Engine::Accepts(const GameObject& parent, const std::string& what) const {
    if (_tearingDown) {
        Diagnostics::Error(what + " cannot join " + parent.Name() +
                           ": the engine is shutting down.");
        return false;
    }
    if (parent._markedForDestroy) {
        Diagnostics::Error(what + " cannot join " + parent.Name() +
                           ": the object is being destroyed.");
        return false;
    }
    return true;
}

void Engine::Refuse(GameObject& object) {
    ++_sceneVersion;
    std::vector<GameObject*> stack{&object};
    while (!stack.empty()) {
        GameObject* o = stack.back();
        stack.pop_back();
        if (o->_engine == nullptr)
            ObjectJoined();
        o->_engine = this;
        o->_markedForDestroy = true;
        for (auto& c : o->_components)
            c->_destroyed = true;
        for (auto& child : o->_children)
            stack.push_back(child.get());
    }
}

Engine* Engine::Current() {
    const std::vector<Engine*>& live = LiveEngines();
    return live.empty() ? nullptr : live.back();
}

template <class F>
void Engine::Guard(Component& component, const char* hook, F&& call) {
    // A failing component must not take the game down: report it and go on with the frame.
    try {
        call();
    } catch (const std::exception& e) {
        Diagnostics::Error(component.TypeName() + "." + hook + " failed: " + e.what());
    } catch (...) {
        Diagnostics::Error(component.TypeName() + "." + hook + " failed.");
    }
}

// --- Scene ---------------------------------------------------------------------------

GameObject& Engine::CreateObject(std::string name) {
    return AddObject(std::make_unique<GameObject>(std::move(name)));
}

GameObject& Engine::AddObject(std::unique_ptr<GameObject> root) {
    GameObject& result = *root;
    root->_parent = nullptr;
    _roots.push_back(std::move(root));
    if (_tearingDown) {
        Diagnostics::Error(result.Name() + " cannot join the scene: the engine is shutting down.");
        Refuse(result);
        return result;
    }
    AttachHierarchy(result, nullptr);
    if (result.ActiveInHierarchy())
        WakeHierarchy(result);
    return result;
}

bool Engine::LoadScene(std::vector<std::unique_ptr<GameObject>> roots) {
    if (InsideFrame() || _tearingDown) {
        Diagnostics::Error("A scene cannot be loaded from inside a frame; it is not loaded.");
        return false;
    }
    for (auto& root : _roots) {
        if (!root->_keptAcrossLoads)
            Destroy(*root);
    }
    DestroyMarked();

    std::vector<GameObject*> added;
    _loading = true;
    for (auto& root : roots) {
        if (!root)
            continue;
        added.push_back(root.get());
        root->_parent = nullptr;
        _roots.push_back(std::move(root));
        AttachHierarchy(*added.back(), nullptr);
    }
    _loading = false;
    for (GameObject* root : added)
        WakeHierarchy(*root);

    if (!_sceneLoaded) {
        _sceneLoaded = true;
        // A copy, so a hook that registers another does not break the walk.
        for (const auto& hook : StartupHooks::All(_context)) {
            try {
                hook();
            } catch (const std::exception& e) {
                Diagnostics::Error(std::string("A start-up hook failed: ") + e.what());
            } catch (...) {
                Diagnostics::Error("A start-up hook failed.");
            }
        }
    }
    return true;
}

GameObject& Engine::Instantiate(const GameObject& original, const glm::vec3& position,
                                const glm::quat& rotation, GameObject* parent) {
    std::unique_ptr<GameObject> copy = original.CloneDetached();
    // Place the copy before it joins the scene, so its creation step sees where it is.
    copy->_parent = parent;
    copy->GetTransform().SetPosition(position);
    copy->GetTransform().SetRotation(rotation);
    copy->_parent = nullptr;
    if (parent != nullptr)
        return parent->AddChild(std::move(copy));
    return AddObject(std::move(copy));
}

void Engine::AdoptTemplates(std::vector<std::unique_ptr<GameObject>> templates) {
    for (auto& t : templates) {
        if (t)
            _templates.push_back(std::move(t));
    }
}

void Engine::Destroy(GameObject& object) {
    if (object._markedForDestroy)
        return;
    std::vector<GameObject*> stack{&object};
    while (!stack.empty()) {
        GameObject* o = stack.back();
        stack.pop_back();
        o->_markedForDestroy = true;
        for (auto& child : o->_children)
            stack.push_back(child.get());
    }
    ++_sceneVersion;
    _destroyObjects.emplace_back(&object);
}

namespace {

// A number for each thread that moves something, the lowest one free. Threads come and go
// with their pools (a crowd rebuilt, a benchmark's next run); a thread that ends gives its
// number back, so the threads alive at one time keep numbers of their own, and with no more
// of them than stripes, stripes of their own: two threads noting moves in one stripe would
// hand its counter back and forth between their cores.
class ThreadNumber {
public:
    ThreadNumber() {
        std::lock_guard lock(Mutex());
        std::vector<bool>& taken = Taken();
        const auto free = std::find(taken.begin(), taken.end(), false);
        _number = static_cast<int>(free - taken.begin());
        if (free == taken.end())
            taken.push_back(true);
        else
            *free = true;
    }
    ~ThreadNumber() {
        std::lock_guard lock(Mutex());
        Taken()[static_cast<std::size_t>(_number)] = false;
    }
    ThreadNumber(const ThreadNumber&) = delete;
    ThreadNumber& operator=(const ThreadNumber&) = delete;
    int Get() const { return _number; }

private:
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<bool>& Taken() {
        static std::vector<bool> taken;
        return taken;
    }
    int _number = 0;
};

// The stripe a thread notes its moved objects in.
int MovedStripeOfThisThread(int stripes) {
    thread_local const ThreadNumber number;
    return number.Get() % stripes;
}

}  // namespace

void Engine::ObjectJoined() {
    ++_liveObjects;
    // Each live object is listed at most once, so no stripe runs out of places.
    for (MovedStripe& stripe : _moved) {
        if (stripe.objects.size() < _liveObjects)
            stripe.objects.resize(std::max(_liveObjects, 2 * stripe.objects.size()), nullptr);
    }
}

void Engine::NoteMoved(GameObject& object) {
    const int s = MovedStripeOfThisThread(MovedStripes);
    MovedStripe& stripe = _moved[s];
    const std::uint32_t place = stripe.count.fetch_add(1, std::memory_order_relaxed);
    stripe.objects[place] = &object;
    object._transform._movedIndex = (static_cast<std::uint32_t>(s) << MovedStripeShift) | place;
}

void Engine::ForgetMoved(GameObject& object) {
    const std::uint32_t index = object._transform._movedIndex;
    object._transform._movedIndex = Transform::NotMoved;
    MovedStripe& stripe = _moved[index >> MovedStripeShift];
    const std::uint32_t place = index & MovedPlaceMask;
    const std::uint32_t count = stripe.count.load(std::memory_order_relaxed);
    if (place >= count || stripe.objects[place] != &object)
        return;
    GameObject* last = stripe.objects[count - 1];
    stripe.objects[place] = last;
    if (last != &object)
        last->_transform._movedIndex = (index & ~MovedPlaceMask) | place;
    stripe.objects[count - 1] = nullptr;
    stripe.count.store(count - 1, std::memory_order_relaxed);
}

void Engine::TakeMovedObjects(std::vector<GameObject*>& moved) {
    moved.clear();
    for (MovedStripe& stripe : _moved) {
        const std::uint32_t count = stripe.count.exchange(0, std::memory_order_relaxed);
        moved.insert(moved.end(), stripe.objects.begin(), stripe.objects.begin() + count);
    }
    for (GameObject* o : moved)
        o->_transform._movedIndex = Transform::NotMoved;
}

void Engine::Destroy(Component& component) {
    if (component._destroyed)
        return;
    component._destroyed = true;
    ++_sceneVersion;
    _destroyComponents.emplace_back(&component);
}

void Engine::KeepAcrossLoads(GameObject& object) {
    object.Root()._keptAcrossLoads = true;
}

std::vector<GameObject*> Engine::Roots() const {
    std::vector<GameObject*> result;
    result.reserve(_roots.size());
    for (const auto& root : _roots)
        result.push_back(root.get());
    return result;
}

GameObject* Engine::FindByPath(std::string_view path) const {
    std::size_t slash = path.find('/');
    std::string_view first = path.substr(0, slash);
    GameObject* current = nullptr;
    for (const auto& root : _roots) {
        if (root->_name == first && !root->_markedForDestroy) {
            current = root.get();
            break;
        }
    }
    while (current != nullptr && slash != std::string_view::npos) {
        path = path.substr(slash + 1);
        slash = path.find('/');
        current = current->FindChild(path.substr(0, slash));
    }
    return current;
}

std::vector<GameObject*> Engine::AllObjects() const {
    std::vector<GameObject*> result;
    std::vector<GameObject*> stack;
    for (auto it = _roots.rbegin(); it != _roots.rend(); ++it)
        stack.push_back(it->get());
    while (!stack.empty()) {
        GameObject* o = stack.back();
        stack.pop_back();
        result.push_back(o);
        for (auto it = o->_children.rbegin(); it != o->_children.rend(); ++it)
            stack.push_back(it->get());
    }
    return result;
}

void Engine::AttachHierarchy(GameObject& object, GameObject* /*parent*/) {
    if (object._engine == nullptr)
        ObjectJoined();
    object._engine = this;
    for (auto& c : object._components)
        Register(*c);
    for (auto& child : object._children)
        AttachHierarchy(*child, &object);
}

void Engine::Register(Component& component) {
    ++_sceneVersion;
    component._creationIndex = _nextCreationIndex++;
    component._registryIndex = _components.size();
    _components.push_back(&component);
    component._frameHooks = component.FrameHooks();
    if (component._frameHooks != 0) {
        component._frameIndex = _frameComponents.size();
        _frameComponents.push_back(&component);
    }
}

void Engine::WakeHierarchy(GameObject& object) {
    if (!object.ActiveInHierarchy())
        return;
    // Index loops: a creation step may add components or children.
    for (std::size_t i = 0; i < object._components.size(); ++i)
        Wake(*object._components[i]);
    for (std::size_t i = 0; i < object._children.size(); ++i) {
        if (object._children[i]->_activeSelf)
            WakeHierarchy(*object._children[i]);
    }
}

void Engine::Wake(Component& component) {
    if (_loading || component._destroyed || component._gameObject->_markedForDestroy)
        return;
    if (!component._awake) {
        component._awake = true;
        Guard(component, "Awake", [&] { component.Awake(); });
    }
    Enable(component);
}

void Engine::Enable(Component& component) {
    if (component._enabledCalled || !component._awake || !component.IsActiveAndEnabled())
        return;
    component._enabledCalled = true;
    Guard(component, "OnEnable", [&] { component.OnEnable(); });
    if (!component._started && !component._startQueued) {
        component._startQueued = true;
        _startQueue.emplace_back(&component);
    }
}

void Engine::Disable(Component& component) {
    if (!component._enabledCalled)
        return;
    component._enabledCalled = false;
    Guard(component, "OnDisable", [&] { component.OnDisable(); });
}

void Engine::OnActiveChanged(GameObject& object, bool wasActive) {
    ++_sceneVersion;
    const bool active = object.ActiveInHierarchy();
    if (active == wasActive)
        return;
    if (active) {
        WakeHierarchy(object);
    } else {
        DeactivateHierarchy(object);
    }
}

void Engine::DeactivateHierarchy(GameObject& object) {
    for (std::size_t i = 0; i < object._components.size(); ++i) {
        Component& c = *object._components[i];
        Disable(c);
        // Routines end with their host's object, as they would on a disabled scene object.
        _routines.StopAll(c);
    }
    for (std::size_t i = 0; i < object._children.size(); ++i) {
        if (object._children[i]->_activeSelf)
            DeactivateHierarchy(*object._children[i]);
    }
}

void Engine::OnEnabledChanged(Component& component, bool /*wasEnabled*/) {
    ++_sceneVersion;
    if (component._enabled) {
        if (component._awake) {
            Enable(component);
        } else if (component._gameObject->ActiveInHierarchy()) {
            Wake(component);
        }
    } else {
        Disable(component);
    }
}

// --- Frame -----------------------------------------------------------------------------

void Engine::PostApplicationEvent(ApplicationEvent event) {
    _applicationEvents.push_back(event);
}

void Engine::DeliverApplicationEvents() {
    while (!_applicationEvents.empty()) {
        std::vector<ApplicationEvent> events;
        events.swap(_applicationEvents);
        for (ApplicationEvent event : events) {
            const std::size_t count = _components.size();
            ++_iterationDepth;
            for (std::size_t i = 0; i < count; ++i) {
                Component* c = _components[i];
                if (c == nullptr || !c->_awake || c->_destroyed ||
                    !c->_gameObject->ActiveInHierarchy())
                    continue;
                switch (event) {
                    case ApplicationEvent::Pause:
                        Guard(*c, "OnApplicationPause", [&] { c->OnApplicationPause(true); });
                        break;
                    case ApplicationEvent::Resume:
                        Guard(*c, "OnApplicationPause", [&] { c->OnApplicationPause(false); });
                        break;
                    case ApplicationEvent::Focus:
                        Guard(*c, "OnApplicationFocus", [&] { c->OnApplicationFocus(true); });
                        break;
                    case ApplicationEvent::Blur:
                        Guard(*c, "OnApplicationFocus", [&] { c->OnApplicationFocus(false); });
                        break;
                    case ApplicationEvent::Quit:
                        Guard(*c, "OnApplicationQuit", [&] { c->OnApplicationQuit(); });
                        break;
                }
            }
            --_iterationDepth;
            if ((event == ApplicationEvent::Pause || event == ApplicationEvent::Quit) && _saveHook)
                _saveHook();
        }
    }
}

EventToken Engine::AddStageHandler(FrameStage stage, std::function<void()> handler) {
    return _stages[stage].Subscribe(std::move(handler));
}

void Engine::RemoveStageHandler(FrameStage stage, EventToken token) {
    _stages[stage].Unsubscribe(token);
}

void Engine::RunStage(FrameStage stage) {
    auto it = _stages.find(stage);
    if (it != _stages.end())
        it->second.Raise();
}

void Engine::RunStarts() {
    while (!_startQueue.empty()) {
        std::vector<Ref<Component>> queue;
        queue.swap(_startQueue);
        for (auto& ref : queue) {
            Component* c = ref.Get();
            if (c == nullptr)
                continue;
            c->_startQueued = false;
            if (c->_started || c->_destroyed || !c->IsActiveAndEnabled())
                continue;
            c->_started = true;
            ++_sceneVersion;
            Guard(*c, "Start", [&] { c->Start(); });
        }
    }
}

bool Engine::RunsThisFrame(const Component* c) {
    // Started, enabled on an active object, and neither destroyed nor on its way out.
    return c != nullptr && c->_started && !c->_destroyed && !c->_gameObject->_markedForDestroy &&
           c->IsActiveAndEnabled();
}

void Engine::RunFixedStep() {
    _time._inFixedStep = true;
    _time._fixedTime += _time._fixedDeltaTime;
    const std::size_t count = _frameComponents.size();
    ++_iterationDepth;
    for (std::size_t i = 0; i < count; ++i) {
        Component* c = _frameComponents[i];
        if (c != nullptr && (c->_frameHooks & Component::FixedUpdateHook) != 0 && RunsThisFrame(c))
            Guard(*c, "FixedUpdate", [&] { c->FixedUpdate(); });
    }
    --_iterationDepth;
    RunStage(FrameStage::FixedStepEnd);
    _time._inFixedStep = false;
}

void Engine::Frame(float unscaledDeltaTime) {
    // Cleared however the frame ends, so a failing stage handler cannot leave the engine
    // refusing scene loads for good.
    struct InFrame {
        bool& flag;
        bool previous;
        explicit InFrame(bool& f) : flag(f), previous(f) { flag = true; }
        ~InFrame() { flag = previous; }
        InFrame(const InFrame&) = delete;
        InFrame& operator=(const InFrame&) = delete;
    } inFrame(_inFrame);
    DeliverApplicationEvents();
    const float scaled = _time.BeginFrame(unscaledDeltaTime);
    RunStage(FrameStage::Input);
    RunStarts();

    _accumulator += scaled;
    const double step = _time._fixedDeltaTime;
    while (_accumulator + StepTolerance >= step) {
        _accumulator -= step;
        RunFixedStep();
    }
    if (_accumulator < 0.0)
        _accumulator = 0.0;

    const std::size_t count = _frameComponents.size();
    ++_iterationDepth;
    for (std::size_t i = 0; i < count; ++i) {
        Component* c = _frameComponents[i];
        if (c != nullptr && (c->_frameHooks & Component::UpdateHook) != 0 && RunsThisFrame(c))
            Guard(*c, "Update", [&] { c->Update(); });
    }
    --_iterationDepth;
    RunStage(FrameStage::Animation);

    _routines.Tick();
    RunStage(FrameStage::Navigation);
    RunStage(FrameStage::Network);
    RunStage(FrameStage::Render);
    DestroyMarked();
}

void Engine::DestroyComponentNow(Component& component) {
    component._destroyed = true;
    ++_sceneVersion;
    Disable(component);
    if (component._awake)
        Guard(component, "OnDestroy", [&] { component.OnDestroy(); });
    // The frames go now, while the component they may touch still exists.
    _routines.Release(component);
    if (component._registryIndex < _components.size() &&
        _components[component._registryIndex] == &component) {
        _components[component._registryIndex] = nullptr;
        _componentsDirty = true;
        if (component._frameHooks != 0 && component._frameIndex < _frameComponents.size() &&
            _frameComponents[component._frameIndex] == &component)
            _frameComponents[component._frameIndex] = nullptr;
    }
}

void Engine::DestroyNow(GameObject& object) {
    // Children first, so a component's OnDestroy still finds its parent.
    for (std::size_t i = 0; i < object._children.size(); ++i)
        DestroyNow(*object._children[i]);
    // By index: a destruction hook may add to the list (what it adds is refused and never
    // registered, but the list may move).
    for (std::size_t i = 0; i < object._components.size(); ++i) {
        Component* c = object._components[i].get();
        const bool registered =
            c->_registryIndex < _components.size() && _components[c->_registryIndex] == c;
        if (registered)
            DestroyComponentNow(*c);
    }
}

bool Engine::ProcessDestruction() {
    if (InsideFrame()) {
        Diagnostics::Error(
            "Destruction cannot be processed from inside a frame; it happens at the frame's end.");
        return false;
    }
    DestroyMarked();
    return true;
}

void Engine::DestroyMarked() {
    while (!_destroyObjects.empty() || !_destroyComponents.empty()) {
        std::vector<Ref<Component>> components;
        components.swap(_destroyComponents);
        for (auto& ref : components) {
            Component* c = ref.Get();
            if (c == nullptr)
                continue;
            DestroyComponentNow(*c);
            auto& list = c->_gameObject->_components;
            std::erase_if(list, [c](const auto& p) { return p.get() == c; });
        }
        std::vector<Ref<GameObject>> objects;
        objects.swap(_destroyObjects);
        for (auto& ref : objects) {
            GameObject* o = ref.Get();
            if (o == nullptr)
                continue;
            DestroyNow(*o);
            auto& siblings = o->_parent != nullptr ? o->_parent->_children : _roots;
            std::erase_if(siblings, [o](const auto& p) { return p.get() == o; });
        }
    }
    // Compacting while a loop walks the list by index would shift it under that loop.
    if (_componentsDirty && _iterationDepth == 0) {
        std::erase(_components, nullptr);
        for (std::size_t i = 0; i < _components.size(); ++i)
            _components[i]->_registryIndex = i;
        std::erase(_frameComponents, nullptr);
        for (std::size_t i = 0; i < _frameComponents.size(); ++i)
            _frameComponents[i]->_frameIndex = i;
        _componentsDirty = false;
    }
}

}  // namespace engine
