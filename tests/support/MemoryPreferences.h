#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "platform/IPreferences.h"

namespace tests {

// Preferences kept in memory with the same type rules as the real store: a key holds one
// value of one type, and reading it as another type gives the default. It counts the
// saves so tests can check that a barrier was asked for where nothing may be lost.
class MemoryPreferences final : public platform::IPreferences {
public:
    using Value = std::variant<int, float, std::string>;

    int GetInt(std::string_view key, int defaultValue = 0) const override;
    float GetFloat(std::string_view key, float defaultValue = 0.0f) const override;
    std::string GetString(std::string_view key, std::string_view defaultValue = {}) const override;

    void SetInt(std::string_view key, int value) override;
    void SetFloat(std::string_view key, float value) override;
    void SetString(std::string_view key, std::string_view value) override;

    bool HasKey(std::string_view key) const override;
    void DeleteKey(std::string_view key) override;
    // Applies every write in order, as one change of the store; it never fails.
    [[nodiscard]] bool Commit(const platform::PreferencesBatch& batch) override;
    void Save() override {
        ++_saveCount;
        _unsavedChanges = 0;
    }

    // How often Save() was called.
    int SaveCount() const { return _saveCount; }
    // How many batches were committed.
    int CommitCount() const { return _commitCount; }
    // The writes (Set* and DeleteKey) since the last Save(), so a test can tell whether a
    // change was followed by a barrier.
    int UnsavedChanges() const { return _unsavedChanges; }
    const std::map<std::string, Value, std::less<>>& Values() const { return _values; }

    // Called after every change a killed process could stop at: each Set* and DeleteKey, and
    // each Commit once it is whole, so a test can look at every state the store passes.
    std::function<void()> onChange;

private:
    void Put(std::string_view key, Value value);

    std::map<std::string, Value, std::less<>> _values;
    int _saveCount = 0;
    int _commitCount = 0;
    bool _inCommit = false;
    int _unsavedChanges = 0;
};

}  // namespace tests
