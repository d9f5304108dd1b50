#pragma once

#include <string>

#include "engine/core/Component.h"
#include "engine/core/Engine.h"
#include "engine/core/EngineContext.h"
#include "engine/core/Ref.h"
#include "engine/core/TypeName.h"
#include "platform/Log.h"

namespace KestrelUtils {

// The base of a component of which the scene holds one: T is the derived component class
// itself (class KesGmControllerBase : public SingletonBehaviour<KesGmControllerBase>).
//
// The instance is found lazily: the first reading of Instance() or the creation step of the
// first component of type T, whichever comes first, picks it and calls its OnAwake() once.
// A later copy destroys its whole scene object and never gets OnAwake(). A destroyed
// instance counts as none, so the next reading finds and sets up another one. The found
// instance is remembered by the current engine, so a new engine looks for its own.
//
// The base leaves Clone() to the concrete class, because only that class knows its own type:
//     std::unique_ptr<engine::Component> Clone() const override {
//         return std::make_unique<KesGmController>(*this);
//     }
template <class T>
class SingletonBehaviour : public engine::Component {
public:
    // The instance, or null when the scene has none (after writing an error).
    static T* Instance() {
        engine::Ref<T>& stored = Stored();
        if (T* live = stored.Get(); live != nullptr)
            return live;
        stored = FindInScene();
        if (T* found = stored.Get(); found != nullptr) {
            SetUp(*found);
        } else {
            ReportMissing();
        }
        return stored.Get();
    }

    static void SetInstance(T* instance) { Stored() = instance; }

    // The creation step. It is final so that set-up goes through OnAwake(), which runs only
    // on the component that becomes the instance.
    void Awake() final {
        T* instance = Instance();
        if (instance == nullptr) {
            Stored() = FindInScene();
            if (T* found = Stored().Get(); found != nullptr) {
                SetUp(*found);
            } else {
                ReportMissing();
            }
            return;
        }
        if (static_cast<engine::Component*>(instance) != this) {
            if (engine::Engine* engine = engine::Engine::Current(); engine != nullptr)
                engine->Destroy(GetGameObject());
        }
    }

protected:
    SingletonBehaviour() = default;
    SingletonBehaviour(const SingletonBehaviour&) = default;

    // The one-time set-up of the component that becomes the instance.
    virtual void OnAwake() = 0;

private:
    struct StoredInstance {
        engine::Ref<T> instance;
    };
    static engine::Ref<T>& Stored() { return engine::ContextState<StoredInstance>().instance; }

    static T* FindInScene() {
        engine::Engine* engine = engine::Engine::Current();
        return engine != nullptr ? engine->FindFirstActive<T>() : nullptr;
    }

    static void SetUp(T& instance) { static_cast<SingletonBehaviour&>(instance).OnAwake(); }

    static void ReportMissing() {
        // Straight to the platform log: a missing singleton must show even with the
        // component log switched off.
        platform::Log::Error("An instance of " + engine::TypeName::Full<T>() +
                             " is needed in the scene, but there is none.");
    }
};

}  // namespace KestrelUtils
