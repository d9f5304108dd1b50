#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/Log.h"

namespace platform {

// Keeps one repeated error from burying the log: the first message of a kind is written at
// once, later ones of the same kind at most once per window, each with the count of those
// held back since the last one written. Kinds are the caller's fixed names (such as
// "database write"), never text a peer chose, so there are only ever a few. Safe to call
// from many threads.
class RepeatLimiter {
public:
    using Clock = std::chrono::steady_clock;

    explicit RepeatLimiter(Clock::duration window = std::chrono::seconds(10)) : _window(window) {}
    // Tells the counts still held back, so that none is lost when the process ends.
    ~RepeatLimiter();
    RepeatLimiter(const RepeatLimiter&) = delete;
    RepeatLimiter& operator=(const RepeatLimiter&) = delete;

    // Whether a message of `kind` is to be written now; when it is, `heldBack` (if given) is
    // set to the number of that kind held back since the last one written.
    bool Allow(std::string_view kind, Clock::time_point now, std::uint64_t* heldBack = nullptr);

    // Writes `text` to the log when Allow lets it, with the held-back count appended.
    void Write(LogChannel channel, std::string_view kind, std::string_view text);
    void Error(std::string_view kind, std::string_view text) {
        Write(LogChannel::Error, kind, text);
    }
    void Warning(std::string_view kind, std::string_view text) {
        Write(LogChannel::Warning, kind, text);
    }

    // Writes one line for each kind with messages held back since its last line.
    void Flush();

    // One limiter for the whole process, for code that has no better place to keep one.
    static RepeatLimiter& Shared();

private:
    struct Kind {
        Clock::time_point lastWritten{};
        std::uint64_t heldBack = 0;
        LogChannel channel = LogChannel::Error;
        std::string lastText;
    };

    const Clock::duration _window;
    std::mutex _mutex;
    std::map<std::string, Kind, std::less<>> _kinds;
};

}  // namespace platform
