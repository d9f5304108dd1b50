/*
 * Converts between calendar fields, text and a single count of 100-nanosecond ticks since
 * 0001-01-01. Create() checks the fields and builds the count, and GetDate() splits it up again;
 * the formatters and the parser rest on these two. Factories and arithmetic return an empty
 * optional for a result outside 0 to MaxTicks, while the system clock's reading is clamped to that
 * range.
 */
#include "foundation/utils/DateTime.h"

#include <array>
#include <chrono>
#include <cmath>
#include <ctime>

namespace KestrelUtils {
namespace {

// Days of the year that lie before each month, with the year's length as the last entry. For month
// m, entry m - 1 is where it starts and entry m where it ends: March runs from 59 to 90 and so has
// 31 days.
constexpr std::array<int, 13> DaysToMonth365 = {0,   31,  59,  90,  120, 151, 181,
                                                212, 243, 273, 304, 334, 365};
constexpr std::array<int, 13> DaysToMonth366 = {0,   31,  60,  91,  121, 152, 182,
                                                213, 244, 274, 305, 335, 366};

constexpr std::array<std::string_view, 12> MonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// From Monday, the weekday of 0001-01-01.
constexpr std::array<std::string_view, 7> DayNames = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                      "Friday", "Saturday", "Sunday"};

// 2024 and 2000 are leap years, 1900 is not.
bool IsLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Counts the days of the full years before this one, with their leap days. Year 1 gives 0; 2001
// gives 2000 * 365 + 500 - 20 + 5 = 730485.
std::int64_t DaysBeforeYear(int year) {
    const std::int64_t y = year - 1;
    return y * 365 + y / 4 - y / 100 + y / 400;
}

// Pads with zeros but does not cut: 7 at width 2 becomes "07", and a longer number keeps its
// digits.
void AppendPadded(std::string& out, int value, int width) {
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width) {
        out.append(static_cast<std::size_t>(width) - digits.size(), '0');
    }
    out.append(digits);
}

// Changes ASCII letters only, so parsing does not depend on the process locale.
char ToLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ToLower(a[i]) != ToLower(b[i]))
            return false;
    }
    return true;
}

// 1 to 12 for a full or three-letter English month name in any case, 0 otherwise.
int MonthFromName(std::string_view name) {
    for (std::size_t i = 0; i < MonthNames.size(); ++i) {
        // Only the full name or exactly its first three letters match: "Sep" and "September" give
        // 9, but "Sept" gives 0.
        if (SameLetters(name, MonthNames[i]) || SameLetters(name, MonthNames[i].substr(0, 3))) {
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

// 0 (Monday) to 6 (Sunday) for a full or three-letter English day name in any case, -1
// otherwise.
int WeekdayFromName(std::string_view name) {
    for (std::size_t i = 0; i < DayNames.size(); ++i) {
        if (SameLetters(name, DayNames[i]) || SameLetters(name, DayNames[i].substr(0, 3)))
            return static_cast<int>(i);
    }
    return -1;
}

bool IsBlank(char c) {
    // The range from tab to carriage return also covers line feed, vertical tab and form feed.
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A small cursor over the text being parsed; every reader fails instead of running past
// the end.
class Cursor {
public:
    explicit Cursor(std::string_view text) : _text(text) {}

    bool AtEnd() const { return _pos == _text.size(); }
    bool Peek(char c) const { return _pos < _text.size() && _text[_pos] == c; }

    // Moves on only when the character matches, so after a failure the caller can try another one
    // at the same place.
    bool Take(char c) {
        if (!Peek(c))
            return false;
        ++_pos;
        return true;
    }

    // One or more blanks.
    bool Blanks() {
        const std::size_t start = _pos;
        while (_pos < _text.size() && IsBlank(_text[_pos]))
            ++_pos;
        return _pos > start;
    }

    // Between minDigits and maxDigits decimal digits, and no further digit after them.
    bool Number(int minDigits, int maxDigits, int& value, int* digitCount = nullptr) {
        // A digit beyond maxDigits fails the read instead of being left over, so "123" is not read
        // as 12 where two digits are allowed. On failure value is untouched but the position may
        // have moved, so callers give up then. The largest maxDigits in use is 7, which keeps the
        // number well within an int.
        int count = 0;
        int number = 0;
        while (_pos < _text.size() && IsDigit(_text[_pos])) {
            if (count == maxDigits)
                return false;
            number = number * 10 + (_text[_pos] - '0');
            ++count;
            ++_pos;
        }
        if (count < minDigits)
            return false;
        value = number;
        if (digitCount != nullptr)
            *digitCount = count;
        return true;
    }

    // May return an empty view, which means that no letter stands here.
    std::string_view Word() {
        const std::size_t start = _pos;
        while (_pos < _text.size() && IsLetter(_text[_pos]))
            ++_pos;
        return _text.substr(start, _pos - start);
    }

private:
    // Not owned: the text must outlive the cursor and the words taken from it.
    std::string_view _text;
    std::size_t _pos = 0;
};

}  // namespace

std::optional<DateTime> DateTime::FromTicks(std::int64_t ticks, DateTimeKind kind) {
    if (ticks < 0 || ticks > MaxTicks)
        return std::nullopt;
    return DateTime(ticks, kind);
}

std::optional<DateTime> DateTime::Create(int year, int month, int day, int hour, int minute,
                                         int second, int millisecond, DateTimeKind kind) {
    if (year < 1 || year > 9999 || month < 1 || month > 12)
        return std::nullopt;
    const auto& daysToMonth = IsLeapYear(year) ? DaysToMonth366 : DaysToMonth365;
    const int daysInMonth = daysToMonth[month] - daysToMonth[month - 1];
    if (day < 1 || day > daysInMonth)
        return std::nullopt;
    // Neither hour 24 nor a leap second of 60 is accepted.
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        millisecond < 0 || millisecond > 999) {
        return std::nullopt;
    }
    // For 2000-03-01 this is 730119 + 60 + 1 - 1 = 730179 full days before the date.
    const std::int64_t days = DaysBeforeYear(year) + daysToMonth[month - 1] + day - 1;
    const std::int64_t ticks = days * TicksPerDay + hour * TicksPerHour + minute * TicksPerMinute +
                               second * TicksPerSecond + millisecond * TicksPerMillisecond;
    return DateTime(ticks, kind);
}

std::int64_t DateTime::ReadSystemClock(bool local) {
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    const auto now = std::chrono::system_clock::now();
    // The system clock counts from 1970, so the epoch's own tick count is added to move the origin
    // to year 1.
    std::int64_t ticks =
        UnixEpochTicks + std::chrono::duration_cast<Ticks>(now.time_since_epoch()).count();
    if (local) {
        // The offset comes from the local time zone at this very moment, daylight saving included;
        // two hours east of UTC adds 7200 seconds. If the conversion fails, the ticks stay in UTC.
        const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
        std::tm parts{};
        if (localtime_r(&seconds, &parts) != nullptr)
            ticks += parts.tm_gmtoff * TicksPerSecond;
    }
    // A clock set far outside the calendar's range must not make an invalid value.
    if (ticks < 0)
        return 0;
    if (ticks > MaxTicks)
        return MaxTicks;
    return ticks;
}

DateTime DateTime::UtcNow() {
    return DateTime(ReadSystemClock(false), DateTimeKind::Utc);
}

DateTime DateTime::Now() {
    // Only the shifted clock reading is kept, not the offset, so the value alone cannot be turned
    // back into UTC.
    return DateTime(ReadSystemClock(true), DateTimeKind::Unspecified);
}

DateTime::Date DateTime::GetDate() const {
    // Split the day number into 400-, 100-, 4- and 1-year cycles; the last year of a 100- or
    // 1-year cycle run is the one that takes the extra leap day.
    std::int64_t n = _ticks / TicksPerDay;
    const std::int64_t y400 = n / 146'097;
    n -= y400 * 146'097;
    // The last day of a 400-year cycle would give 4 here, as the fourth century is one day longer.
    // 2000-12-31 is day 730484: four 400-year cycles leave 146096, which is exactly 4 * 36524.
    // Capping at 3 keeps the day in the fourth century.
    std::int64_t y100 = n / 36'524;
    if (y100 == 4)
        y100 = 3;
    n -= y100 * 36'524;
    const std::int64_t y4 = n / 1'461;
    n -= y4 * 1'461;
    // The same happens on the last day of a leap year. In the example 1460 days are left, 1460 /
    // 365 is 4, and the cap leaves day 365 of the year 1600 + 300 + 96 + 3 + 1 = 2000, which is 31
    // December.
    std::int64_t y1 = n / 365;
    if (y1 == 4)
        y1 = 3;
    n -= y1 * 365;

    const int year = static_cast<int>(y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1);
    const auto& daysToMonth = IsLeapYear(year) ? DaysToMonth366 : DaysToMonth365;
    int month = 1;
    // The remaining day number is below the year's length, the table's last entry, so the search
    // ends at month 12 at the latest.
    while (n >= daysToMonth[month])
        ++month;
    return {year, month, static_cast<int>(n - daysToMonth[month - 1]) + 1};
}

// Year(), Month() and Day() each repeat the whole split, so code that needs several parts should
// call GetDate() once.
int DateTime::Year() const {
    return GetDate().year;
}
int DateTime::Month() const {
    return GetDate().month;
}
int DateTime::Day() const {
    return GetDate().day;
}

std::optional<DateTime> DateTime::AddTicks(std::int64_t ticks) const {
    // _ticks is within [0, MaxTicks], so neither bound below can overflow.
    if (ticks > MaxTicks - _ticks || ticks < -_ticks)
        return std::nullopt;
    return DateTime(_ticks + ticks, _kind);
}

std::optional<DateTime> DateTime::AddUnits(double amount, std::int64_t ticksPerUnit) const {
    // NaN would slip through the range comparison below, and converting it to an integer is
    // undefined.
    if (!std::isfinite(amount))
        return std::nullopt;
    const double ticks = amount * static_cast<double>(ticksPerUnit);
    // No step larger than the whole range can land inside it.
    if (std::fabs(ticks) > static_cast<double>(MaxTicks))
        return std::nullopt;
    // Whole amounts are multiplied as integers, because a double cannot hold every tick count
    // above 2^53 exactly. The range check above keeps the product from overflowing.
    if (amount == std::trunc(amount)) {
        return AddTicks(static_cast<std::int64_t>(amount) * ticksPerUnit);
    }
    // Fractions are rounded to the nearest tick: 0.25 seconds becomes 2,500,000 ticks.
    return AddTicks(static_cast<std::int64_t>(std::nearbyint(ticks)));
}

std::optional<DateTime> DateTime::AddMilliseconds(double milliseconds) const {
    return AddUnits(milliseconds, TicksPerMillisecond);
}

std::optional<DateTime> DateTime::AddSeconds(double seconds) const {
    return AddUnits(seconds, TicksPerSecond);
}

// Gives text such as "01 December 2026", which TryParseInvariant reads back.
std::string DateTime::ToLongDateEnGb() const {
    const Date date = GetDate();
    std::string out;
    AppendPadded(out, date.day, 2);
    out.push_back(' ');
    out.append(MonthNames[static_cast<std::size_t>(date.month - 1)]);
    out.push_back(' ');
    AppendPadded(out, date.year, 4);
    return out;
}

// The month comes first, as in "12/01/2026 09:05:00" for 1 December. The fraction of a second and
// the kind are dropped.
std::string DateTime::ToGeneralInvariant() const {
    const Date date = GetDate();
    std::string out;
    AppendPadded(out, date.month, 2);
    out.push_back('/');
    AppendPadded(out, date.day, 2);
    out.push_back('/');
    AppendPadded(out, date.year, 4);
    out.push_back(' ');
    AppendPadded(out, Hour(), 2);
    out.push_back(':');
    AppendPadded(out, Minute(), 2);
    out.push_back(':');
    AppendPadded(out, Second(), 2);
    return out;
}

// Reads an optional day name, then a date in one of three forms, then an optional time, and must
// use up the whole text. The number of leading digits and the character after them choose the
// form.
bool DateTime::TryParseInvariant(std::string_view text, DateTime& result) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    Cursor cursor(text);

    // The full date form begins with the day's name ("Tuesday, 01 December 2026"); the name
    // must then be that date's.
    int weekday = -1;
    if (const std::string_view name = cursor.Word(); !name.empty()) {
        weekday = WeekdayFromName(name);
        if (weekday < 0)
            return false;
        // The comma is optional but the blank is not, so "Tue 01 December 2026" passes too.
        cursor.Take(',');
        if (!cursor.Blanks())
            return false;
    }

    int year = 0;
    int month = 0;
    int day = 0;
    int first = 0;
    int firstDigits = 0;
    bool iso = false;
    if (!cursor.Number(1, 4, first, &firstDigits))
        return false;
    if (firstDigits == 4) {
        // yyyy-MM-dd, the sortable form.
        year = first;
        iso = true;
        if (!cursor.Take('-') || !cursor.Number(1, 2, month) || !cursor.Take('-') ||
            !cursor.Number(1, 2, day)) {
            return false;
        }
    } else if (firstDigits > 2) {
        // Three digits fit neither a year nor a day or month.
        return false;
    } else if (cursor.Take('/')) {
        // A slash means month first, so "12/01/2026" is 1 December; a blank instead means a day
        // followed by a month's name.
        month = first;
        if (!cursor.Number(1, 2, day) || !cursor.Take('/') || !cursor.Number(4, 4, year)) {
            return false;
        }
    } else {
        day = first;
        if (!cursor.Blanks())
            return false;
        month = MonthFromName(cursor.Word());
        if (month == 0 || !cursor.Blanks() || !cursor.Number(4, 4, year))
            return false;
    }

    int hour = 0;
    int minute = 0;
    int second = 0;
    std::int64_t fractionTicks = 0;
    // Without a time the result is midnight.
    if (!cursor.AtEnd()) {
        // The sortable form may also join its time with a "T".
        const bool separated = (iso && cursor.Take('T')) || cursor.Blanks();
        // The hour may have one digit but the minute needs two: "9:05" is read, "9:5" is refused.
        if (!separated || !cursor.Number(1, 2, hour) || !cursor.Take(':') ||
            !cursor.Number(2, 2, minute)) {
            return false;
        }
        if (cursor.Take(':')) {
            if (!cursor.Number(2, 2, second))
                return false;
            if (cursor.Take('.')) {
                int fraction = 0;
                int digits = 0;
                if (!cursor.Number(1, 7, fraction, &digits))
                    return false;
                // Scales the digits to seven places, one per tick: ".25" is read as 25 with two
                // digits and multiplied by ten five times, giving 2,500,000 ticks.
                fractionTicks = fraction;
                for (; digits < 7; ++digits)
                    fractionTicks *= 10;
            }
        }
        if (!cursor.AtEnd())
            return false;
    }

    // The cursor checked only digit counts; impossible dates such as 02/30 are refused here.
    const auto date = Create(year, month, day, hour, minute, second);
    if (!date)
        return false;
    // Day 0 was a Monday, so the remainder by 7 is the index into DayNames. 2026-12-01 is day
    // 739950, which leaves 1, a Tuesday.
    if (weekday >= 0 && date->Ticks() / TicksPerDay % 7 != weekday)
        return false;
    const auto withFraction = date->AddTicks(fractionTicks);
    if (!withFraction)
        return false;
    // Written only after the last check, so a failed parse leaves the caller's value as it was.
    result = *withFraction;
    return true;
}

}  // namespace KestrelUtils
