#pragma once

#include <vector>

#include "services/reporting/ImpressionData.h"

namespace KestrelGM {

// The impression lines recorded since the last session report, as they are stored and sent.
class ImpressionDataContainer {
public:
    std::vector<ImpressionData>& ImpressionDataList() { return _impressionDataList; }
    const std::vector<ImpressionData>& ImpressionDataList() const { return _impressionDataList; }

    template <class V>
    void Fields(V& v) {
        v("impressionDataList", _impressionDataList);
    }

private:
    std::vector<ImpressionData> _impressionDataList;
};

}  // namespace KestrelGM
