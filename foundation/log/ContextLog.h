#pragma once

#include "engine/core/EngineContext.h"
#include "engine/core/FixedName.h"
#include "foundation/log/DebugLevels.h"
#include "foundation/log/KesLog.h"

namespace KestrelLog {

// The logger of a static class, kept by the current engine like the rest of the class's
// state: a level a test or the application changed goes with the engine, and the next engine
// starts with the logger's own level.
//
//     KestrelLog::KesLog& Log() { return KestrelLog::ContextLog<"KesGmHelper", Info>(); }
template <engine::FixedName Name, DebugLevels Level>
KesLog& ContextLog() {
    struct Slot {
        KesLog log{Name.text, Level};
    };
    return engine::ContextState<Slot>().log;
}

}  // namespace KestrelLog
