#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tracker {

// An exact sum of prices as the tracker stores them (decimal text of up to 18 digits before
// and after the point), so a day of 0.99 payments adds up to 2.97 and not to a binary
// fraction near it.
class DecimalSum {
public:
    // Adds `count` times the price; false (and the sum left as it was) when the text is not
    // such a decimal or the sum would overflow.
    bool Add(std::string_view price, std::int64_t count = 1);
    // The sum's digits without an exponent and without trailing zeros after the point: "2.97",
    // "10", "0.5".
    std::string Text() const;

private:
    __extension__ typedef __int128 Units;
    // The sum in units of 10^-18.
    Units _units = 0;
};

}  // namespace tracker
