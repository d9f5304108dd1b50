#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tracker/storage/FormFields.h"
#include "tracker/storage/Records.h"

namespace tracker {

// Turns the form of a report endpoint (every endpoint but initialize) into the rows it
// reports, checking each field the client sends there. A form that lacks a field, or holds
// one of the wrong kind or range, gives std::nullopt and a reason naming the field.
class ReportParser {
public:
    //
    // A session report is taken entry by entry: an entry the tracker can never store (no
    // key, a negative duration, ...) is left out with a note in `skipped` saying which and
    // why, and the report's other entries are kept. A client resends what was refused, so
    // refusing the whole report for one such entry would stop that player's reports for
    // good. Empty keys of a confirmation are skipped likewise.
    [[nodiscard]] static std::optional<Report> Parse(std::string_view endpoint, std::int64_t gameId,
                                                     const FormFields& fields, std::string* error,
                                                     std::vector<std::string>* skipped = nullptr);

    // The player the report is about, when the endpoint names one.
    static std::optional<std::int64_t> PlayerOf(const Report& report);
};

}  // namespace tracker
