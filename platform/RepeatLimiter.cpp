#include "platform/RepeatLimiter.h"

#include <vector>

namespace platform {

namespace {

std::string WithCount(std::string_view text, std::uint64_t heldBack) {
    std::string line(text);
    if (heldBack > 0)
        line += " (" + std::to_string(heldBack) + " more like this not shown)";
    return line;
}

}  // namespace

RepeatLimiter::~RepeatLimiter() {
    Flush();
}

bool RepeatLimiter::Allow(std::string_view kind, Clock::time_point now, std::uint64_t* heldBack) {
    std::lock_guard lock(_mutex);
    auto found = _kinds.find(kind);
    if (found == _kinds.end()) {
        found = _kinds.emplace(std::string(kind), Kind()).first;
    } else if (now - found->second.lastWritten < _window) {
        ++found->second.heldBack;
        return false;
    }
    if (heldBack != nullptr)
        *heldBack = found->second.heldBack;
    found->second.heldBack = 0;
    found->second.lastWritten = now;
    return true;
}

void RepeatLimiter::Write(LogChannel channel, std::string_view kind, std::string_view text) {
    std::uint64_t heldBack = 0;
    if (!Allow(kind, Clock::now(), &heldBack)) {
        // The last one held back is the one a later summary names.
        std::lock_guard lock(_mutex);
        const auto found = _kinds.find(kind);
        if (found != _kinds.end()) {
            found->second.channel = channel;
            found->second.lastText.assign(text);
        }
        return;
    }
    Log::Write(channel, WithCount(text, heldBack));
}

void RepeatLimiter::Flush() {
    std::vector<std::pair<LogChannel, std::string>> lines;
    {
        std::lock_guard lock(_mutex);
        for (auto& [name, kind] : _kinds) {
            if (kind.heldBack == 0)
                continue;
            lines.emplace_back(kind.channel, WithCount(kind.lastText.empty() ? name : kind.lastText,
                                                       kind.heldBack - 1));
            kind.heldBack = 0;
            kind.lastWritten = Clock::now();
        }
    }
    for (const auto& [channel, line] : lines)
        Log::Write(channel, line);
}

}  // namespace platform

namespace platform {

RepeatLimiter& RepeatLimiter::Shared() {
    static RepeatLimiter shared;
    return shared;
}

}  // namespace platform
