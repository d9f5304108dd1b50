#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/utils/Json.h"

namespace KestrelUtils {

// A visitor that accepts every field; only used to recognise records.
struct JsonFieldProbe {
    template <class Field>
    void operator()(std::string_view, Field&) {}
};

// A record names its serialized fields, in declaration order, to a visitor:
//
//     struct SessionData {
//         std::string playerId;
//         int sessionTime = 0;
//
//         template <class V>
//         void Fields(V& v) {
//             v("playerId", playerId);
//             v("sessionTime", sessionTime);
//         }
//     };
template <class T>
concept JsonRecord = requires(T& record, JsonFieldProbe& probe) {
    record.Fields(probe);
};

template <class T>
concept HasOnBeforeSerialize = requires(T& record) {
    record.OnBeforeSerialize();
};

template <class T>
concept HasOnAfterDeserialize = requires(T& record) {
    record.OnAfterDeserialize();
};

// A record whose members can each fit and still not belong together (two arrays that must be
// of one length) tells what is wrong, or nothing when the shape is sound.
template <class T>
concept HasShapeError = requires(const T& record) {
    { record.ShapeError() } -> std::convertible_to<std::optional<std::string>>;
};

// Writes records as compact JSON objects and reads them back.
//
// Field types: bool, integers, float, double, std::string, enums (as their integer), nested
// records, std::vector of any of these, and std::optional<std::vector<...>>. Floating-point
// values are written in the shortest form that reads back to the same value (1.4f as 1.4);
// NaN and infinities, which JSON cannot hold, are written as null.
//
// Reading overwrites the record in place and is forgiving, because stored records outlive
// the code that wrote them: a member that is missing, null or of a type that does not fit
// its field (a string for a number, a fraction or an out-of-range number for an integer)
// leaves that field as it was, and the rest of the record is still read. An array is taken
// whole or not at all, so one bad element never shifts the others. An optional array becomes
// std::nullopt unless the member is an array that fits, and std::nullopt is written as [].
//
// Hooks: a record's OnBeforeSerialize() runs just before it is written and its
// OnAfterDeserialize() just after it has been read, for nested records and records inside
// arrays too.
//
// FromJsonExact is the reading for text that must hold exactly such a record, such as a
// stored queue: a member may be missing or null, but one that is present must fit its field,
// at every depth, and a record with a ShapeError() must report none. Text of another shape
// is refused whole, so the caller can keep it aside instead of losing what it held.
class JsonUtility {
public:
    // Runs the records' OnBeforeSerialize() hooks on `record` itself.
    template <JsonRecord T>
    static std::string ToJson(T& record) {
        std::string out;
        WriteRecord(out, record);
        return out;
    }

    // A const record is written from a copy, so its hooks run on the copy.
    template <JsonRecord T>
    static std::string ToJson(const T& record) {
        T copy = record;
        return ToJson(copy);
    }

    // Reads a JSON object into `record`. Returns false, and leaves the record untouched, when
    // the text is not valid JSON or not an object; `error` then tells why.
    template <JsonRecord T>
    [[nodiscard]] static bool FromJsonOverwrite(std::string_view text, T& record,
                                                std::string* error = nullptr) {
        const auto json = ParseObject(text, error);
        if (!json)
            return false;
        ReadRecord(*json, record);
        return true;
    }

    // As FromJsonOverwrite, but also refuses, leaving the record untouched, a JSON object
    // whose members do not all fit (see above); `error` then names the first one that does
    // not.
    template <JsonRecord T>
    [[nodiscard]] static bool FromJsonExact(std::string_view text, T& record,
                                            std::string* error = nullptr) {
        const auto json = ParseObject(text, error);
        if (!json)
            return false;
        T read = record;
        Misfit misfit;
        ReadRecord(*json, read, &misfit);
        if (misfit.found) {
            if (error != nullptr)
                *error = std::move(misfit.reason);
            return false;
        }
        record = std::move(read);
        return true;
    }

private:
    using Value = nlohmann::ordered_json;

    [[nodiscard]] static std::optional<Value> ParseObject(std::string_view text,
                                                          std::string* error) {
        auto json = Json::Parse(text, error);
        if (json && !json->is_object()) {
            if (error != nullptr)
                *error = "the JSON text is not an object";
            return std::nullopt;
        }
        return json;
    }

    // Where an exact reading found the first member that does not fit; `path` is the member
    // being read ("impressionDataList[2].d").
    struct Misfit {
        std::string path;
        bool found = false;
        std::string reason;

        void Note(std::string_view what) {
            if (found)
                return;
            found = true;
            reason = (path.empty() ? std::string("the record") : "\"" + path + "\"") + " " +
                     std::string(what);
        }
    };
    // Extends the misfit's path for the duration of one member's reading.
    class PathStep {
    public:
        PathStep(Misfit* misfit, std::string_view name) : _misfit(misfit) {
            if (_misfit == nullptr)
                return;
            _size = _misfit->path.size();
            if (!_misfit->path.empty())
                _misfit->path.push_back('.');
            _misfit->path.append(name);
        }
        PathStep(Misfit* misfit, std::size_t index) : _misfit(misfit) {
            if (_misfit == nullptr)
                return;
            _size = _misfit->path.size();
            _misfit->path += "[" + std::to_string(index) + "]";
        }
        ~PathStep() {
            if (_misfit != nullptr)
                _misfit->path.resize(_size);
        }
        PathStep(const PathStep&) = delete;
        PathStep& operator=(const PathStep&) = delete;

    private:
        Misfit* _misfit;
        std::size_t _size = 0;
    };

    template <class T>
    struct IsVector : std::false_type {};
    template <class T>
    struct IsVector<std::vector<T>> : std::true_type {};
    template <class T>
    struct IsOptionalVector : std::false_type {};
    template <class T>
    struct IsOptionalVector<std::optional<std::vector<T>>> : std::true_type {};
    template <class T>
    static constexpr bool Unsupported = false;

    template <class T>
    static constexpr bool IsInteger =
        std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
        !std::same_as<T, char8_t> && !std::same_as<T, char16_t> && !std::same_as<T, char32_t> &&
        !std::same_as<T, wchar_t>;

    static void WriteString(std::string& out, std::string_view text);
    static void WriteInteger(std::string& out, std::int64_t value);
    static void WriteInteger(std::string& out, std::uint64_t value);
    static void WriteFloat(std::string& out, float value);
    static void WriteDouble(std::string& out, double value);

    template <JsonRecord T>
    static void WriteRecord(std::string& out, T& record) {
        if constexpr (HasOnBeforeSerialize<T>)
            record.OnBeforeSerialize();
        out.push_back('{');
        bool first = true;
        auto visit = [&out, &first](std::string_view name, auto& field) {
            if (!first)
                out.push_back(',');
            first = false;
            WriteString(out, name);
            out.push_back(':');
            WriteValue(out, field);
        };
        record.Fields(visit);
        out.push_back('}');
    }

    template <class T>
    static void WriteArray(std::string& out, std::vector<T>& values) {
        out.push_back('[');
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i > 0)
                out.push_back(',');
            if constexpr (std::same_as<T, bool>) {
                // std::vector<bool> hands out proxies, not references.
                bool element = values[i];
                WriteValue(out, element);
            } else {
                WriteValue(out, values[i]);
            }
        }
        out.push_back(']');
    }

    template <class T>
    static void WriteValue(std::string& out, T& value) {
        if constexpr (std::same_as<T, bool>) {
            out.append(value ? "true" : "false");
        } else if constexpr (std::is_enum_v<T>) {
            std::underlying_type_t<T> number = static_cast<std::underlying_type_t<T>>(value);
            WriteValue(out, number);
        } else if constexpr (IsInteger<T> && std::is_signed_v<T>) {
            WriteInteger(out, static_cast<std::int64_t>(value));
        } else if constexpr (IsInteger<T>) {
            WriteInteger(out, static_cast<std::uint64_t>(value));
        } else if constexpr (std::same_as<T, float>) {
            WriteFloat(out, value);
        } else if constexpr (std::same_as<T, double>) {
            WriteDouble(out, value);
        } else if constexpr (std::same_as<T, std::string>) {
            WriteString(out, value);
        } else if constexpr (IsVector<T>::value) {
            WriteArray(out, value);
        } else if constexpr (IsOptionalVector<T>::value) {
            if (value) {
                WriteArray(out, *value);
            } else {
                out.append("[]");
            }
        } else if constexpr (JsonRecord<T>) {
            WriteRecord(out, value);
        } else {
            static_assert(Unsupported<T>, "JsonUtility cannot write fields of this type");
        }
    }

    // `misfit` is given only by the exact reading; a member that does not fit is noted there.
    template <JsonRecord T>
    static void ReadRecord(const Value& json, T& record, Misfit* misfit = nullptr) {
        auto visit = [&json, misfit](std::string_view name, auto& field) {
            const auto member = json.find(name);
            const PathStep step(misfit, name);
            bool fits = true;
            if constexpr (IsOptionalVector<std::remove_cvref_t<decltype(field)>>::value) {
                fits = member != json.end() && ReadValue(*member, field, misfit);
                if (!fits)
                    field.reset();
            } else {
                if (member != json.end())
                    fits = ReadValue(*member, field, misfit);
            }
            // Missing and null members are what older or partial writers leave; they are no
            // misfit.
            if (!fits && misfit != nullptr && member != json.end() && !member->is_null())
                misfit->Note("is not of its stored type");
        };
        record.Fields(visit);
        if constexpr (HasShapeError<T>) {
            if (misfit != nullptr) {
                if (const std::optional<std::string> shape = record.ShapeError(); shape)
                    misfit->Note(*shape);
            }
        }
        if constexpr (HasOnAfterDeserialize<T>)
            record.OnAfterDeserialize();
    }

    // A whole number that fits the integer type; JSON writers may give 3 as 3.0.
    template <class T>
    static bool ReadInteger(const Value& json, T& value) {
        if (json.is_number_integer()) {
            if (json.is_number_unsigned()) {
                const auto number = json.get<std::uint64_t>();
                if (number > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
                    return false;
                }
                value = static_cast<T>(number);
                return true;
            }
            const auto number = json.get<std::int64_t>();
            if constexpr (std::is_signed_v<T>) {
                if (number < std::numeric_limits<T>::min() ||
                    number > std::numeric_limits<T>::max()) {
                    return false;
                }
            } else {
                if (number < 0 || static_cast<std::uint64_t>(number) >
                                      static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
                    return false;
                }
            }
            value = static_cast<T>(number);
            return true;
        }
        if (json.is_number_float()) {
            const double number = json.get<double>();
            // [min, 2^digits) are exactly representable bounds of T's range.
            const double lower = static_cast<double>(std::numeric_limits<T>::min());
            const double upper = std::ldexp(1.0, std::numeric_limits<T>::digits);
            if (!(number >= lower && number < upper) || number != std::trunc(number)) {
                return false;
            }
            value = static_cast<T>(number);
            return true;
        }
        return false;
    }

    template <class T>
    static bool ReadArray(const Value& json, std::vector<T>& values, Misfit* misfit) {
        if (!json.is_array())
            return false;
        std::vector<T> read;
        read.reserve(json.size());
        for (std::size_t i = 0; i < json.size(); ++i) {
            const PathStep step(misfit, i);
            T item{};
            if (!ReadValue(json[i], item, misfit)) {
                if (misfit != nullptr)
                    misfit->Note("is not of its stored type");
                return false;
            }
            read.push_back(std::move(item));
        }
        values = std::move(read);
        return true;
    }

    // Stores the JSON value in `value` and returns true when it fits the field's type;
    // otherwise leaves `value` alone and returns false.
    template <class T>
    static bool ReadValue(const Value& json, T& value, Misfit* misfit = nullptr) {
        if constexpr (std::same_as<T, bool>) {
            if (!json.is_boolean())
                return false;
            value = json.get<bool>();
            return true;
        } else if constexpr (std::is_enum_v<T>) {
            std::underlying_type_t<T> number{};
            if (!ReadValue(json, number, misfit))
                return false;
            value = static_cast<T>(number);
            return true;
        } else if constexpr (IsInteger<T>) {
            return ReadInteger(json, value);
        } else if constexpr (std::same_as<T, float>) {
            if (!json.is_number())
                return false;
            const double number = json.get<double>();
            // Halfway between the largest float and the next power of two; anything from
            // there on would round to infinity.
            constexpr double floatLimit = 0x1.ffffffp127;
            if (!(std::fabs(number) < floatLimit))
                return false;
            value = static_cast<float>(number);
            return true;
        } else if constexpr (std::same_as<T, double>) {
            if (!json.is_number())
                return false;
            value = json.get<double>();
            return true;
        } else if constexpr (std::same_as<T, std::string>) {
            if (!json.is_string())
                return false;
            value = json.get_ref<const std::string&>();
            return true;
        } else if constexpr (IsVector<T>::value) {
            return ReadArray(json, value, misfit);
        } else if constexpr (IsOptionalVector<T>::value) {
            typename T::value_type read;
            if (!ReadArray(json, read, misfit))
                return false;
            value = std::move(read);
            return true;
        } else if constexpr (JsonRecord<T>) {
            if (!json.is_object())
                return false;
            ReadRecord(json, value, misfit);
            return true;
        } else {
            static_assert(Unsupported<T>, "JsonUtility cannot read fields of this type");
        }
    }
};

}  // namespace KestrelUtils
