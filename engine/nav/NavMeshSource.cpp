/*
 * Stores a source's area only when it lies in 0..31; 32, for example, is logged and the old area
 * stays.
 */
#include "engine/nav/NavMeshSource.h"

#include <string>

#include "platform/Log.h"

namespace engine {

bool NavMeshSource::SetArea(int area) {
    if (area < 0 || area > MaxArea) {
        platform::Log::Warning("NavMeshSource: area " + std::to_string(area) + " is outside 0.." +
                               std::to_string(MaxArea) + "; kept " + std::to_string(_area) + ".");
        return false;
    }
    _area = area;
    return true;
}

}  // namespace engine
