#include "foundation/utils/DeviceUtility.h"

#include "platform/IAppFacts.h"
#include "platform/Platform.h"

namespace KestrelUtils {

std::string DeviceUtility::GetDeviceOs() {
    const platform::IAppFacts* facts = platform::Platform::Current().appFacts;
    return facts != nullptr ? facts->OperatingSystem() : std::string();
}

std::string DeviceUtility::GetDeviceModel() {
    const platform::IAppFacts* facts = platform::Platform::Current().appFacts;
    return facts != nullptr ? facts->DeviceModel() : std::string();
}

std::string DeviceUtility::GetDeviceUniqueId() {
    // Every platform we run on, the simulated phones included, takes the id from the app
    // facts; on Linux that is an id derived from the machine id and the user id, the same on
    // every run of one user.
    const platform::IAppFacts* facts = platform::Platform::Current().appFacts;
    return facts != nullptr ? facts->DeviceUniqueId() : std::string();
}

}  // namespace KestrelUtils
