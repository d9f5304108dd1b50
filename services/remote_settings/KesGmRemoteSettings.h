#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/Event.h"
#include "services/core/KesGm.h"
#include "services/remote_settings/KesRemoteSettingsProvider.h"

namespace KestrelGM {

// The remote settings the tracking server sends inside its initialization answer (entry
// "settings", a text holding a JSON object). The last set received is kept in the
// preferences store under the same key, exactly as it arrived, so that a launch without a
// network or with a failed handshake works from the saved copy.
//
// The facade creates one on the first access to KesGm::RemoteSettings() (see
// InstallFactory). It listens to the facade until the handshake succeeds: a status of
// WaitingToConnectInternet or Failed starts it from the saved copy, and a later success
// still replaces that copy with the server's set.
//
// The set belongs to the engine, like the facade's state: a new engine starts without the
// last one's set. Main thread only.
class KesGmRemoteSettings final : public KesRemoteSettingsProvider {
public:
    KesGmRemoteSettings();
    ~KesGmRemoteSettings() override;

    bool HasKey(std::string_view key) const override;
    // The value's text read as integer text; the default when it does not read as one.
    std::int32_t GetInt(std::string_view key, std::int32_t defaultValue) const override;
    // The value's text read as an invariant decimal; the default when it does not read.
    float GetFloat(std::string_view key, float defaultValue) const override;
    // The value's text read as "True"/"False" in any case; the default otherwise.
    bool GetBool(std::string_view key, bool defaultValue) const override;
    // The value's text (a JSON whole number as its digits, true as "True", a string as
    // itself); the default for a null value.
    std::string GetString(std::string_view key, std::string_view defaultValue) const override;
    Value GetObject(std::string_view key, const Value& defaultValue) const override;

    // Makes the facade create this store on first access, unless a factory for it is
    // installed already (a test's own provider, for instance).
    static void InstallFactory();

protected:
    const Value* FindList(std::string_view key) const override;

private:
    void KesGmOnInitialized(const KesGm::Parameters& parameters, KesGmGameSettings& gameSettings);
    void KesGmOnStatusChanged(KesGm::InitializationStatus status);
    // Starts from the saved copy, or reports that there is none.
    void StartOffline();
    // The stored value under the key; null when there is none, or (with an error) while no
    // usable set exists.
    const Value* Find(std::string_view key) const;
    void UnsubscribeFromFacade();

    struct State;
    // The set of the current engine.
    static Value& Settings();

    static constexpr const char* _remoteSettingsKey = "settings";

    engine::Subscription _initialized;
    engine::Subscription _statusChanged;
};

}  // namespace KestrelGM
