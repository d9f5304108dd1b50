#include "tracker/dashboard/Cells.h"

#include <charconv>

namespace tracker {

std::int64_t CellInt(const std::optional<std::string>& cell) {
    std::int64_t value = 0;
    if (cell)
        std::from_chars(cell->data(), cell->data() + cell->size(), value);
    return value;
}

std::string CellText(const std::optional<std::string>& cell) {
    return cell.value_or(std::string());
}

}  // namespace tracker
