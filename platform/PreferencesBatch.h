#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

// Writes that belong together, such as the coins and the slimes they paid for, gathered to
// be committed at once by IPreferences::Commit: whatever ends the process, the store then
// holds all of them or none. The writes apply in the order they were added, so a later
// write of a key wins over an earlier one.
class PreferencesBatch {
public:
    using Value = std::variant<int, float, std::string>;

    // One write: a key and its new value, or no value for a key to delete.
    struct Write {
        std::string key;
        std::optional<Value> value;
    };

    void SetInt(std::string_view key, int value);
    void SetFloat(std::string_view key, float value);
    void SetString(std::string_view key, std::string_view value);
    void DeleteKey(std::string_view key);

    const std::vector<Write>& Writes() const { return _writes; }
    bool Empty() const { return _writes.empty(); }

private:
    std::vector<Write> _writes;
};

}  // namespace platform
