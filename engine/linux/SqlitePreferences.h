#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/IPreferences.h"
#include "platform/Mutex.h"
#include "platform/ThreadSafety.h"

struct sqlite3;
struct sqlite3_stmt;

namespace engine {

// The preferences store on disk: one SQLite file in WAL mode with one row per key.
//
// What "durable" means here comes in two strengths, and the store gives each at a
// different point:
// - Every Set* and DeleteKey is its own committed transaction before it returns. With
//   synchronous=NORMAL the commit has been written to the WAL, that is handed to the
//   kernel, so it survives the process being killed at any moment (SIGKILL, a crash, the
//   OS ending a paused game). It costs a write() and no fsync, about 25 us.
// - Save() is the barrier the game and the services client call where nothing may be
//   lost: since every write is already committed as above, it has nothing left to do and
//   returns at once. It is the guarantee against a killed process.
// - Flush() is the barrier against losing the machine (a power cut or a kernel crash): it
//   fsyncs the WAL, so every commit made before it is on stable storage. It costs about
//   150 us on this kind of disk, too much for the game thread at every coin the player
//   earns, so it runs where the application pauses or quits (and in `slimefarm prefs`).
//   A Flush() with no write since the last one returns at once.
// The file is shared with other processes (the game and `slimefarm prefs` may run at the
// same time): reads always go to the database, and a writer waits briefly for another
// writer's lock instead of failing at once.
class SqlitePreferences final : public platform::IPreferences {
public:
    using Value = std::variant<int, float, std::string>;

    // One stored entry as a person reads it: the type's name ("int", "float", "string")
    // and the value as text (numbers in the shortest form that reads back exactly).
    struct Entry {
        std::string key;
        std::string type;
        std::string value;
        bool operator==(const Entry&) const = default;
    };

    // $XDG_DATA_HOME/slimefarm/prefs.sqlite3, else ~/.local/share/slimefarm/prefs.sqlite3;
    // empty when neither variable gives a usable directory.
    static std::string DefaultPath();

    // Whether opening may make a new store: the game does, while a tool that only reads a
    // save must not leave an empty one (and its folders) behind a mistyped path.
    enum class Creation { IfMissing, Never };

    // Opens the store at the path, creating the file (and its directory) when it is
    // missing and creation is allowed. The save holds the install's identity, so what is
    // created is the user's alone: folders 0700, the file 0600 (SQLite gives its WAL and
    // shared-memory files the file's mode). A file that is not a valid store is reported
    // in the error, which names the path and what is wrong, and is left exactly as it was.
    [[nodiscard]] static std::unique_ptr<SqlitePreferences> Open(
        const std::string& path, std::string& error, Creation creation = Creation::IfMissing);

    ~SqlitePreferences() override;
    SqlitePreferences(const SqlitePreferences&) = delete;
    SqlitePreferences& operator=(const SqlitePreferences&) = delete;

    int GetInt(std::string_view key, int defaultValue = 0) const override;
    float GetFloat(std::string_view key, float defaultValue = 0.0f) const override;
    std::string GetString(std::string_view key, std::string_view defaultValue = {}) const override;

    void SetInt(std::string_view key, int value) override { Write(key, value); }
    void SetFloat(std::string_view key, float value) override { Write(key, value); }
    void SetString(std::string_view key, std::string_view value) override {
        Write(key, std::string(value));
    }

    bool HasKey(std::string_view key) const override;
    void DeleteKey(std::string_view key) override { Erase(key); }
    // One transaction for the whole batch: a process killed at any moment leaves either
    // every write of it in the store or none, at the cost of one commit.
    [[nodiscard]] bool Commit(const platform::PreferencesBatch& batch) override;
    void Save() override {}

    // The same operations with their outcome, for callers that must report a failure
    // (the command-line tool). A failure is also logged, with the key but never the value.
    bool Write(std::string_view key, const Value& value);
    bool Erase(std::string_view key);
    bool Flush();

    // Every entry sorted by key (byte order), or nothing when the store cannot be read.
    std::optional<std::vector<Entry>> Entries() const;
    // The entry under the key; nothing when it is missing or cannot be read.
    std::optional<Entry> Find(std::string_view key) const;

    const std::string& Path() const { return _path; }

private:
    struct Statements;

    SqlitePreferences(sqlite3* db, std::string path, std::unique_ptr<Statements> statements);

    // Looks the key up and hands its stored type and value to the reader while the row is
    // current; false when the key is missing.
    template <typename Reader>
    bool ReadRow(std::string_view key, Reader&& reader) const EXCLUDES(_mutex);
    void LogFailure(std::string_view what, std::string_view key) const REQUIRES(_mutex);
    // Write and Erase with the lock already held, so a batch can run them in its transaction.
    bool Put(std::string_view key, const Value& value) REQUIRES(_mutex);
    bool Remove(std::string_view key) REQUIRES(_mutex);
    // Runs a statement without parameters to its end; false when it failed.
    bool Step(sqlite3_stmt* statement) REQUIRES(_mutex);

    sqlite3* _db;
    std::string _path;
    std::unique_ptr<Statements> _statements GUARDED_BY(_mutex);
    // One connection and its prepared statements serve every thread, one call at a time.
    mutable platform::Mutex _mutex;
    // True while a commit of this connection may not be on stable storage yet. It starts
    // true because the WAL may hold commits of an earlier process that was killed before
    // it saved.
    bool _unsynced GUARDED_BY(_mutex) = true;
};

}  // namespace engine
