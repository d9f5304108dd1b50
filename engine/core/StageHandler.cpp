/*
 * Ties a subscription to a frame stage to the lifetime of an object. The constructor keeps the
 * token the engine returns, a move hands it on and leaves the source empty, and Reset gives it
 * back.
 */
#include "engine/core/StageHandler.h"

#include <utility>

#include "engine/core/Engine.h"

namespace engine {

StageHandler::StageHandler(Engine& engine, FrameStage stage, std::function<void()> handler)
    : _engine(&engine),
      _engineLife(engine.Life()),
      _stage(stage),
      _token(engine.AddStageHandler(stage, std::move(handler))) {}

StageHandler::~StageHandler() {
    Reset();
}

StageHandler::StageHandler(StageHandler&& other) noexcept
    : _engine(std::exchange(other._engine, nullptr)),
      _engineLife(std::move(other._engineLife)),
      _stage(other._stage),
      _token(std::exchange(other._token, 0)) {}

StageHandler& StageHandler::operator=(StageHandler&& other) noexcept {
    if (this != &other) {
        // Must come first: overwriting the token would leave the old handler subscribed with
        // nothing to remove it.
        Reset();
        _engine = std::exchange(other._engine, nullptr);
        _engineLife = std::move(other._engineLife);
        _stage = other._stage;
        _token = std::exchange(other._token, 0);
    }
    return *this;
}

void StageHandler::Reset() {
    // Once the engine is destroyed its pointer dangles, so the life token is tested before the
    // call.
    if (_token != 0 && !_engineLife.expired())
        _engine->RemoveStageHandler(_stage, _token);
    _engine = nullptr;
    _engineLife.reset();
    _token = 0;
}

}  // namespace engine
