#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "foundation/utils/InvariantText.h"

namespace KestrelGM {

// The general conversion of a stored settings value to a requested element type, as the list
// getter applies it to every element: whole numbers become 32-bit integers or floats,
// fractions round to the nearest integer (halves to even), numbers and truth values become
// their text and texts are read back as numbers or truth values. Null, maps and lists
// convert to nothing but the raw value type itself.
//
// A conversion that does not fit (out of range, unreadable text, wrong kind) returns false and
// leaves the output untouched, so the caller can simply skip the element.
class RemoteValueConversion {
public:
    using Value = nlohmann::ordered_json;

    RemoteValueConversion() = delete;

    template <class T>
    static constexpr bool IsSupported =
        std::same_as<T, bool> || std::same_as<T, std::int32_t> || std::same_as<T, float> ||
        std::same_as<T, double> || std::same_as<T, std::string> || std::same_as<T, Value>;

    template <class T>
    static bool TryConvert(const Value& value, T& out) {
        static_assert(IsSupported<T>,
                      "settings lists convert to bool, int32, float, double, string or the raw "
                      "value only");
        if constexpr (std::same_as<T, Value>) {
            out = value;
            return true;
        } else if constexpr (std::same_as<T, std::string>) {
            if (!IsScalar(value))
                return false;
            out = KestrelUtils::InvariantText::JsonValueText(value);
            return true;
        } else if constexpr (std::same_as<T, bool>) {
            return ToBool(value, out);
        } else if constexpr (std::same_as<T, std::int32_t>) {
            return ToInt(value, out);
        } else {
            return ToFloating(value, out);
        }
    }

private:
    static bool IsScalar(const Value& value) {
        return value.is_boolean() || value.is_number() || value.is_string();
    }

    static bool ToBool(const Value& value, bool& out) {
        if (value.is_boolean()) {
            out = value.get<bool>();
            return true;
        }
        if (value.is_number()) {
            out = value.get<double>() != 0.0;
            return true;
        }
        if (value.is_string())
            return KestrelUtils::InvariantText::TryParseBool(value.get_ref<const std::string&>(),
                                                             out);
        return false;
    }

    static bool ToInt(const Value& value, std::int32_t& out) {
        if (value.is_boolean()) {
            out = value.get<bool>() ? 1 : 0;
            return true;
        }
        if (value.is_string()) {
            int read = 0;
            if (!KestrelUtils::InvariantText::TryParseInt(value.get_ref<const std::string&>(),
                                                          read)) {
                return false;
            }
            out = read;
            return true;
        }
        // Whole numbers as they are, fractions rounded half to even; both must fit 32 bits.
        int read = 0;
        if (value.is_number() && KestrelUtils::InvariantText::TryConvertToInt(value, read)) {
            out = read;
            return true;
        }
        return false;
    }

    template <class F>
    static bool ToFloating(const Value& value, F& out) {
        if (value.is_boolean()) {
            out = value.get<bool>() ? F(1) : F(0);
            return true;
        }
        if (value.is_string()) {
            F read{};
            bool parsed = false;
            if constexpr (std::same_as<F, float>) {
                parsed = KestrelUtils::InvariantText::TryParseFloat(
                    value.get_ref<const std::string&>(), read);
            } else {
                parsed = KestrelUtils::InvariantText::TryParseDouble(
                    value.get_ref<const std::string&>(), read);
            }
            if (parsed)
                out = read;
            return parsed;
        }
        if (!value.is_number())
            return false;
        const double number = value.get<double>();
        if constexpr (std::same_as<F, float>) {
            // Halfway between the largest float and the next power of two; anything from
            // there on would round to infinity.
            constexpr double floatLimit = 0x1.ffffffp127;
            if (!(std::fabs(number) < floatLimit))
                return false;
        }
        out = static_cast<F>(number);
        return true;
    }
};

}  // namespace KestrelGM
