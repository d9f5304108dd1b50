#include "foundation/routines/CoroutineController.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/routines/CoroutineWorker.h"
#include "foundation/routines/KesCoroutine.h"
#include "tests/foundation/routines/ControllerFixture.h"

namespace tests {
namespace {

using Lines = std::vector<std::string>;

class CoroutineControllerTest : public ControllerFixture {};

// The default key comes from the kind of routine, not from its arguments, so "b" collides with
// "a". The refused start leaves no trace in the journal: no announcement, no step and no callback.
// Two steps in frames 1 and 2 put the end of "a" in frame 3.
TEST_F(CoroutineControllerTest, SameOperationWithoutKeyIsRefusedWhileTheFirstRuns) {
    Controller::StartCoroutine(Steps(journal, "a", 2), false, Record("a"));
    Controller::StartCoroutine(Steps(journal, "b", 2), false, Record("b"));

    EXPECT_EQ(Errors(), Lines{AlreadyExists("Producer<Steps>")});
    // Other arguments, same operation: the same default key.
    EXPECT_TRUE(Controller::IsCoroutineRunning(Steps(journal, "unstarted", 9)));
    Frames(4);
    EXPECT_EQ(journal.lines, (Lines{"started Producer<Steps>", "a1@1", "a2@2", "callback a ended@3",
                                    "finished Producer<Steps>"}));
}

// The key changes hands inside the second start call, which is why both announcements stand before
// any line of frame 2. The first routine's callback still comes, in frame 2 when its wait is over,
// and reports a stop.
TEST_F(CoroutineControllerTest, OverrideStopsTheFirstAndAnnouncesThatBeforeTheSecondStarts) {
    Controller::StartCoroutine(Steps(journal, "a", 3), false, Record("a"));
    Frames(1);
    Controller::StartCoroutine(Steps(journal, "b", 1), true, Record("b"));
    Frames(3);

    EXPECT_EQ(journal.lines, (Lines{"started Producer<Steps>", "a1@1", "stopped Producer<Steps>",
                                    "started Producer<Steps>", "callback a stopped@2", "b1@2",
                                    "callback b ended@3", "finished Producer<Steps>"}));
    // The controller's level lets only its errors through, so the override writes nothing.
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(CoroutineControllerTest, DifferentOperationsWithoutKeyRunSideBySide) {
    Controller::StartCoroutine(Steps(journal, "a", 2));
    Controller::StartCoroutine(Other(journal, "o"));
    EXPECT_EQ(Active(), (Lines{"Producer<Steps>", "Producer<Other>"}));

    Frames(3);
    // Routines advance in the order they were started, so "a2@2" is noted before the shorter one
    // ends in that same frame.
    EXPECT_EQ(journal.lines,
              (Lines{"started Producer<Steps>", "started Producer<Other>", "a1@1", "o1@1", "a2@2",
                     "finished Producer<Other>", "finished Producer<Steps>"}));
    EXPECT_TRUE(Errors().empty());
    EXPECT_TRUE(Active().empty());
}

// This return type carries no default key of its own, so the test passes one explicitly.
engine::Routine Sleeper(Journal& journal) {
    journal.NoteAt("s1");
    co_await engine::WaitForSeconds(1.0);
    journal.NoteAt("s2");
}

// Two routines use one key here, one after the other. The old one's callback arrives in frame 5,
// after the new one has come and gone, and must not touch a registration that is no longer its
// own. "s2" is missing because the stopped body does not resume.
TEST_F(CoroutineControllerTest, StopFreesTheKeyAtOnceAndTheCallbackFollowsWhenTheWaitRunsOut) {
    Controller::StartCoroutine(Sleeper(journal), "sleep", false, Record("old"));
    Frames(1);  // s1 at game time 0.25; its wait ends at 1.25, in frame 5
    Controller::StopCoroutine("sleep");

    EXPECT_FALSE(Controller::IsCoroutineRunning("sleep"));
    EXPECT_FALSE(Registered("sleep"));
    Controller::StartCoroutine(Steps(journal, "new", 1), "sleep", false, Record("new"));
    Frames(5);

    // The stopped routine is never advanced again, and its late end leaves the registry alone.
    EXPECT_EQ(journal.lines,
              (Lines{"started sleep", "s1@1", "stopped sleep", "started sleep", "new1@2",
                     "callback new ended@3", "finished sleep", "callback old stopped@5"}));
    EXPECT_TRUE(Errors().empty());
}

// Three stops give two errors. The last one names its target by a routine that was never started,
// whose kind supplies the key to look up.
TEST_F(CoroutineControllerTest, StoppingWhatIsNotRegisteredIsAnErrorAndANullRoutineIsIgnored) {
    Controller::StopCoroutine(std::string("nope"));
    Controller::StopCoroutine(engine::Routine());
    Controller::StopCoroutine(Steps(journal, "never", 1));

    EXPECT_EQ(Errors(), (Lines{DoesNotExist("nope"), DoesNotExist("Producer<Steps>")}));
}

// Stopping through the handle ends the routine and brings its callback, but neither unregisters
// the key nor announces anything. A new start under that key is refused until the controller's own
// stop clears it, even though the routine is long over.
TEST_F(CoroutineControllerTest, HandleStopEndsTheRoutineButKeepsTheKeyUntilTheControllerStopsIt) {
    Controller::StartCoroutine(Steps(journal, "a", 5), "k", false, Record("a"));
    Frames(1);
    Controller::Coroutines().at("k")->Stop();

    EXPECT_FALSE(Controller::IsCoroutineRunning("k"));
    EXPECT_TRUE(Registered("k"));
    Frames(1);
    Controller::StartCoroutine(Steps(journal, "b", 1), "k", false, Record("refused"));
    EXPECT_EQ(Errors(), Lines{AlreadyExists("k")});

    // Here the controller has only the registration left to remove; this is the source of "stopped
    // k".
    Controller::StopCoroutine(std::string("k"));
    Controller::StartCoroutine(Steps(journal, "b", 1), "k", false, Record("b"));
    Frames(2);
    EXPECT_EQ(journal.lines, (Lines{"started k", "a1@1", "callback a stopped@2", "stopped k",
                                    "started k", "b1@3", "callback b ended@4", "finished k"}));
}

// The callback runs before the key is released, so a restart from inside it is refused like any
// other duplicate. Code that wants to start the same key again has to wait for the finished
// announcement or pass the override.
TEST_F(CoroutineControllerTest, EndingByItselfCallsBackWhileTheKeyIsStillRegistered) {
    Controller::StartCoroutine(Steps(journal, "a", 1), "k", false, [this](bool stopped) {
        journal.Note(stopped ? "callback stopped" : "callback ended");
        journal.Note(Registered("k") ? "still registered" : "free");
        Controller::StartCoroutine(Steps(journal, "again", 1), "k", false, Record("again"));
    });
    Frames(3);

    EXPECT_EQ(journal.lines,
              (Lines{"started k", "a1@1", "callback ended", "still registered", "finished k"}));
    EXPECT_EQ(Errors(), Lines{AlreadyExists("k")});
}

TEST_F(CoroutineControllerTest, StopFromInsideTheCallbackIsTheOnlyAnnouncedEnd) {
    Controller::StartCoroutine(Steps(journal, "a", 1), "k", false, [this](bool stopped) {
        journal.Note(stopped ? "callback stopped" : "callback ended");
        // This frees the key and announces the stop while the routine is already ending, so
        // "finished k" is not added afterwards. The callback's own argument still says that it
        // ended by itself.
        Controller::StopCoroutine(std::string("k"));
    });
    Frames(3);

    // The end that follows the callback sees the stop, so the key is not unregistered twice.
    EXPECT_EQ(journal.lines, (Lines{"started k", "a1@1", "callback ended", "stopped k"}));
    EXPECT_TRUE(Errors().empty());
}

// A null routine has no kind to take a key from, so one is given. It still goes through the
// regular cycle: registered at once, then callback and release in frame 1.
TEST_F(CoroutineControllerTest, NullRoutineUnderAKeyIsRegisteredAndEndsOneFrameLater) {
    Controller::StartCoroutine(engine::Routine(), "null", false, Record("null"));
    EXPECT_TRUE(Controller::IsCoroutineRunning("null"));

    Frames(2);
    EXPECT_EQ(journal.lines, (Lines{"started null", "callback null ended@1", "finished null"}));
    EXPECT_FALSE(Registered("null"));
}

// Stands in for an operation that WaitFor can poll; the test sets the flag to decide in which
// frame the wait ends.
struct FakeOperation {
    bool done = false;
    bool IsDone() const { return done; }
};

engine::Routine Child(Journal& journal) {
    journal.NoteAt("child1");
    co_await engine::NextFrame();
    journal.NoteAt("child2");
}

engine::Routine Parent(Journal& journal, std::shared_ptr<FakeOperation> operation) {
    journal.NoteAt("parent");
    co_await Child(journal);
    journal.NoteAt("after child");
    co_await engine::WaitFor(operation);
    journal.NoteAt("after operation");
    co_await engine::WaitForSecondsRealtime(0.5);
    journal.NoteAt("after real time");
}

// Entering and leaving a child costs no extra frame: "parent" and "child1" share frame 1, "child2"
// and "after child" share frame 2. The flag is set after frame 3, so the wait ends in frame 4, and
// half a second of real time is two more frames of 0.25, giving frame 6.
TEST_F(CoroutineControllerTest, WrapperWaitsForWhateverTheWrappedRoutineWaitsFor) {
    auto operation = std::make_shared<FakeOperation>();
    Controller::StartCoroutine(Parent(journal, operation), "nested", false, Record("parent"));
    Frames(3);
    operation->done = true;
    Frames(4);

    EXPECT_EQ(journal.lines, (Lines{"started nested", "parent@1", "child1@1", "child2@2",
                                    "after child@2", "after operation@4", "after real time@6",
                                    "callback parent ended@6", "finished nested"}));
}

engine::Routine AwaitOperation(Journal& journal, std::shared_ptr<FakeOperation> operation) {
    co_await engine::WaitFor(operation);
    journal.NoteAt("answered");
}

// The closing sequence ticks the routines while no frame advances; a registered routine
// whose request is answered then still ends in the regular way.
TEST_F(CoroutineControllerTest, AnAnsweredRequestEndsTheRoutineAlsoBetweenFrames) {
    // Ownership is shared, so the test can change the flag while the suspended routine still holds
    // the operation.
    auto operation = std::make_shared<FakeOperation>();
    Controller::StartCoroutine(AwaitOperation(journal, operation), "request", false,
                               Record("request"));
    Frames(1);
    operation->done = true;
    // Ticking directly leaves the frame count alone, which is why the answer and the callback are
    // both marked "@1".
    engine.Routines().Tick();
    EXPECT_EQ(journal.lines, (Lines{"started request", "answered@1", "callback request ended@1",
                                    "finished request"}));
    EXPECT_FALSE(Registered("request"));
}

// Throws only after a wait, so the exception arises while the controller is advancing the routine
// and not in the call that started it.
engine::RoutineOf<"Producer", "Failing"> Failing(Journal& journal, bool standardException) {
    journal.NoteAt("fail1");
    co_await engine::NextFrame();
    if (standardException)
        throw std::runtime_error("disk on fire");
    throw 42;
}

// A failure counts as ending by itself: the callback gets false, "finished" is announced and the
// key is released. The one difference is the logged error, which carries the exception's text or,
// for a thrown int, a fixed sentence.
TEST_F(CoroutineControllerTest, FailingStepEndsTheRoutineAsIfItEndedByItself) {
    struct Case {
        bool standardException;
        std::string error;
    };
    const Case cases[] = {
        {true, "Coroutine FAILED! Key: Producer<Failing>\ndisk on fire"},
        {false,
         "Coroutine FAILED! Key: Producer<Failing>\nIt threw something that is not an "
         "exception."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        journal.lines.clear();
        log.entries.clear();
        // The engine is shared by both cases and keeps counting, so the expected frames are
        // relative: 1 and 2 for the first case, 3 and 4 for the second.
        const std::string first = "@" + std::to_string(engine.GetTime().FrameCount() + 1);
        const std::string second = "@" + std::to_string(engine.GetTime().FrameCount() + 2);
        Controller::StartCoroutine(Failing(journal, c.standardException), false, Record("fail"));
        Frames(2);

        EXPECT_EQ(Errors(), Lines{ControllerLine(c.error)});
        EXPECT_EQ(journal.lines,
                  (Lines{"started Producer<Failing>", "fail1" + first,
                         "callback fail ended" + second, "finished Producer<Failing>"}));
        // The kind can be started again: the key did not stay behind.
        EXPECT_FALSE(Registered("Producer<Failing>"));
    }
}

// A throwing callback must not keep the cleanup from happening, whether the routine was stopped or
// ended by itself. Either way there is exactly one error, and the key leaves both the registry and
// the active list.
TEST_F(CoroutineControllerTest, FailingCallbackIsLoggedAndTheRoutineStillEnds) {
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "ended by itself");
        journal.lines.clear();
        log.entries.clear();
        Controller::StartCoroutine(Steps(journal, "s", 1), "k", false,
                                   [](bool) { throw std::runtime_error("callback broke"); });
        if (stop)
            Controller::StopCoroutine(std::string("k"));
        Frames(2);
        EXPECT_EQ(Errors(),
                  Lines{ControllerLine("Coroutine callback FAILED! Key: k\ncallback broke")});
        EXPECT_FALSE(Registered("k"));
        EXPECT_TRUE(Active().empty());
        // The key is free: the next start of it runs.
        Controller::StartCoroutine(Steps(journal, "again", 1), "k");
        EXPECT_TRUE(Controller::IsCoroutineRunning(std::string("k")));
        Frames(2);
        EXPECT_FALSE(Registered("k"));
    }
}

// The list keeps the order of starting, and a key that is started again goes to the end. That is
// why "b", stopped and restarted, stands behind "c" in the last check.
TEST_F(CoroutineControllerTest, ActiveCoroutinesListsTheKeysStartedAndNotYetAnnouncedAsFinished) {
    Controller::StartCoroutine(Steps(journal, "a", 1), "a");
    Controller::StartCoroutine(Steps(journal, "b", 3), "b");
    Controller::StartCoroutine(Steps(journal, "c", 3), "c");
    EXPECT_EQ(Active(), (Lines{"a", "b", "c"}));

    Controller::StopCoroutine(std::string("b"));
    EXPECT_EQ(Active(), (Lines{"a", "c"}));
    Frames(2);  // a ends by itself
    EXPECT_EQ(Active(), Lines{"c"});

    Controller::StartCoroutine(Steps(journal, "b", 3), "b");
    // A stop through the handle is not announced, so the key stays listed.
    Controller::Coroutines().at("c")->Stop();
    Frames(2);
    EXPECT_EQ(Active(), (Lines{"c", "b"}));
}

TEST_F(CoroutineControllerTest, HostIsCreatedOnFirstUseAndKeptAcrossSceneLoads) {
    EXPECT_EQ(engine.FindByPath("_CoroutineWorker"), nullptr);
    Controller::StartCoroutine(Steps(journal, "a", 3), "a", false, Record("a"));
    KestrelCoroutine::CoroutineWorker* host = KestrelCoroutine::CoroutineWorker::Instance();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(engine.FindByPath("_CoroutineWorker"), &host->GetGameObject());

    EXPECT_TRUE(engine.LoadScene({}));
    Frames(4);
    EXPECT_EQ(KestrelCoroutine::CoroutineWorker::Instance(), host);
    EXPECT_EQ(journal.lines,
              (Lines{"started a", "a1@1", "a2@2", "a3@3", "callback a ended@4", "finished a"}));
}

TEST_F(CoroutineControllerTest, LowerLogLevelShowsTheRegistrationOverrideAndStopMessages) {
    // At its usual level the controller writes just its errors, so these messages appear only
    // after this change.
    Controller::Log().DebugLevel = KestrelLog::DebugLevels::Debug;
    Controller::StartCoroutine(Steps(journal, "a", 1), "k");
    Controller::StartCoroutine(Steps(journal, "b", 1), "k", true);

    Lines texts;
    for (const auto& entry : log.entries)
        texts.push_back(entry.text);
    // An override is a complete stop followed by a regular start, so the stop message stands
    // between the override notice and the second start message.
    EXPECT_EQ(texts,
              (Lines{"[DEBUG] [CoroutineController] : Coroutine will be started. Key: k",
                     ControllerLine("Coroutine already exists! It will be OVERRIDEN! Key: k"),
                     "[DEBUG] [CoroutineController] : Coroutine is STOPPED! Key: k",
                     "[DEBUG] [CoroutineController] : Coroutine will be started. Key: k"}));
}

// Uses no fixture, because the fixture would create an engine. Each of the three calls is refused
// with one log entry; nothing is registered, and the callbacks are dropped rather than called.
TEST(CoroutineControllerWithoutEngine, StartsAndDelaysAreRefusedWithAnError) {
    using KestrelCoroutine::CoroutineController;
    // Without the switch the refusals would be silent and the entry count below would be zero. It
    // is static, so it is turned off again at the end.
    KestrelLog::KesLog::IsDebugModeOn = true;
    LogCapture log;
    bool called = false;

    CoroutineController::StartCoroutine(engine::Routine(), "k", false,
                                        [&](bool) { called = true; });
    CoroutineController::DoAfterGivenTime(0.1f, [&] { called = true; });
    CoroutineController::DoAfterFixedUpdate([&] { called = true; }, "fixed");

    EXPECT_TRUE(CoroutineController::Coroutines().empty());
    EXPECT_FALSE(called);
    EXPECT_EQ(log.entries.size(), 3u);
    EXPECT_TRUE(log.Contains(platform::LogChannel::Error, "No engine is running"));
    KestrelLog::KesLog::IsDebugModeOn = false;
}

}  // namespace
}  // namespace tests
