#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/Mutex.h"
#include "platform/ThreadSafety.h"

namespace tracker {

// The memory that request bodies in flight may hold, counted in bytes that have arrived
// rather than in the sizes the headers declare: a declared size costs nothing until its
// bytes come. Each client address may hold at most its share of the whole, so one address
// that uploads (or pretends to) cannot make the server refuse another's small form. Safe to
// call from many threads.
class UploadBudget {
public:
    // `total`: all addresses together; `perAddress`: what one address may hold at once.
    UploadBudget(std::size_t total, std::size_t perAddress)
        : _total(total), _perAddress(perAddress) {}

    // Takes `bytes` more for `address`; false (and nothing taken) when that would pass the
    // address's share or the whole.
    bool Take(const std::string& address, std::size_t bytes);
    // Gives back what Take took.
    void Give(const std::string& address, std::size_t bytes);

    std::size_t Held() const;
    std::size_t HeldBy(const std::string& address) const;
    // How many takes were refused since the start.
    std::uint64_t Refusals() const;

private:
    const std::size_t _total;
    const std::size_t _perAddress;
    mutable platform::Mutex _mutex;
    std::size_t _held GUARDED_BY(_mutex) = 0;
    std::uint64_t _refusals GUARDED_BY(_mutex) = 0;
    std::unordered_map<std::string, std::size_t> _byAddress GUARDED_BY(_mutex);
};

}  // namespace tracker
