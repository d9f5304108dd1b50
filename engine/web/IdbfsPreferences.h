#pragma once

#include <memory>
#include <string>

#include "platform/IPreferences.h"

namespace engine {

// The browser's save: a store kept in a folder that the page mounts from IndexedDB
// (emscripten's IDBFS) before the game starts, the desktop's SQLite store as the program
// wires it. The store commits every write to the page's memory at once, as on the desktop;
// every write, batch and Save then has the folder copied to IndexedDB, where it outlives a
// reload or a closed tab. Copies never overlap: the writes made while one runs go with the
// next, so a burst of writes costs two copies.
class IdbfsPreferences final : public platform::IPreferences {
public:
    // The folder the page mounts (see the page's script).
    static constexpr const char* Folder = "/save";

    // Where the store's file goes.
    static std::string StorePath() { return std::string(Folder) + "/prefs.sqlite3"; }

    // `store` keeps its files in Folder.
    explicit IdbfsPreferences(std::unique_ptr<platform::IPreferences> store);
    ~IdbfsPreferences() override;

    int GetInt(std::string_view key, int defaultValue) const override;
    float GetFloat(std::string_view key, float defaultValue) const override;
    std::string GetString(std::string_view key, std::string_view defaultValue) const override;
    void SetInt(std::string_view key, int value) override;
    void SetFloat(std::string_view key, float value) override;
    void SetString(std::string_view key, std::string_view value) override;
    bool HasKey(std::string_view key) const override;
    void DeleteKey(std::string_view key) override;
    [[nodiscard]] bool Commit(const platform::PreferencesBatch& batch) override;
    // The barrier: what was written so far goes to IndexedDB.
    void Save() override;

    // The copies to IndexedDB finished so far (the page's test hook shows it).
    static int SyncsDone();

private:
    std::unique_ptr<platform::IPreferences> _store;
};

}  // namespace engine
