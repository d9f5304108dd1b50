#include "engine/audio/AlsaMessages.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace engine {

namespace {

using ErrorHandler = void (*)(const char* file, int line, const char* function, int error,
                              const char* format, ...);
using SetErrorHandler = int (*)(ErrorHandler handler);

std::mutex lock;
int caught = 0;
std::string firstCaught;

// ALSA may complain from the audio thread as well as from the thread that opens the device.
void Note(const char*, int, const char*, int, const char* format, ...) {
    char text[512] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    const std::lock_guard<std::mutex> guard(lock);
    if (caught++ == 0)
        firstCaught = text;
}

}  // namespace

void AlsaMessages::Catch() {
#ifdef __EMSCRIPTEN__
    // The browser plays through Web Audio: there is no ALSA to hear from, and a page cannot
    // load libraries.
    return;
#endif
    // The same copy of the library that SDL opens; it stays loaded for the process's life,
    // so the handler stays valid.
    void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (library == nullptr)
        return;
    const auto set = reinterpret_cast<SetErrorHandler>(dlsym(library, "snd_lib_error_set_handler"));
    if (set != nullptr)
        set(&Note);
}

int AlsaMessages::Take(std::string& first) {
    const std::lock_guard<std::mutex> guard(lock);
    const int count = caught;
    first = firstCaught;
    caught = 0;
    firstCaught.clear();
    return count;
}

}  // namespace engine
