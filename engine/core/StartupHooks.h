#pragma once

#include <functional>
#include <vector>

namespace engine {

// Operations that run once after an engine's first scene has loaded: after every creation
// step of that scene and before its first frame. Code registers them at program start
// (static registration), as a plug-in that needs no caller would.
class StartupHooks {
public:
    using Hook = std::function<void()>;

    static void Register(Hook hook);
    static const std::vector<Hook>& All();
    // The one reset point for tests.
    static void Clear();
};

}  // namespace engine
