#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tracker {

// Form fields in the order they were sent; a name may repeat.
using FormFields = std::vector<std::pair<std::string, std::string>>;

}  // namespace tracker
