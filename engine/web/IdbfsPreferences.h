#pragma once

#include <memory>
#include <string>

#include "platform/IPreferences.h"

namespace engine {

class SqlitePreferences;

// The browser's save: the desktop's SQLite store on a folder that the page mounts from
// IndexedDB (emscripten's IDBFS) before the game starts. SQLite commits every write to the
// page's memory at once, as on the desktop; every Save and every Sync then copies the folder
// to IndexedDB, where it outlives a reload or a closed tab. Copies never overlap: a sync
// asked for while one runs follows it.
class IdbfsPreferences final : public platform::IPreferences {
public:
    // The folder the page mounts (see the page's script).
    static constexpr const char* Folder = "/save";

    // Opens the store in the mounted folder; nullptr with the reason when it cannot.
    static std::unique_ptr<IdbfsPreferences> Open(std::string& error);
    ~IdbfsPreferences() override;

    int GetInt(std::string_view key, int defaultValue) const override;
    float GetFloat(std::string_view key, float defaultValue) const override;
    std::string GetString(std::string_view key, std::string_view defaultValue) const override;
    void SetInt(std::string_view key, int value) override;
    void SetFloat(std::string_view key, float value) override;
    void SetString(std::string_view key, std::string_view value) override;
    bool HasKey(std::string_view key) const override;
    void DeleteKey(std::string_view key) override;
    // The barrier: what was written so far goes to IndexedDB.
    void Save() override;

    // The copies to IndexedDB finished so far (the page's test hook shows it).
    static int SyncsDone();

private:
    explicit IdbfsPreferences(std::unique_ptr<SqlitePreferences> store);

    std::unique_ptr<SqlitePreferences> _store;
};

}  // namespace engine
