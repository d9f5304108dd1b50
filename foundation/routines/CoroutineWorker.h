#pragma once

#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Ref.h"

namespace KestrelCoroutine {

// The hidden host of every routine that the CoroutineController runs. It lives on a scene
// object of its own, "_CoroutineWorker", created on first use and kept across scene loads.
class CoroutineWorker : public engine::ComponentBase<CoroutineWorker> {
public:
    CoroutineWorker() = default;
    // A copy starts with the same list but subscribes for itself when it is created.
    CoroutineWorker(const CoroutineWorker& other);

    // The live host, created with its scene object if there is none. Null (with an error
    // in the controller's log) when no engine is running.
    static CoroutineWorker* Instance();

    // The keys of the registered routines in the order of their start, so they can be looked at.
    std::vector<std::string> ActiveCoroutines;

    void Awake() override;
    void OnDestroy() override;

private:
    friend class CoroutineController;

    void Unsubscribe();

    engine::Subscription _started;
    engine::Subscription _finished;
};

}  // namespace KestrelCoroutine
