#include "tests/support/MemoryPreferences.h"

#include <utility>

namespace tests {
namespace {

template <typename T, typename Map>
const T* Find(const Map& values, std::string_view key) {
    // The map's transparent comparator lets a string_view be looked up without building a
    // std::string.
    auto it = values.find(key);
    return it == values.end() ? nullptr : std::get_if<T>(&it->second);
}

}  // namespace

int MemoryPreferences::GetInt(std::string_view key, int defaultValue) const {
    const int* value = Find<int>(_values, key);
    return value != nullptr ? *value : defaultValue;
}

float MemoryPreferences::GetFloat(std::string_view key, float defaultValue) const {
    const float* value = Find<float>(_values, key);
    return value != nullptr ? *value : defaultValue;
}

std::string MemoryPreferences::GetString(std::string_view key,
                                         std::string_view defaultValue) const {
    const std::string* value = Find<std::string>(_values, key);
    return value != nullptr ? *value : std::string(defaultValue);
}

void MemoryPreferences::SetInt(std::string_view key, int value) {
    Put(key, value);
}

void MemoryPreferences::SetFloat(std::string_view key, float value) {
    Put(key, value);
}

void MemoryPreferences::SetString(std::string_view key, std::string_view value) {
    // The explicit std::string is needed because a string_view does not convert to the variant by
    // itself.
    Put(key, std::string(value));
}

bool MemoryPreferences::HasKey(std::string_view key) const {
    return _values.contains(key);
}

void MemoryPreferences::DeleteKey(std::string_view key) {
    auto it = _values.find(key);
    if (it != _values.end())
        _values.erase(it);
    ++_unsavedChanges;
    if (onChange && !_inCommit)
        onChange();
}

bool MemoryPreferences::Commit(const platform::PreferencesBatch& batch) {
    _inCommit = true;
    for (const platform::PreferencesBatch::Write& write : batch.Writes()) {
        if (write.value) {
            Put(write.key, *write.value);
        } else {
            DeleteKey(write.key);
        }
    }
    _inCommit = false;
    ++_commitCount;
    if (onChange)
        onChange();
    return true;
}

void MemoryPreferences::Put(std::string_view key, Value value) {
    auto it = _values.find(key);
    if (it == _values.end()) {
        _values.emplace(std::string(key), std::move(value));
    } else {
        it->second = std::move(value);
    }
    ++_unsavedChanges;
    if (onChange && !_inCommit)
        onChange();
}

}  // namespace tests
