#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tracker/storage/FormFields.h"

namespace tracker {

// Reads the fields of one form, each checked for presence, kind and range. The first problem
// is kept, named after its field, and every later read gives nothing, so a reader can read all
// it needs and look at Error() once.
class FieldReader {
public:
    // Every price the services client can write: a 64-bit count of units of up to 18 places.
    static constexpr std::size_t MaxWholeDigits = 19;
    static constexpr std::size_t MaxFractionDigits = 18;

    explicit FieldReader(const FormFields& fields) : _fields(fields) {}

    // The first field of that name, or none.
    const std::string* Find(std::string_view name) const;

    // Text that every database can hold: valid UTF-8 without NUL bytes. A required text must
    // be present and non-empty; an optional one may be absent.
    std::optional<std::string> Text(std::string_view name, bool required = true);
    // Whole decimal text, an optional '-' and digits only, within [low, high].
    std::optional<std::int64_t> Int(std::string_view name, std::int64_t low, std::int64_t high);
    // "1" or "0", as the client writes flags.
    std::optional<bool> Flag(std::string_view name);
    // A decimal number's text ("4.99", "5.00", "3", "-0.99"), kept exactly as sent: an
    // optional '-', up to MaxWholeDigits digits, and a point with up to MaxFractionDigits
    // digits. An absent field that is not required reads as empty text.
    std::optional<std::string> Decimal(std::string_view name, bool required = true);
    // The player id of a report: a positive integer.
    std::optional<std::int64_t> PlayerId() { return Int("playerId", 1, INT64_MAX); }

    bool Failed() const { return !_error.empty(); }
    const std::string& Error() const { return _error; }
    // Records a problem found by the caller in a field's content.
    void Fail(std::string_view name, std::string_view what);

    static bool IsCleanText(std::string_view text);
    static std::optional<std::int64_t> ParseInt(std::string_view text);

private:
    const FormFields& _fields;
    std::string _error;
};

}  // namespace tracker
