#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/Routine.h"
#include "foundation/log/KesLog.h"
#include "foundation/routines/CoroutineController.h"
#include "foundation/routines/CoroutineWorker.h"
#include "foundation/routines/KesCoroutine.h"
#include "tests/support/LogCapture.h"

namespace tests {

// A quarter second is exact in binary, so waits in seconds end on predictable frames.
constexpr float Dt = 0.25f;

inline std::string ControllerLine(const std::string& text) {
    return "[CoroutineController] : " + text;
}
inline std::string AlreadyExists(const std::string& key) {
    return ControllerLine("Coroutine ALREADY exists! Key: " + key +
                          "\nHint: You can override it or if you want multiple instances then "
                          "give this coroutine a key!");
}
inline std::string DoesNotExist(const std::string& key) {
    return ControllerLine("Coroutine does NOT exist! Key: " + key);
}

// What happened, in order, with the frame where it matters.
struct Journal {
    explicit Journal(const engine::Engine& engine) : _engine(engine) {}

    void Note(const std::string& line) { lines.push_back(line); }
    std::string At() const { return "@" + std::to_string(_engine.GetTime().FrameCount()); }
    void NoteAt(const std::string& line) { Note(line + At()); }

    std::vector<std::string> lines;

private:
    const engine::Engine& _engine;
};

// Notes "<name><step>@<frame>" for each of its steps, one frame apart.
inline engine::RoutineOf<"Producer", "Steps"> Steps(Journal& journal, std::string name, int count) {
    for (int i = 1; i <= count; ++i) {
        journal.NoteAt(name + std::to_string(i));
        co_await engine::NextFrame();
    }
}

// A second operation of the same class, so it has a default key of its own.
inline engine::RoutineOf<"Producer", "Other"> Other(Journal& journal, std::string name) {
    journal.NoteAt(name + "1");
    co_await engine::NextFrame();
}

// A fresh engine and controller per test. The journal records the controller's two events,
// the completion callbacks and the steps of the test routines.
class ControllerFixture : public ::testing::Test {
protected:
    using Controller = KestrelCoroutine::CoroutineController;
    using HandlePtr = std::shared_ptr<KestrelCoroutine::KesCoroutine>;

    ControllerFixture() {
        KestrelLog::KesLog::IsDebugModeOn = true;
        Controller::CoroutineStarted().Subscribe(
            // A handle is started before it is announced, so it always runs by then.
            [this](const HandlePtr& handle) {
                journal.Note("started " + handle->Key + (handle->Running() ? "" : " idle"));
            });
        Controller::CoroutineFinished().Subscribe([this](const HandlePtr& handle, bool stopped) {
            journal.Note((stopped ? "stopped " : "finished ") + handle->Key);
        });
    }

    // A completion callback that notes "callback <name> ended|stopped@<frame>".
    Controller::Callback Record(const std::string& name) {
        return [this, name](bool stopped) {
            journal.NoteAt("callback " + name + (stopped ? " stopped" : " ended"));
        };
    }
    // An action that notes "<name>@<frame>".
    std::function<void()> Act(const std::string& name) {
        return [this, name] { journal.NoteAt(name); };
    }

    void Frames(int count) {
        for (int i = 0; i < count; ++i)
            engine.Frame(Dt);
    }

    std::vector<std::string> Errors() const {
        std::vector<std::string> result;
        for (const auto& entry : log.entries) {
            if (entry.channel == platform::LogChannel::Error)
                result.push_back(entry.text);
        }
        return result;
    }

    static bool Registered(const std::string& key) {
        return Controller::Coroutines().contains(key);
    }
    static const std::vector<std::string>& Active() {
        return KestrelCoroutine::CoroutineWorker::Instance()->ActiveCoroutines;
    }

    // Declared first so that it outlives the engine and sees everything it reports.
    LogCapture log;
    engine::Engine engine;
    Journal journal{engine};
};

}  // namespace tests
