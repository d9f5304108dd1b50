#pragma once

#include <functional>
#include <memory>

#include "engine/core/Event.h"
#include "engine/core/Ref.h"

namespace engine {

class Engine;
enum class FrameStage;

// A handler subscribed to one stage of an engine's frame for as long as this object lives:
// the way a system plugs into the frame. The system holds it as a member and captures
// itself in the handler, so the handler goes when the system does, whichever of the two,
// the system or the engine, goes first.
class StageHandler {
public:
    StageHandler() = default;
    StageHandler(Engine& engine, FrameStage stage, std::function<void()> handler);
    ~StageHandler();
    StageHandler(const StageHandler&) = delete;
    StageHandler& operator=(const StageHandler&) = delete;
    StageHandler(StageHandler&& other) noexcept;
    StageHandler& operator=(StageHandler&& other) noexcept;

    bool Subscribed() const { return _token != 0 && !_engineLife.expired(); }

private:
    void Reset();

    Engine* _engine = nullptr;
    std::weak_ptr<LifeToken> _engineLife;
    FrameStage _stage{};
    EventToken _token = 0;
};

}  // namespace engine
