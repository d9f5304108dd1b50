#include "tracker/server/UploadBudget.h"

#include <algorithm>

#include "platform/MutexLock.h"

namespace tracker {

bool UploadBudget::Take(const std::string& address, std::size_t bytes) {
    if (bytes == 0)
        return true;
    platform::MutexLock lock(_mutex);
    std::size_t& mine = _byAddress[address];
    if (bytes > _total - _held || bytes > _perAddress - mine) {
        if (mine == 0)
            _byAddress.erase(address);
        ++_refusals;
        return false;
    }
    mine += bytes;
    _held += bytes;
    return true;
}

void UploadBudget::Give(const std::string& address, std::size_t bytes) {
    if (bytes == 0)
        return;
    platform::MutexLock lock(_mutex);
    const auto found = _byAddress.find(address);
    if (found == _byAddress.end())
        return;
    const std::size_t given = std::min(bytes, found->second);
    found->second -= given;
    _held -= given;
    // Addresses that hold nothing are forgotten, so the map stays as small as the uploads.
    if (found->second == 0)
        _byAddress.erase(found);
}

std::size_t UploadBudget::Held() const {
    platform::MutexLock lock(_mutex);
    return _held;
}

std::size_t UploadBudget::HeldBy(const std::string& address) const {
    platform::MutexLock lock(_mutex);
    const auto found = _byAddress.find(address);
    return found == _byAddress.end() ? 0 : found->second;
}

std::uint64_t UploadBudget::Refusals() const {
    platform::MutexLock lock(_mutex);
    return _refusals;
}

}  // namespace tracker
