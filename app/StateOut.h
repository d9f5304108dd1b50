#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace engine {
class Engine;
}

namespace app {

// The JSON summary a run writes at its end (--state-out). The engine's fields come first;
// the game and the services client add theirs through contributors. Keys are sorted, so
// equal states give equal files.
class StateOut {
public:
    using Contributor = std::function<void(nlohmann::json&)>;

    void AddContributor(Contributor contributor) {
        _contributors.push_back(std::move(contributor));
    }
    nlohmann::json Build(const engine::Engine& engine, std::int64_t frames) const;
    // Writes the summary to the file; false with an error text when it cannot.
    [[nodiscard]] bool Write(const std::string& path, const engine::Engine& engine,
                             std::int64_t frames, std::string& error) const;

private:
    std::vector<Contributor> _contributors;
};

}  // namespace app
