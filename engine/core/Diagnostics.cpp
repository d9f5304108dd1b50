/*
 * Passes error text to the installed handler, or writes it to stderr when none is set.
 */
#include "engine/core/Diagnostics.h"

#include <cstdio>
#include <string>

namespace engine {
namespace {
Diagnostics::Handler& CurrentHandler() {
    // Built on first use, so an error reported during static initialisation already finds it.
    static Diagnostics::Handler handler;
    return handler;
}
}  // namespace

void Diagnostics::Error(std::string_view text) {
    if (auto& handler = CurrentHandler()) {
        handler(text);
        return;
    }
    std::string line = "error: ";
    line.append(text);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void Diagnostics::SetHandler(Handler handler) {
    CurrentHandler() = std::move(handler);
}

}  // namespace engine
