/*
 * Turns the text dates of a request into counts of UTC days since 1970-01-01, and such counts back
 * into text. Parse settles the end of the range first, because a missing start is counted back
 * from it, and checks order and length once both ends are known. ParseDate takes a single
 * spelling, and DateText writes that same spelling for the dates it accepts. Nothing is kept
 * between calls.
 */
#include "tracker/dashboard/DayRange.h"

#include <chrono>
#include <cstdio>

namespace tracker {

namespace {

// A sign or a blank is refused, and so is an empty text. There is no overflow check: callers pass
// at most four characters, so the value stays below 10000.
bool Digits(std::string_view text, int& value) {
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return !text.empty();
}

}  // namespace

std::optional<std::int64_t> DayRange::ParseDate(std::string_view text) {
    int year = 0;
    int month = 0;
    int day = 0;
    // The length is tested first, so the indexes and substr calls after it stay inside the text.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !Digits(text.substr(0, 4), year) ||
        !Digits(text.substr(5, 2), month) || !Digits(text.substr(8, 2), day)) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(year),
                                           std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    // ok() refuses days the calendar lacks, such as 2023-02-29.
    if (!date.ok() || year < 1970)
        return std::nullopt;
    return std::chrono::sys_days(date).time_since_epoch().count();
}

std::string DayRange::DateText(std::int64_t day) {
    const std::chrono::year_month_day date{
        std::chrono::sys_days(std::chrono::days(static_cast<int>(day)))};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

std::string DayRange::TimeText(std::int64_t unixMs) {
    // Integer division rounds toward zero, so times before 1970 are shifted to round down: -1 ms
    // gives day -1 and second 86399, written 1969-12-31 23:59:59.
    const std::int64_t day = unixMs >= 0 ? unixMs / DayMs : (unixMs - DayMs + 1) / DayMs;
    const std::int64_t seconds = (unixMs - day * DayMs) / 1000;
    char text[16];
    std::snprintf(text, sizeof text, " %02d:%02d:%02d", static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return DateText(day) + text;
}

std::optional<DayRange> DayRange::Parse(std::string_view from, std::string_view to,
                                        std::int64_t today, std::string* error) {
    auto fail = [&](std::string why) -> std::optional<DayRange> {
        if (error != nullptr)
            *error = std::move(why);
        return std::nullopt;
    };
    DayRange range;
    if (to.empty()) {
        range.last = today;
    } else if (const auto day = ParseDate(to)) {
        range.last = *day;
    } else {
        return fail("'to' must be a date written YYYY-MM-DD");
    }
    if (from.empty()) {
        // Both ends count, hence the minus one: a last day of 100 gives a first day of 71.
        range.first = range.last - (DefaultDays - 1);
    } else if (const auto day = ParseDate(from)) {
        range.first = *day;
    } else {
        return fail("'from' must be a date written YYYY-MM-DD");
    }
    if (range.first > range.last)
        return fail("'from' must not be after 'to'");
    if (range.last - range.first + 1 > MaxDays)
        return fail("a range may cover at most " + std::to_string(MaxDays) + " days");
    return range;
}

}  // namespace tracker
