#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/Log.h"

namespace bench {

// A benchmark's log: a busy farm logs a lot, and those lines would drown the results.
// SLIMEFARM_BENCH_LOG=1 shows them, to find out why a set-up fails.
class QuietLog final : public platform::ILogSink {
public:
    QuietLog() : _previous(platform::Log::SetSink(this)) {}
    ~QuietLog() override { platform::Log::SetSink(_previous); }
    QuietLog(const QuietLog&) = delete;
    QuietLog& operator=(const QuietLog&) = delete;
    void Write(platform::LogChannel /*channel*/, std::string_view text) override {
        if (_show)
            std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    }

private:
    platform::ILogSink* _previous;
    bool _show = std::getenv("SLIMEFARM_BENCH_LOG") != nullptr;
};

}  // namespace bench
