#include <emscripten.h>

#include <charconv>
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
// The most slimes an address may add: the benchmark's largest farm.
constexpr int MaxExtraSlimes = 5000;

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

EMSCRIPTEN_KEEPALIVE double slimefarm_engine_frame_ms() {
    return game != nullptr ? game->EngineFrameMilliseconds() : 0.0;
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
    // --slimes N is the page's own (slimes=N): the game's command line has no such option.
    std::vector<std::string> args(argv + 1, argv + argc);
    int extraSlimes = 0;
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] != "--slimes")
            continue;
        const std::string& text = args[i + 1];
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), extraSlimes);
        if (ec != std::errc() || end != text.data() + text.size() || extraSlimes < 0 ||
            extraSlimes > MaxExtraSlimes) {
            std::cerr << "slimefarm: slimes= needs a whole number from 0 to " << MaxExtraSlimes
                      << ", not \"" << text << "\"\n";
            return 2;
        }
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                   args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
        break;
    }
    app::Options options;
    std::string error;
    if (!app::CommandLine::Parse(args, options, error)) {
        std::cerr << "slimefarm: " << error << "\n";
        return 2;
    }
    // The page's game is never destroyed: it lives until the page goes away.
    game = new app::WebGame(std::move(options), extraSlimes);
    if (!game->Start())
        return 1;
    // Never returns; the frames come from the browser's animation frames.
    emscripten_set_main_loop(RunFrame, 0, 1);
    return 0;
}
