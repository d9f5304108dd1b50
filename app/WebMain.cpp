#include <emscripten.h>

#include <iostream>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/WebGame.h"

// The page's entry: its script turns the page's address into the game's command line
// (seed, fps with fixedstep, seconds, autoplay, offline, threads) and the configuration it
// fetched into --config, so the same checks as on the desktop apply. The game then lives as
// long as the page and runs one frame per animation frame.

namespace {

app::WebGame* game = nullptr;
std::string state;

void RunFrame() {
    if (game != nullptr)
        game->Frame();
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* slimefarm_state() {
    state = game != nullptr ? game->State() : std::string("{}");
    return state.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* slimefarm_farmer() {
    state = game != nullptr ? game->FarmerPosition() : std::string("null");
    return state.c_str();
}

EMSCRIPTEN_KEEPALIVE double slimefarm_frames() {
    return game != nullptr ? static_cast<double>(game->Frames()) : 0.0;
}

EMSCRIPTEN_KEEPALIVE void slimefarm_page_hidden(int hidden) {
    if (game != nullptr)
        game->PageHidden(hidden != 0);
}

EMSCRIPTEN_KEEPALIVE void slimefarm_page_gone() {
    if (game != nullptr)
        game->PageGone();
}

EMSCRIPTEN_KEEPALIVE void slimefarm_background_tick() {
    if (game != nullptr)
        game->BackgroundTick();
}

}  // extern "C"

int main(int argc, char** argv) {
    app::Options options;
    std::string error;
    if (!app::CommandLine::Parse({argv + 1, argv + argc}, options, error)) {
        std::cerr << "slimefarm: " << error << "\n";
        return 2;
    }
    // The page's game is never destroyed: it lives until the page goes away.
    game = new app::WebGame(std::move(options));
    if (!game->Start())
        return 1;
    // Never returns; the frames come from the browser's animation frames.
    emscripten_set_main_loop(RunFrame, 0, 1);
    return 0;
}
