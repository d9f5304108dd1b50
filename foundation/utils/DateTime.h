#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace KestrelUtils {

enum class DateTimeKind { Unspecified, Utc };

// A calendar date and time of day as 100 ns ticks since 0001-01-01 00:00:00 (proleptic
// Gregorian), from 0001-01-01 to 9999-12-31 23:59:59.9999999, with a kind telling whether it
// is UTC. A value outside that range cannot exist: every operation that could leave it returns
// std::nullopt instead. As with the stored and sent times it models, the kind takes no part
// in comparisons; two values with the same ticks are equal.
class DateTime {
public:
    static constexpr std::int64_t TicksPerMillisecond = 10'000;
    static constexpr std::int64_t TicksPerSecond = 1'000 * TicksPerMillisecond;
    static constexpr std::int64_t TicksPerMinute = 60 * TicksPerSecond;
    static constexpr std::int64_t TicksPerHour = 60 * TicksPerMinute;
    static constexpr std::int64_t TicksPerDay = 24 * TicksPerHour;
    // Days from 0001-01-01 to 10000-01-01.
    static constexpr std::int64_t DaysTo10000 = 3'652'059;
    static constexpr std::int64_t MaxTicks = DaysTo10000 * TicksPerDay - 1;
    // Ticks of 1970-01-01 00:00:00.
    static constexpr std::int64_t UnixEpochTicks = 719'162 * TicksPerDay;

    // 0001-01-01 00:00:00, unspecified kind.
    constexpr DateTime() = default;

    static constexpr DateTime MinValue() { return DateTime(); }
    static constexpr DateTime MaxValue() { return DateTime(MaxTicks, DateTimeKind::Unspecified); }
    // 1970-01-01 00:00:00 UTC.
    static constexpr DateTime UnixEpoch() { return DateTime(UnixEpochTicks, DateTimeKind::Utc); }

    static std::optional<DateTime> FromTicks(std::int64_t ticks,
                                             DateTimeKind kind = DateTimeKind::Unspecified);
    // Fails for a component out of its range or a day the month does not have.
    static std::optional<DateTime> Create(int year, int month, int day, int hour = 0,
                                          int minute = 0, int second = 0, int millisecond = 0,
                                          DateTimeKind kind = DateTimeKind::Unspecified);

    // The system clock: the current time in UTC, and the local wall-clock time (unspecified
    // kind). These are the only readers of the real clock, so code that takes its time as an
    // argument stays testable.
    static DateTime UtcNow();
    static DateTime Now();

    constexpr std::int64_t Ticks() const { return _ticks; }
    constexpr DateTimeKind Kind() const { return _kind; }
    int Year() const;
    int Month() const;
    int Day() const;
    int Hour() const { return static_cast<int>(_ticks / TicksPerHour % 24); }
    int Minute() const { return static_cast<int>(_ticks / TicksPerMinute % 60); }
    int Second() const { return static_cast<int>(_ticks / TicksPerSecond % 60); }
    int Millisecond() const { return static_cast<int>(_ticks / TicksPerMillisecond % 1000); }

    // These keep the kind and fail when the result would leave the range. Fractions of a
    // second or millisecond are rounded to the nearest tick; whole amounts are exact.
    std::optional<DateTime> AddTicks(std::int64_t ticks) const;
    std::optional<DateTime> AddMilliseconds(double milliseconds) const;
    std::optional<DateTime> AddSeconds(double seconds) const;

    // "dd MMMM yyyy" with English month names: "05 December 2026".
    std::string ToLongDateEnGb() const;
    // "MM/dd/yyyy HH:mm:ss": "12/05/2026 14:03:09".
    std::string ToGeneralInvariant() const;

    // Reads a date written as "d MMMM yyyy" (day with one or two digits, full or three-letter
    // English month name in any case), "M/d/yyyy" (one or two digits each) or "yyyy-M-d",
    // any of them optionally preceded by the English day name and a comma ("Tuesday, 01
    // December 2026"; the name must be the date's) and optionally followed by a time "H:mm"
    // or "H:mm:ss" with up to seven fraction digits ("yyyy-M-dTH:mm" too). Surrounding blanks
    // are allowed; the year has four digits. The result is of unspecified kind. Returns
    // false, leaving `result` untouched, for any other text.
    static bool TryParseInvariant(std::string_view text, DateTime& result);

    friend constexpr bool operator==(DateTime a, DateTime b) { return a._ticks == b._ticks; }
    friend constexpr std::strong_ordering operator<=>(DateTime a, DateTime b) {
        return a._ticks <=> b._ticks;
    }

private:
    constexpr DateTime(std::int64_t ticks, DateTimeKind kind) : _ticks(ticks), _kind(kind) {}

    struct Date {
        int year;
        int month;
        int day;
    };
    Date GetDate() const;
    std::optional<DateTime> AddUnits(double amount, std::int64_t ticksPerUnit) const;
    static std::int64_t ReadSystemClock(bool local);

    std::int64_t _ticks = 0;
    DateTimeKind _kind = DateTimeKind::Unspecified;
};

}  // namespace KestrelUtils
