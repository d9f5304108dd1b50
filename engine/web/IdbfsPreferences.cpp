#include "engine/web/IdbfsPreferences.h"

#include <emscripten.h>

namespace engine {
namespace {

// clang-format off
EM_JS(void, slimefarm_sync_save, (), {
    var sync = Module.slimefarmSync || (Module.slimefarmSync = {running: false, again: false, done: 0});
    if (sync.running) {
        sync.again = true;
        return;
    }
    var run = function() {
        sync.running = true;
        FS.syncfs(false, function(error) {
            sync.running = false;
            sync.done++;
            if (error) console.error("error: the save could not be copied to IndexedDB (" + error + ")");
            if (sync.again) {
                sync.again = false;
                run();
            }
        });
    };
    run();
});
EM_JS(int, slimefarm_syncs_done, (), {
    return Module.slimefarmSync ? Module.slimefarmSync.done : 0;
});
// clang-format on

}  // namespace

IdbfsPreferences::IdbfsPreferences(std::unique_ptr<platform::IPreferences> store)
    : _store(std::move(store)) {}

IdbfsPreferences::~IdbfsPreferences() = default;

int IdbfsPreferences::GetInt(std::string_view key, int defaultValue) const {
    return _store->GetInt(key, defaultValue);
}

float IdbfsPreferences::GetFloat(std::string_view key, float defaultValue) const {
    return _store->GetFloat(key, defaultValue);
}

std::string IdbfsPreferences::GetString(std::string_view key, std::string_view defaultValue) const {
    return _store->GetString(key, defaultValue);
}

void IdbfsPreferences::SetInt(std::string_view key, int value) {
    _store->SetInt(key, value);
    slimefarm_sync_save();
}

void IdbfsPreferences::SetFloat(std::string_view key, float value) {
    _store->SetFloat(key, value);
    slimefarm_sync_save();
}

void IdbfsPreferences::SetString(std::string_view key, std::string_view value) {
    _store->SetString(key, value);
    slimefarm_sync_save();
}

bool IdbfsPreferences::HasKey(std::string_view key) const {
    return _store->HasKey(key);
}

void IdbfsPreferences::DeleteKey(std::string_view key) {
    _store->DeleteKey(key);
    slimefarm_sync_save();
}

bool IdbfsPreferences::Commit(const platform::PreferencesBatch& batch) {
    const bool committed = _store->Commit(batch);
    slimefarm_sync_save();
    return committed;
}

void IdbfsPreferences::Save() {
    _store->Save();
    slimefarm_sync_save();
}

int IdbfsPreferences::SyncsDone() {
    return slimefarm_syncs_done();
}

}  // namespace engine
