#pragma once

#include <cstddef>

namespace engine {

// A text that can be a template argument (engine::RoutineOf<"Owner", "Operation">), so a
// name becomes part of a type.
template <std::size_t N>
struct FixedName {
    char text[N]{};
    constexpr FixedName(const char (&value)[N]) {  // NOLINT(google-explicit-constructor)
        for (std::size_t i = 0; i < N; ++i)
            text[i] = value[i];
    }
};

}  // namespace engine
