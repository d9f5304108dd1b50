#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tracker {

// An exact sum of prices as the tracker stores them (decimal text with an optional '-' and up
// to 18 places), so a day of 0.99 payments adds up to 2.97 and not to a binary fraction near
// it. The sum has as many digits as it needs: no count of payments of any accepted price can
// overflow it.
class DecimalSum {
public:
    static constexpr std::size_t Scale = 18;

    // Adds `count` times the price. A text that is no such decimal (or a negative count) is
    // not added and makes the sum incomplete, so it is never shown as if it were whole.
    bool Add(std::string_view price, std::int64_t count = 1);
    bool Complete() const { return _complete; }
    // The sum's digits without an exponent and without trailing zeros after the point:
    // "2.97", "10", "0.5", "-1.5"; none when a price could not be added.
    std::optional<std::string> Text() const;

private:
    // A magnitude in base 10^9, least significant limb first, in units of 10^-Scale.
    using Digits = std::vector<std::uint32_t>;
    static void AddTo(Digits& sum, const Digits& value);

    // Refunds are summed apart from sales and taken off only when the sum is written.
    Digits _positive;
    Digits _negative;
    bool _complete = true;
};

}  // namespace tracker
