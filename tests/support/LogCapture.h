#pragma once

#include <string>
#include <vector>

#include "platform/Log.h"

namespace tests {

// Collects platform log entries for the lifetime of the object and restores the previous
// sink afterwards.
class LogCapture final : public platform::ILogSink {
public:
    struct Entry {
        platform::LogChannel channel;
        std::string text;
        bool operator==(const Entry&) const = default;
    };

    LogCapture() : _previous(platform::Log::SetSink(this)) {}
    ~LogCapture() override { platform::Log::SetSink(_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    void Write(platform::LogChannel channel, std::string_view text) override {
        entries.push_back({channel, std::string(text)});
    }

    // True when some entry on the channel contains the text.
    bool Contains(platform::LogChannel channel, std::string_view text) const {
        for (const auto& e : entries) {
            if (e.channel == channel && e.text.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    std::vector<Entry> entries;

private:
    platform::ILogSink* _previous;
};

}  // namespace tests
