#pragma once

#include <string_view>

namespace platform {

enum class LogChannel { Info, Warning, Error };

// Where platform log entries end up. The default sink writes each entry to stderr as
// "info: ", "warning: " or "error: " followed by the text, in which everything that is not
// printable text but line breaks and tabs is escaped (PrintableText): a terminal must never
// take an entry's text as commands. Other sinks get the text unchanged.
class ILogSink {
public:
    virtual ~ILogSink() = default;
    virtual void Write(LogChannel channel, std::string_view text) = 0;
};

// The platform log: three channels and one replaceable sink for the whole process.
class Log {
public:
    static void Info(std::string_view text) { Write(LogChannel::Info, text); }
    static void Warning(std::string_view text) { Write(LogChannel::Warning, text); }
    static void Error(std::string_view text) { Write(LogChannel::Error, text); }
    static void Write(LogChannel channel, std::string_view text);

    // Replaces the sink; nullptr restores the default stderr sink. Returns the previous one
    // (nullptr when it was the default), so tests can put it back.
    static ILogSink* SetSink(ILogSink* sink);

    // Text form of a channel as the default sink prints it, without the colon.
    static std::string_view ChannelName(LogChannel channel);
};

}  // namespace platform
