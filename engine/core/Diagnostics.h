#pragma once

#include <functional>
#include <string_view>

namespace engine {

// Where the engine reports faults it contains (a component hook or routine that failed).
// The engine depends on no logging library; the application routes these to the
// platform log. The default handler writes "error: <text>" to stderr.
class Diagnostics {
public:
    using Handler = std::function<void(std::string_view)>;

    static void Error(std::string_view text);
    // Replaces the handler; an empty handler restores the default.
    static void SetHandler(Handler handler);
};

}  // namespace engine
