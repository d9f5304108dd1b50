#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

// Arithmetic on the game's stored 32-bit values (coins, prices, levels, capacity) that holds
// at the type's limits instead of wrapping: a wrapped sum is saved at once and would turn a
// rich save into a debt, or a price into a gift, for good.
namespace Saturating {

inline std::int32_t Clamp(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

inline std::int32_t Add(std::int32_t a, std::int32_t b) {
    return Clamp(static_cast<std::int64_t>(a) + b);
}

inline std::int32_t Subtract(std::int32_t a, std::int32_t b) {
    return Clamp(static_cast<std::int64_t>(a) - b);
}

}  // namespace Saturating
