/*
 * Adds decimal prices as whole units of 10^-18, so no step rounds. Add checks the text and then
 * the limit before it touches the sum, which is why a refused price leaves no trace. Text takes
 * the decimal digits back out of the sum and puts the point in again.
 */
#include "tracker/dashboard/DecimalSum.h"

#include <algorithm>

namespace tracker {

namespace {

constexpr int Scale = 18;

}  // namespace

bool DecimalSum::Add(std::string_view price, std::int64_t count) {
    const std::size_t point = price.find('.');
    const std::string_view whole = price.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : price.substr(point + 1);
    const auto digits = [](std::string_view part) {
        return part.size() <= Scale &&
               part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (whole.empty() || !digits(whole) || !digits(fraction) ||
        (point != std::string_view::npos && fraction.empty()) || count < 0) {
        return false;
    }
    Units value = 0;
    for (const char c : whole)
        value = value * 10 + (c - '0');
    // The fraction is filled up with zeros to 18 digits: 0.99 becomes 990000000000000000 units.
    for (int i = 0; i < Scale; ++i) {
        value = value * 10 + (static_cast<std::size_t>(i) < fraction.size()
                                  ? fraction[static_cast<std::size_t>(i)] - '0'
                                  : 0);
    }
    // A price is below 10^36 units; the sum stays below 2^126 so it never wraps.
    constexpr Units Limit = Units(1) << 126;
    // Dividing the room left by count tests the product without computing it, since the product
    // itself could overflow. A count of zero must skip the division.
    if (count != 0 && value > (Limit - _units) / count)
        return false;
    _units += value * count;
    return true;
}

std::string DecimalSum::Text() const {
    std::string digits;
    for (Units rest = _units; rest > 0; rest /= 10)
        digits += static_cast<char>('0' + static_cast<int>(rest % 10));
    // Padding to 19 digits keeps one digit before the point: 0.5 has 18 digits and gains a zero,
    // and a sum of zero, which yields no digits above, ends as "0".
    digits.resize(std::max<std::size_t>(digits.size(), Scale + 1), '0');
    std::reverse(digits.begin(), digits.end());
    std::string text = digits.substr(0, digits.size() - Scale);
    std::string fraction = digits.substr(digits.size() - Scale);
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    if (!fraction.empty())
        text += "." + fraction;
    return text;
}

}  // namespace tracker
