#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "engine/linux/SqlitePreferences.h"
#include "tests/support/TempDir.h"

namespace {

using engine::SqlitePreferences;

// The writes a killed process makes; Check finds every one of them afterwards.
void MakeWrites(SqlitePreferences& store) {
    for (int i = 0; i < 200; ++i)
        store.SetInt("counter" + std::to_string(i), i);
    store.SetFloat("speed", 1.4f);
    store.SetString("name", "Bob");
    // The key changes type between its two writes, so the check shows that the later one replaced
    // the earlier one and was itself kept.
    store.SetInt("overwritten", 1);
    store.SetString("overwritten", "second");
    // With an existing store this key already holds 7 before the fork, so a lost delete would
    // leave a key that CheckWrites can see.
    store.SetInt("deleted", 1);
    store.DeleteKey("deleted");
}

void CheckWrites(const SqlitePreferences& store) {
    for (int i = 0; i < 200; ++i) {
        // The default of -1 lies outside 0 to 199, so a lost key cannot pass for a stored value,
        // not even counter0, whose value is 0.
        ASSERT_EQ(store.GetInt("counter" + std::to_string(i), -1), i) << i;
    }
    EXPECT_EQ(store.GetFloat("speed"), 1.4f);
    EXPECT_EQ(store.GetString("name"), "Bob");
    EXPECT_EQ(store.GetString("overwritten"), "second");
    EXPECT_FALSE(store.HasKey("deleted"));
}

struct KillCase {
    const char* name;
    bool storeExists;
    bool save;
};

void PrintTo(const KillCase& c, std::ostream* os) {
    *os << c.name;
}

class KilledProcessTest : public ::testing::TestWithParam<KillCase> {};

// A child process writes, tells the parent it is done, and is killed with SIGKILL at once:
// nothing it wrote may be missing when the parent opens the store.
TEST_P(KilledProcessTest, LosesNoWrite) {
    tests::TempDir dir;
    const std::string path = dir.File("prefs.sqlite3");
    // The inner scope closes this store before the fork. An SQLite connection must not be carried
    // across a fork, so parent and child each open their own.
    if (GetParam().storeExists) {
        std::string error;
        auto store = SqlitePreferences::Open(path, error);
        ASSERT_NE(store, nullptr) << error;
        store->SetString("name", "first");
        store->SetInt("deleted", 7);
    }

    int done[2];
    ASSERT_EQ(pipe(done), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(done[0]);
        std::string error;
        auto store = SqlitePreferences::Open(path, error);
        // The child leaves through _exit, which skips destructors and exit handlers, so it neither
        // removes the parent's temporary directory nor runs the rest of the test program. The
        // codes 3 and 4 tell the two failures apart in the status that the parent prints.
        if (store == nullptr)
            _exit(3);
        MakeWrites(*store);
        if (GetParam().save)
            store->Save();
        // The byte is sent only after the writes and the optional Save() have returned, so once
        // the parent has read it, everything it will check was already written.
        const char ready = 'r';
        if (write(done[1], &ready, 1) != 1)
            _exit(4);
        // pause() returns after a handled signal, hence the loop. The child never leaves this
        // block normally, so the store's destructor cannot complete anything on its behalf.
        for (;;)
            pause();
    }
    // With its own copy of the write end closed, the parent's read returns 0 if the child exits
    // early. With it open, that read would wait forever.
    close(done[1]);
    char ready = 0;
    const ssize_t got = read(done[0], &ready, 1);
    // Killing and reaping come before the assertions, so a failed check leaves no child behind,
    // and the child's file locks are gone when the store is opened again.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(done[0]);
    ASSERT_EQ(got, 1) << "the child did not finish its writes, status " << status;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    std::string error;
    auto store = SqlitePreferences::Open(path, error);
    ASSERT_NE(store, nullptr) << error;
    CheckWrites(*store);
}

// The cases cross a new or existing file with Save() called or not. Those without Save() require
// each write to outlive the process by itself.
INSTANTIATE_TEST_SUITE_P(Processes, KilledProcessTest,
                         ::testing::Values(KillCase{"NewStoreWithoutSave", false, false},
                                           KillCase{"NewStoreAfterSave", false, true},
                                           KillCase{"ExistingStoreWithoutSave", true, false},
                                           KillCase{"ExistingStoreAfterSave", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A child process commits one large batch and is killed while it does: the store then
// holds every write of the batch or none of them, wherever the kill landed.
TEST(KilledBatchTest, LeavesAllOfTheBatchOrNone) {
    constexpr int Writes = 20000;
    for (int delayMs : {0, 2, 5, 10, 20, 40}) {
        SCOPED_TRACE("killed after " + std::to_string(delayMs) + " ms");
        tests::TempDir dir;
        const std::string path = dir.File("prefs.sqlite3");
        {
            std::string error;
            auto store = SqlitePreferences::Open(path, error);
            ASSERT_NE(store, nullptr) << error;
            store->SetInt("coins", 0);
        }
        int started[2];
        ASSERT_EQ(pipe(started), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(started[0]);
            std::string error;
            auto store = SqlitePreferences::Open(path, error);
            if (store == nullptr)
                _exit(3);
            platform::PreferencesBatch batch;
            batch.SetInt("coins", Writes);
            for (int i = 0; i < Writes; ++i)
                batch.SetInt("slime" + std::to_string(i), i);
            const char ready = 'r';
            if (write(started[1], &ready, 1) != 1)
                _exit(4);
            if (!store->Commit(batch))
                _exit(5);
            for (;;)
                pause();
        }
        close(started[1]);
        char ready = 0;
        const ssize_t got = read(started[0], &ready, 1);
        usleep(static_cast<useconds_t>(delayMs) * 1000);
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        close(started[0]);
        ASSERT_EQ(got, 1) << "the child did not start, status " << status;

        std::string error;
        auto store = SqlitePreferences::Open(path, error);
        ASSERT_NE(store, nullptr) << error;
        const auto entries = store->Entries();
        ASSERT_TRUE(entries);
        const int coins = store->GetInt("coins", -1);
        if (coins == 0) {
            EXPECT_EQ(entries->size(), 1u);
        } else {
            EXPECT_EQ(coins, Writes);
            EXPECT_EQ(entries->size(), static_cast<std::size_t>(Writes) + 1);
        }
    }
}

// A power cut loses whatever the kernel had not yet written to the disk, which a killed
// process cannot show. This VFS sits between SQLite and the real one and remembers whether
// the WAL has been written since its last sync, so a test can check that Save() leaves
// nothing of the WAL in the kernel's hands alone.
class SyncTrackingVfs {
public:
    SyncTrackingVfs() {
        // The lookup has to come before the registration below, which makes this VFS the default.
        // Afterwards the same call would return this object, and forwarding would recurse without
        // end.
        _real = sqlite3_vfs_find(nullptr);
        _instance = this;
        _vfs.iVersion = 2;
        // SQLite allocates this many bytes for each file it opens: the tracking header first, then
        // the space the real VFS needs for its own file object.
        _vfs.szOsFile = static_cast<int>(sizeof(File)) + _real->szOsFile;
        _vfs.mxPathname = _real->mxPathname;
        _vfs.zName = "sync-tracking";
        _vfs.xOpen = Open;
        _vfs.xDelete = [](sqlite3_vfs*, const char* name, int syncDir) {
            return Real()->xDelete(Real(), name, syncDir);
        };
        _vfs.xAccess = [](sqlite3_vfs*, const char* name, int flags, int* out) {
            return Real()->xAccess(Real(), name, flags, out);
        };
        _vfs.xFullPathname = [](sqlite3_vfs*, const char* name, int size, char* out) {
            return Real()->xFullPathname(Real(), name, size, out);
        };
        _vfs.xDlOpen = [](sqlite3_vfs*, const char* name) { return Real()->xDlOpen(Real(), name); };
        _vfs.xDlError = [](sqlite3_vfs*, int size, char* out) {
            Real()->xDlError(Real(), size, out);
        };
        _vfs.xDlSym = [](sqlite3_vfs*, void* handle, const char* symbol) {
            return Real()->xDlSym(Real(), handle, symbol);
        };
        _vfs.xDlClose = [](sqlite3_vfs*, void* handle) { Real()->xDlClose(Real(), handle); };
        _vfs.xRandomness = [](sqlite3_vfs*, int size, char* out) {
            return Real()->xRandomness(Real(), size, out);
        };
        _vfs.xSleep = [](sqlite3_vfs*, int micros) { return Real()->xSleep(Real(), micros); };
        _vfs.xCurrentTime = [](sqlite3_vfs*, double* now) {
            return Real()->xCurrentTime(Real(), now);
        };
        _vfs.xGetLastError = [](sqlite3_vfs*, int size, char* out) {
            return Real()->xGetLastError(Real(), size, out);
        };
        _vfs.xCurrentTimeInt64 = [](sqlite3_vfs*, sqlite3_int64* now) {
            return Real()->xCurrentTimeInt64(Real(), now);
        };
        // The 1 makes this the default VFS, so a store that opens a path without naming a VFS goes
        // through it.
        sqlite3_vfs_register(&_vfs, 1);
    }
    ~SyncTrackingVfs() {
        sqlite3_vfs_unregister(&_vfs);
        _instance = nullptr;
    }
    SyncTrackingVfs(const SyncTrackingVfs&) = delete;
    SyncTrackingVfs& operator=(const SyncTrackingVfs&) = delete;

    int walWrites = 0;
    bool walUnsynced = false;

private:
    struct File {
        // This has to stay the first member, because SQLite hands back a sqlite3_file pointer that
        // is cast to File.
        sqlite3_file base;
        sqlite3_file* real;
        bool isWal;
    };

    static sqlite3_vfs* Real() { return _instance->_real; }
    static sqlite3_file* RealFile(sqlite3_file* file) {
        return reinterpret_cast<File*>(file)->real;
    }
    static bool IsWal(sqlite3_file* file) { return reinterpret_cast<File*>(file)->isWal; }

    static int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
        File* tracked = reinterpret_cast<File*>(file);
        tracked->real = reinterpret_cast<sqlite3_file*>(tracked + 1);
        tracked->isWal = (flags & SQLITE_OPEN_WAL) != 0;
        const int rc = Real()->xOpen(Real(), name, tracked->real, flags, outFlags);
        // SQLite calls xClose whenever pMethods is set, even after a failed open. Copying the real
        // file's null or non-null state therefore closes the real file exactly when it needs
        // closing.
        tracked->base.pMethods = tracked->real->pMethods != nullptr ? &kMethods : nullptr;
        return rc;
    }

    static const sqlite3_io_methods kMethods;
    static SyncTrackingVfs* _instance;
    sqlite3_vfs* _real = nullptr;
    sqlite3_vfs _vfs{};
};

SyncTrackingVfs* SyncTrackingVfs::_instance = nullptr;

#define FORWARD(file, method, ...) RealFile(file)->pMethods->method(RealFile(file), ##__VA_ARGS__)

// The entries are positional and must keep the order of sqlite3_io_methods. Version 3 announces
// the shared memory and fetch methods too, so the real file has to provide them as well.
const sqlite3_io_methods SyncTrackingVfs::kMethods = {
    3,
    [](sqlite3_file* f) { return FORWARD(f, xClose); },
    [](sqlite3_file* f, void* data, int size, sqlite3_int64 offset) {
        return FORWARD(f, xRead, data, size, offset);
    },
    [](sqlite3_file* f, const void* data, int size, sqlite3_int64 offset) {
        // The flag is raised before forwarding, so even a write that fails counts as unsynced.
        if (IsWal(f)) {
            ++_instance->walWrites;
            _instance->walUnsynced = true;
        }
        return FORWARD(f, xWrite, data, size, offset);
    },
    [](sqlite3_file* f, sqlite3_int64 size) {
        if (IsWal(f))
            _instance->walUnsynced = true;
        return FORWARD(f, xTruncate, size);
    },
    [](sqlite3_file* f, int flags) {
        // The real sync runs first and the flag drops only on SQLITE_OK, so a failed sync leaves
        // the WAL marked as unsynced.
        const int rc = FORWARD(f, xSync, flags);
        if (IsWal(f) && rc == SQLITE_OK)
            _instance->walUnsynced = false;
        return rc;
    },
    [](sqlite3_file* f, sqlite3_int64* size) { return FORWARD(f, xFileSize, size); },
    [](sqlite3_file* f, int lock) { return FORWARD(f, xLock, lock); },
    [](sqlite3_file* f, int lock) { return FORWARD(f, xUnlock, lock); },
    [](sqlite3_file* f, int* out) { return FORWARD(f, xCheckReservedLock, out); },
    [](sqlite3_file* f, int op, void* arg) { return FORWARD(f, xFileControl, op, arg); },
    [](sqlite3_file* f) { return FORWARD(f, xSectorSize); },
    [](sqlite3_file* f) { return FORWARD(f, xDeviceCharacteristics); },
    [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
        return FORWARD(f, xShmMap, page, size, extend, out);
    },
    [](sqlite3_file* f, int offset, int n, int flags) {
        return FORWARD(f, xShmLock, offset, n, flags);
    },
    [](sqlite3_file* f) { FORWARD(f, xShmBarrier); },
    [](sqlite3_file* f, int deleteFlag) { return FORWARD(f, xShmUnmap, deleteFlag); },
    [](sqlite3_file* f, sqlite3_int64 offset, int size, void** out) {
        return FORWARD(f, xFetch, offset, size, out);
    },
    [](sqlite3_file* f, sqlite3_int64 offset, void* page) {
        return FORWARD(f, xUnfetch, offset, page);
    },
};

#undef FORWARD

TEST(FlushBarrierTest, FlushLeavesNoCommittedWriteOutsideStableStorage) {
    // Declared before the store, so it is registered when the store opens and is destroyed only
    // after the store has closed its files.
    SyncTrackingVfs vfs;
    tests::TempDir dir;
    std::string error;
    auto store = SqlitePreferences::Open(dir.File("prefs.sqlite3"), error);
    ASSERT_NE(store, nullptr) << error;

    for (int round = 0; round < 3; ++round) {
        // Without this count the test could pass for nothing: if no write reached a tracked WAL,
        // walUnsynced would simply stay false.
        const int writesBefore = vfs.walWrites;
        store->SetInt("coinAmount", round);
        store->SetString("name", "round " + std::to_string(round));
        if (round == 2)
            store->DeleteKey("name");
        // The commits went to the WAL, through the tracked files.
        ASSERT_GT(vfs.walWrites, writesBefore);
        store->Flush();
        EXPECT_FALSE(vfs.walUnsynced) << "round " << round;
    }
}

}  // namespace
