#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/Log.h"

namespace fuzz {

// Swallows the platform log for the whole run: the readers log every input they refuse, and
// writing megabytes of refused input to stderr would only slow the fuzzer down.
class SilentLogSink final : public platform::ILogSink {
public:
    SilentLogSink() { platform::Log::SetSink(this); }
    ~SilentLogSink() override { platform::Log::SetSink(nullptr); }
    SilentLogSink(const SilentLogSink&) = delete;
    SilentLogSink& operator=(const SilentLogSink&) = delete;

    void Write(platform::LogChannel, std::string_view) override {}
};

// A property the target checks; a broken one is a finding like a crash, so it aborts and
// libFuzzer keeps the input.
inline void Require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "fuzz property broken: %s\n", what);
        std::abort();
    }
}

}  // namespace fuzz
