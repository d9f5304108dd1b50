#pragma once

#include <memory>
#include <string>

#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "foundation/log/KesLog.h"

namespace KestrelGM {

class KesRemoteSettingsProvider;

// A value with a compile-time default that the publisher can override through the remote
// settings under a fixed key. It starts at its default and takes the server's value whenever
// a settings set arrives that holds its key; a set without the key leaves the previous value
// in place. A variable with an empty key is a constant and listens to nothing.
//
// The concrete classes (RemoteBool, RemoteInt, RemoteFloat, RemoteString) read the store
// with the getter of their type. Main thread only.
class RemoteVariable {
public:
    using ValueUpdatedEvent = engine::Event<>;

    virtual ~RemoteVariable();
    RemoteVariable& operator=(const RemoteVariable&) = delete;

    // Raised after each update from the remote settings.
    ValueUpdatedEvent& ValueUpdated() { return _valueUpdated; }
    // False until the value has come from the remote settings at least once.
    bool IsUpdated() const { return _isUpdated; }

    std::string ToString() const { return ConvertToString(); }
    operator std::string() const {
        return ConvertToString();
    }  // NOLINT(google-explicit-constructor)

    virtual std::string ConvertToString() const = 0;

protected:
    explicit RemoteVariable(std::string remoteKey);
    // A copy has the same key and value but listens for itself once it is bound; the
    // original's subscribers stay with the original.
    RemoteVariable(const RemoteVariable& other);

    // The last step of every concrete constructor (a base constructor cannot reach the
    // concrete UpdateValue yet): tries an update at once, so a variable made after the
    // settings arrived starts with the server's value, then follows the store.
    void Bind();

    // Reads the store with the getter of the concrete type and stores the result.
    virtual void UpdateValue() = 0;

    // The store the variable follows; null only while it is not bound.
    const KesRemoteSettingsProvider* Store() const { return _store; }

    // The key in the remote settings; empty makes the variable a constant.
    std::string RemoteKey;

private:
    void Update();

    ValueUpdatedEvent _valueUpdated;
    bool _isUpdated = false;
    KesRemoteSettingsProvider* _store = nullptr;
    engine::Subscription _subscription;
    KestrelLog::KesLog _log;
};

}  // namespace KestrelGM
