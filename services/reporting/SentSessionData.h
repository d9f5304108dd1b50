#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace KestrelGM {

// One queued session report. The key (player id, "_", Unix seconds) lets the server drop an
// entry it receives twice, which happens whenever an answer is lost. The impression text is
// kept as the JSON text it was captured as and travels as a string.
class SentSessionData {
public:
    SentSessionData() = default;
    SentSessionData(std::string key, std::int32_t duration, std::string impressionData)
        : _key(std::move(key)), _duration(duration), _impressionData(std::move(impressionData)) {}

    const std::string& Key() const { return _key; }
    void SetKey(std::string value) { _key = std::move(value); }
    std::int32_t Duration() const { return _duration; }
    void SetDuration(std::int32_t value) { _duration = value; }
    const std::string& ImpressionData() const { return _impressionData; }
    void SetImpressionData(std::string value) { _impressionData = std::move(value); }

    template <class V>
    void Fields(V& v) {
        v("k", _key);
        v("d", _duration);
        v("i", _impressionData);
    }

private:
    std::string _key;
    std::int32_t _duration = 0;
    std::string _impressionData;
};

}  // namespace KestrelGM
