// Loaded into the game with LD_PRELOAD by the kill tests. It ends the process with SIGKILL
// right after the preferences store has committed a write of a named key, so a test can
// kill the game at exactly the point it means to look at, which no timing hits reliably:
//
//   SLIMEFARM_KILL_AFTER_KEY   the key whose write ends the process
//   SLIMEFARM_KILL_AFTER_SKIP  how many of its commits to let pass first (default 0)
//
// A write inside a transaction kills when that transaction has committed, so a batch of
// writes is seen as the store leaves it. Without the variable nothing changes.

#include <dlfcn.h>
#include <signal.h>
#include <sqlite3.h>

#include <cstdlib>
#include <string>

namespace {

using StepFunction = int (*)(sqlite3_stmt*);

StepFunction RealStep() {
    static const auto real = reinterpret_cast<StepFunction>(dlsym(RTLD_NEXT, "sqlite3_step"));
    return real;
}

struct Target {
    std::string quotedKey;
    long skip = 0;
    bool armed = false;
};

Target* TargetOrNull() {
    static Target* target = []() -> Target* {
        const char* key = std::getenv("SLIMEFARM_KILL_AFTER_KEY");
        if (key == nullptr || *key == '\0')
            return nullptr;
        auto* made = new Target;
        made->quotedKey = std::string("'") + key + "'";
        if (const char* skip = std::getenv("SLIMEFARM_KILL_AFTER_SKIP"))
            made->skip = std::strtol(skip, nullptr, 10);
        return made;
    }();
    return target;
}

// Whether the statement just run wrote the key: the store binds the key as a parameter,
// which the expanded text shows as a quoted literal.
bool WritesKey(sqlite3_stmt* statement, const std::string& quotedKey) {
    if (sqlite3_stmt_readonly(statement) != 0)
        return false;
    char* text = sqlite3_expanded_sql(statement);
    const bool found = text != nullptr && std::string(text).find(quotedKey) != std::string::npos;
    sqlite3_free(text);
    return found;
}

}  // namespace

extern "C" int sqlite3_step(sqlite3_stmt* statement) {
    const int rc = RealStep()(statement);
    Target* target = TargetOrNull();
    if (target == nullptr || rc != SQLITE_DONE)
        return rc;
    if (!target->armed && WritesKey(statement, target->quotedKey)) {
        if (target->skip > 0) {
            --target->skip;
            return rc;
        }
        target->armed = true;
    }
    if (target->armed && sqlite3_get_autocommit(sqlite3_db_handle(statement)) != 0)
        raise(SIGKILL);
    return rc;
}
