#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tracker/storage/FormFields.h"
#include "tracker/storage/Records.h"

namespace tracker {

// Turns the form of a report endpoint (every endpoint but initialize) into the rows it
// reports, checking each field the client sends there. A form that lacks a field, or holds
// one of the wrong kind or range, gives std::nullopt and a reason naming the field.
class ReportParser {
public:
    static std::optional<Report> Parse(std::string_view endpoint, std::int64_t gameId,
                                       const FormFields& fields, std::string* error);

    // The player the report is about, when the endpoint names one.
    static std::optional<std::int64_t> PlayerOf(const Report& report);
};

}  // namespace tracker
