#pragma once

#include <string>
#include <string_view>

#include "platform/PreferencesBatch.h"

namespace platform {

// The persistent key/value store of the game and the services client. Integers, floats
// and texts live under text keys; a key holds one value of one type, and reading it as
// another type gives the default. Every Set* and DeleteKey is durable on return in the
// real store; Save() is the explicit barrier callers use where nothing may be lost. Values
// that belong together go in one Commit, so no end of the process can keep some of them
// without the others.
class IPreferences {
public:
    virtual ~IPreferences() = default;

    virtual int GetInt(std::string_view key, int defaultValue = 0) const = 0;
    virtual float GetFloat(std::string_view key, float defaultValue = 0.0f) const = 0;
    virtual std::string GetString(std::string_view key,
                                  std::string_view defaultValue = {}) const = 0;

    virtual void SetInt(std::string_view key, int value) = 0;
    virtual void SetFloat(std::string_view key, float value) = 0;
    virtual void SetString(std::string_view key, std::string_view value) = 0;

    virtual bool HasKey(std::string_view key) const = 0;
    virtual void DeleteKey(std::string_view key) = 0;
    // Applies the batch's writes in their order as one commit: afterwards the store holds
    // all of them, or, when the commit fails (false, with the failure logged), none.
    [[nodiscard]] virtual bool Commit(const PreferencesBatch& batch) = 0;
    virtual void Save() = 0;
};

}  // namespace platform
