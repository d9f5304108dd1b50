/*
 * Converts text alignments to and from their names through one table indexed by the enum's value.
 */
#include "engine/ui/Label.h"

#include <array>

namespace engine {

namespace {

// The order must match TextAlignment, since both conversions use the position as the enum value:
// MiddleCenter is 4 in both.
constexpr std::array<std::string_view, 9> AlignmentNames = {
    "UpperLeft",   "UpperCenter", "UpperRight",  "MiddleLeft", "MiddleCenter",
    "MiddleRight", "LowerLeft",   "LowerCenter", "LowerRight"};

}  // namespace

std::optional<TextAlignment> Label::ParseAlignment(std::string_view name) {
    for (std::size_t i = 0; i < AlignmentNames.size(); ++i) {
        if (AlignmentNames[i] == name)
            return static_cast<TextAlignment>(i);
    }
    return std::nullopt;
}

std::string_view Label::AlignmentName(TextAlignment alignment) {
    const auto index = static_cast<std::size_t>(alignment);
    return index < AlignmentNames.size() ? AlignmentNames[index] : std::string_view();
}

}  // namespace engine
