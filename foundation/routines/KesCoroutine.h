#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/core/Event.h"
#include "engine/core/Routine.h"

namespace KestrelCoroutine {

// The handle of one routine registered with the CoroutineController. It drives the wrapped
// routine step by step from a wrapper routine on the hidden host component, so that a stop
// can take effect between two steps and the end of the routine is always announced.
//
// Handles are shared: the controller's registry and the running wrapper each hold one
// reference, so a handle stays alive for as long as its wrapper runs even after a stop has
// removed it from the registry. Start() therefore needs a handle owned by a shared_ptr.
class KesCoroutine : public std::enable_shared_from_this<KesCoroutine> {
public:
    using FinishedEvent = engine::Event<const std::shared_ptr<KesCoroutine>&, bool>;

    KesCoroutine(std::string key, engine::Routine routine, std::function<void(bool)> callback = {});
    KesCoroutine(const KesCoroutine&) = delete;
    KesCoroutine& operator=(const KesCoroutine&) = delete;

    std::string Key;
    // Called once when the routine is over; receives whether it was stopped.
    std::function<void(bool)> Callback;
    // Raised after the callback with the handle and whether the routine was stopped.
    FinishedEvent Finished;

    bool Running() const { return _running; }

    // Sets the running flag and starts the wrapper on the host component. The wrapped
    // routine's first step comes one frame later.
    void Start();
    // Marks the routine as stopped. The wrapper notices it when it next resumes; the
    // controller's registry is not touched.
    void Stop();

private:
    static engine::Routine Run(std::shared_ptr<KesCoroutine> self);
    // Runs one step of the wrapped routine. False when it has ended, including by failure.
    bool Advance();
    // Calls the completion callback with the stopped flag; a failure is logged, not passed on.
    void InvokeCallback();

    engine::Routine _routine;
    bool _running = false;
    bool _stopped = false;
};

}  // namespace KestrelCoroutine
