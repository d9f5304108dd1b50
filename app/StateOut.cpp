#include "app/StateOut.h"

#include <map>
#include <nlohmann/json.hpp>

#include "engine/core/Engine.h"
#include "platform/OutputFile.h"

namespace app {

nlohmann::json StateOut::Build(const engine::Engine& engine, std::int64_t frames) const {
    // nlohmann::json keeps object members sorted by key.
    nlohmann::json state = nlohmann::json::object();
    state["frames"] = frames;
    state["time"] = engine.GetTime().RealTime();
    nlohmann::json objects = nlohmann::json::object();
    for (const engine::GameObject* object : engine.AllObjects()) {
        if (object->IsMarkedForDestroy())
            continue;
        // A new tag starts as null, so three objects with one tag count 1, 2, 3.
        auto& count = objects[object->Tag()];
        count = count.is_null() ? 1 : count.get<int>() + 1;
    }
    state["objects"] = objects;
    // Runs last and on the whole state, so a contributor can also replace the fields set above.
    for (const auto& contributor : _contributors)
        contributor(state);
    return state;
}

bool StateOut::Write(const std::string& path, const engine::Engine& engine, std::int64_t frames,
                     std::string& error) const {
    const std::string text = Build(engine, frames).dump(2) + "\n";
    if (!platform::OutputFile::Write(path, text, error)) {
        error = "cannot write the state file " + path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace app
