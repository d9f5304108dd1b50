#include "tracker/dashboard/DecimalSum.h"

#include <algorithm>

namespace tracker {

namespace {

constexpr std::uint64_t Base = 1'000'000'000;
// More digits before the point than any price the tracker takes; a text beyond it is no price.
constexpr std::size_t MaxWholeDigits = 64;

void Trim(std::vector<std::uint32_t>& digits) {
    while (!digits.empty() && digits.back() == 0)
        digits.pop_back();
}

// `digits` (most significant first) as limbs of base 10^9.
std::vector<std::uint32_t> FromDecimal(const std::string& digits) {
    std::vector<std::uint32_t> limbs;
    for (std::size_t end = digits.size(); end > 0;) {
        const std::size_t start = end >= 9 ? end - 9 : 0;
        std::uint32_t limb = 0;
        for (std::size_t i = start; i < end; ++i)
            limb = limb * 10 + static_cast<std::uint32_t>(digits[i] - '0');
        limbs.push_back(limb);
        end = start;
    }
    Trim(limbs);
    return limbs;
}

std::vector<std::uint32_t> Multiply(const std::vector<std::uint32_t>& value, std::uint64_t factor) {
    std::vector<std::uint32_t> factorLimbs;
    for (; factor > 0; factor /= Base)
        factorLimbs.push_back(static_cast<std::uint32_t>(factor % Base));
    std::vector<std::uint64_t> product(value.size() + factorLimbs.size() + 1, 0);
    for (std::size_t i = 0; i < value.size(); ++i) {
        std::uint64_t carry = 0;
        for (std::size_t j = 0; j < factorLimbs.size(); ++j) {
            const std::uint64_t cell =
                product[i + j] + std::uint64_t{value[i]} * factorLimbs[j] + carry;
            product[i + j] = cell % Base;
            carry = cell / Base;
        }
        for (std::size_t k = i + factorLimbs.size(); carry > 0; ++k) {
            const std::uint64_t cell = product[k] + carry;
            product[k] = cell % Base;
            carry = cell / Base;
        }
    }
    std::vector<std::uint32_t> limbs(product.begin(), product.end());
    Trim(limbs);
    return limbs;
}

bool Less(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    if (a.size() != b.size())
        return a.size() < b.size();
    return std::lexicographical_compare(a.rbegin(), a.rend(), b.rbegin(), b.rend());
}

// a - b, with a not less than b.
std::vector<std::uint32_t> Subtract(std::vector<std::uint32_t> a,
                                    const std::vector<std::uint32_t>& b) {
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::int64_t cell = std::int64_t{a[i]} - borrow - (i < b.size() ? std::int64_t{b[i]} : 0);
        borrow = cell < 0 ? 1 : 0;
        if (cell < 0)
            cell += static_cast<std::int64_t>(Base);
        a[i] = static_cast<std::uint32_t>(cell);
    }
    Trim(a);
    return a;
}

}  // namespace

void DecimalSum::AddTo(Digits& sum, const Digits& value) {
    if (sum.size() < value.size())
        sum.resize(value.size(), 0);
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < sum.size(); ++i) {
        const std::uint64_t cell =
            std::uint64_t{sum[i]} + (i < value.size() ? value[i] : 0) + carry;
        sum[i] = static_cast<std::uint32_t>(cell % Base);
        carry = cell / Base;
    }
    if (carry > 0)
        sum.push_back(static_cast<std::uint32_t>(carry));
}

bool DecimalSum::Add(std::string_view price, std::int64_t count) {
    const bool negative = price.starts_with('-');
    if (negative)
        price.remove_prefix(1);
    const std::size_t point = price.find('.');
    const std::string_view whole = price.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : price.substr(point + 1);
    const auto digits = [](std::string_view part, std::size_t most) {
        return part.size() <= most &&
               part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (whole.empty() || !digits(whole, MaxWholeDigits) || !digits(fraction, Scale) ||
        (point != std::string_view::npos && fraction.empty()) || count < 0) {
        _complete = false;
        return false;
    }
    std::string units(whole);
    units += fraction;
    units.append(Scale - fraction.size(), '0');
    AddTo(negative ? _negative : _positive,
          Multiply(FromDecimal(units), static_cast<std::uint64_t>(count)));
    return true;
}

std::optional<std::string> DecimalSum::Text() const {
    if (!_complete)
        return std::nullopt;
    const bool negative = Less(_positive, _negative);
    const Digits magnitude =
        negative ? Subtract(_negative, _positive) : Subtract(_positive, _negative);
    std::string digits;
    for (std::size_t i = magnitude.size(); i-- > 0;) {
        const std::string limb = std::to_string(magnitude[i]);
        digits += i + 1 == magnitude.size() ? limb : std::string(9 - limb.size(), '0') + limb;
    }
    if (digits.size() < Scale + 1)
        digits.insert(0, Scale + 1 - digits.size(), '0');
    std::string text = digits.substr(0, digits.size() - Scale);
    std::string fraction = digits.substr(digits.size() - Scale);
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    if (!fraction.empty())
        text += "." + fraction;
    return negative && text != "0" ? "-" + text : text;
}

}  // namespace tracker
