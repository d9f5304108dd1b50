#include "platform/Log.h"

#include <cstdio>
#include <string>

namespace platform {
namespace {

class StderrSink final : public ILogSink {
public:
    void Write(LogChannel channel, std::string_view text) override {
        std::string entry;
        entry.reserve(text.size() + 10);
        entry.append(Log::ChannelName(channel));
        entry.append(": ");
        entry.append(text);
        entry.push_back('\n');
        std::fwrite(entry.data(), 1, entry.size(), stderr);
    }
};

StderrSink defaultSink;
ILogSink* currentSink = nullptr;

}  // namespace

std::string_view Log::ChannelName(LogChannel channel) {
    switch (channel) {
        case LogChannel::Info:
            return "info";
        case LogChannel::Warning:
            return "warning";
        case LogChannel::Error:
            return "error";
    }
    return "info";
}

void Log::Write(LogChannel channel, std::string_view text) {
    (currentSink != nullptr ? *currentSink : static_cast<ILogSink&>(defaultSink))
        .Write(channel, text);
}

ILogSink* Log::SetSink(ILogSink* sink) {
    ILogSink* previous = currentSink;
    currentSink = sink;
    return previous;
}

}  // namespace platform
