#include "platform/PreferencesBatch.h"

namespace platform {

void PreferencesBatch::SetInt(std::string_view key, int value) {
    _writes.push_back({std::string(key), Value(value)});
}

void PreferencesBatch::SetFloat(std::string_view key, float value) {
    _writes.push_back({std::string(key), Value(value)});
}

void PreferencesBatch::SetString(std::string_view key, std::string_view value) {
    _writes.push_back({std::string(key), Value(std::string(value))});
}

void PreferencesBatch::DeleteKey(std::string_view key) {
    _writes.push_back({std::string(key), std::nullopt});
}

}  // namespace platform
