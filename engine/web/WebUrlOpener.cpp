#include "engine/web/WebUrlOpener.h"

#include <emscripten.h>

namespace engine {
namespace {

// clang-format off
EM_JS(int, slimefarm_open_url, (const char* url), {
    try {
        window.open(UTF8ToString(url), "_blank", "noopener,noreferrer");
        return 1;
    } catch (e) {
        return 0;
    }
});
// clang-format on

}  // namespace

bool WebUrlOpener::OpenUrl(const std::string& url) {
    if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0)
        return false;
    return slimefarm_open_url(url.c_str()) != 0;
}

}  // namespace engine
