#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace KestrelGM {

// One aggregated line of ad impressions: how often one ad network showed one ad unit format,
// and the revenue those impressions earned. Its JSON members are short because the lines
// travel inside every session report.
class ImpressionData {
public:
    ImpressionData() = default;
    ImpressionData(std::string adNetwork, std::string adUnitFormat, std::int32_t watchCount,
                   float adRevenue)
        : _adNetwork(std::move(adNetwork)),
          _adUnitFormat(std::move(adUnitFormat)),
          _watchCount(watchCount),
          _adRevenue(adRevenue) {}

    const std::string& AdNetwork() const { return _adNetwork; }
    void SetAdNetwork(std::string value) { _adNetwork = std::move(value); }
    const std::string& AdUnitFormat() const { return _adUnitFormat; }
    void SetAdUnitFormat(std::string value) { _adUnitFormat = std::move(value); }
    std::int32_t WatchCount() const { return _watchCount; }
    void SetWatchCount(std::int32_t value) { _watchCount = value; }
    float AdRevenue() const { return _adRevenue; }
    void SetAdRevenue(float value) { _adRevenue = value; }

    template <class V>
    void Fields(V& v) {
        v("n", _adNetwork);
        v("f", _adUnitFormat);
        v("c", _watchCount);
        v("r", _adRevenue);
    }

private:
    std::string _adNetwork;
    std::string _adUnitFormat;
    std::int32_t _watchCount = 0;
    float _adRevenue = 0.0f;
};

}  // namespace KestrelGM
