#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tracker/dashboard/DashboardHttp.h"

namespace tracker {

// The value of a query or form argument; empty when it is missing.
std::string HttpArgument(const HttpPairs& pairs, std::string_view name);
// An argument's text as a whole number: digits with an optional sign and nothing else.
std::optional<std::int64_t> HttpInteger(const std::string& text);

}  // namespace tracker
