#pragma once

#include <vector>

#include "services/reporting/SentSessionData.h"

namespace KestrelGM {

// The queue of session reports the server has not accepted yet, in the order they were made.
// The member keeps the name the server reads ("impressionDataList").
class SentSessionDataContainer {
public:
    std::vector<SentSessionData>& SentImpressionDataList() { return _impressionDataList; }
    const std::vector<SentSessionData>& SentImpressionDataList() const {
        return _impressionDataList;
    }

    template <class V>
    void Fields(V& v) {
        v("impressionDataList", _impressionDataList);
    }

private:
    std::vector<SentSessionData> _impressionDataList;
};

}  // namespace KestrelGM
