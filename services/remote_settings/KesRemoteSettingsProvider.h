#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "foundation/log/KesLog.h"
#include "services/remote_settings/RemoteValueConversion.h"

namespace KestrelGM {

// A free-form key/value set that the publisher edits on the server: the state, the two
// readiness events and the getters every provider offers. A provider decides where the set
// comes from and calls SetRemoteSettingsReceived when it has taken one over or found none.
//
// Getters read single values by key with a default; while no usable set exists they write
// an error and give the default. Maps and lists come back as copies, so callers may change
// what they get without touching the default or the store.
//
// Main thread only.
class KesRemoteSettingsProvider {
public:
    using Value = nlohmann::ordered_json;
    using ReadyEvent = engine::Event<bool>;

    static constexpr const char* InitializationKey = "gmRemoteSettingsInitialization";

    virtual ~KesRemoteSettingsProvider();
    KesRemoteSettingsProvider(const KesRemoteSettingsProvider&) = delete;
    KesRemoteSettingsProvider& operator=(const KesRemoteSettingsProvider&) = delete;

    // Raised one physics step interval (game time) after a set was taken over (true) or
    // found missing (false): the store is ready to be read.
    ReadyEvent& Initialized() { return _initialized; }
    // Raised at once when a set was taken over (true) or none could be found (false). The
    // typed remote variables update here, so they hold their values before Initialized.
    ReadyEvent& RemoteSettingsReceived() { return _remoteSettingsReceived; }

    // False until Initialized is first raised, then true for good.
    bool IsInitialized() const { return _isInitialized; }
    // Whether the current set is usable; the getters refuse to read while it is false.
    bool IsRemoteSettingsReceived() const { return _isRemoteSettingsReceived; }

    // Runs the action now when the store is ready, otherwise once, at the next Initialized,
    // whatever its success flag.
    void DoAfterInitialized(std::function<void()> action);

    virtual bool HasKey(std::string_view key) const = 0;
    virtual std::int32_t GetInt(std::string_view key, std::int32_t defaultValue) const = 0;
    virtual float GetFloat(std::string_view key, float defaultValue) const = 0;
    virtual bool GetBool(std::string_view key, bool defaultValue) const = 0;
    virtual std::string GetString(std::string_view key, std::string_view defaultValue) const = 0;
    // A copy of the map under the key, or of the default when the key is absent or holds
    // something else. Always a copy: a reference into the current set would dangle once a
    // later handshake replaces the set, and a caller's change would quietly rewrite the
    // server's settings for everyone reading them after it.
    virtual Value GetObject(std::string_view key, const Value& defaultValue) const = 0;

    // The list under the key with every element converted to T (RemoteValueConversion);
    // elements that do not convert are skipped. A copy of the default when the key is
    // absent, holds no list, or no element converts.
    template <class T>
    std::vector<T> GetArray(std::string_view key, const std::vector<T>& defaultValue) const {
        const Value* list = FindList(key);
        if (list == nullptr)
            return defaultValue;
        std::vector<T> result;
        result.reserve(list->size());
        for (const Value& element : *list) {
            T item{};
            if (RemoteValueConversion::TryConvert(element, item))
                result.push_back(std::move(item));
        }
        if (result.empty())
            return defaultValue;
        return result;
    }

    // Expires when the provider is destroyed, so listeners that outlive it (static typed
    // variables) know not to unsubscribe from a store that is gone.
    const std::shared_ptr<engine::LifeToken>& Life() const { return _life; }

protected:
    KesRemoteSettingsProvider();

    // Takes note of a set taken over (true) or missing (false), announces it at once and
    // the readiness one physics step interval later.
    void SetRemoteSettingsReceived(bool isSuccess);

    // The list stored under the key; null when there is none to read, after writing the
    // messages the getters write (not received, not a list).
    virtual const Value* FindList(std::string_view key) const = 0;

    KestrelLog::KesLog& Log() const { return _log; }

private:
    ReadyEvent _initialized;
    ReadyEvent _remoteSettingsReceived;
    bool _isInitialized = false;
    bool _isRemoteSettingsReceived = false;
    // Logging changes nothing a reader can see, so const getters may log.
    mutable KestrelLog::KesLog _log;
    std::shared_ptr<engine::LifeToken> _life;
};

}  // namespace KestrelGM
