#include "platform/Log.h"

#include <cstdio>
#include <string>

#include "platform/PrintableText.h"

namespace platform {
namespace {

class StderrSink final : public ILogSink {
public:
    void Write(LogChannel channel, std::string_view text) override {
        std::string entry;
        entry.reserve(text.size() + 10);
        entry.append(Log::ChannelName(channel));
        entry.append(": ");
        // Entries carry text from outside (server answers, stored values), and stderr is
        // usually a terminal: what is not printable text is shown escaped. Line breaks and
        // tabs stay, since entries are laid out with them.
        entry.append(PrintableText::Escape(text, false, "\n\t"));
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
