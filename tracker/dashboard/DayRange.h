#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tracker {

// The UTC days a dashboard page covers, both ends included; days count from 1970-01-01.
struct DayRange {
    static constexpr std::int64_t DayMs = 86'400'000;
    static constexpr std::int64_t DefaultDays = 30;
    // About ten years: enough for any question, small enough that a page stays a page.
    static constexpr std::int64_t MaxDays = 3'660;

    std::int64_t first = 0;
    std::int64_t last = 0;

    std::int64_t StartMs() const { return first * DayMs; }
    // The first millisecond after the range.
    std::int64_t EndMs() const { return (last + 1) * DayMs; }

    // From the request's "from" and "to" (YYYY-MM-DD, either may be empty): an empty "to" is
    // today, an empty "from" the 30 days that end at "to". A reason when a date is not a
    // date, the range runs backwards or is longer than MaxDays.
    [[nodiscard]] static std::optional<DayRange> Parse(std::string_view from, std::string_view to,
                                                       std::int64_t today, std::string* error);

    static std::optional<std::int64_t> ParseDate(std::string_view text);
    static std::string DateText(std::int64_t day);
    // "YYYY-MM-DD HH:MM:SS" in UTC.
    static std::string TimeText(std::int64_t unixMs);
};

}  // namespace tracker
