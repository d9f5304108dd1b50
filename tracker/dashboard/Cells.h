#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tracker {

// The store hands every cell of a row back as text, null as an empty optional; the figure
// queries read the cells with these.

// A whole number; 0 for null or for anything that is not one.
std::int64_t CellInt(const std::optional<std::string>& cell);
// The text; empty for null.
std::string CellText(const std::optional<std::string>& cell);

}  // namespace tracker
