#include "engine/core/EngineContext.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Engine.h"

namespace {

std::vector<std::string>* journal = nullptr;

struct First {
    int value = 0;
    ~First() { journal->push_back("first"); }
};
struct Second {
    // Reaches for the state made before it, as a reporter unsubscribes from an event.
    ~Second() {
        journal->push_back("second sees " + std::to_string(engine::ContextState<First>().value));
    }
};

// Records the value of First that the current context holds while this state goes.
int seenAtEnd = 0;
struct WatchesTheEnd {
    ~WatchesTheEnd() { seenAtEnd = engine::ContextState<First>().value; }
};

TEST(EngineContextTest, StateMadeBeforeTheEngineIsItsAndGoesWithItLastMadeFirst) {
    std::vector<std::string> lines;
    journal = &lines;
    engine::ContextState<First>().value = 7;  // no engine yet: it waits for the next one
    {
        engine::Engine engine;
        EXPECT_EQ(engine.Context().Size(), 1u);
        EXPECT_EQ(engine::ContextState<First>().value, 7);
        engine::ContextState<Second>();
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"second sees 7", "first"}));
    EXPECT_EQ(engine::EngineContext::Waiting().Size(), 0u);
    {
        engine::Engine next;
        EXPECT_EQ(engine::ContextState<First>().value, 0);
    }
    journal = nullptr;
}

// The newest live engine is current; one that goes, in any order, leaves the others current
// as before, and while it goes its own state is the one reached.
TEST(EngineContextTest, TheNewestLiveEngineIsCurrentAndTheOneBeforeReturnsWhenItGoes) {
    std::vector<std::string> lines;
    journal = &lines;
    EXPECT_EQ(engine::Engine::Current(), nullptr);
    auto first = std::make_unique<engine::Engine>();
    engine::ContextState<First>().value = 1;
    engine::ContextState<WatchesTheEnd>();
    {
        engine::Engine second;
        EXPECT_EQ(engine::Engine::Current(), &second);
        EXPECT_EQ(engine::ContextState<First>().value, 0);
        engine::ContextState<First>().value = 2;
    }
    EXPECT_EQ(engine::Engine::Current(), first.get());
    EXPECT_EQ(engine::ContextState<First>().value, 1);

    auto third = std::make_unique<engine::Engine>();
    engine::ContextState<First>().value = 3;
    first.reset();  // the older one goes first
    EXPECT_EQ(seenAtEnd, 1);
    EXPECT_EQ(engine::Engine::Current(), third.get());
    EXPECT_EQ(engine::ContextState<First>().value, 3);
    third.reset();
    EXPECT_EQ(engine::Engine::Current(), nullptr);
    journal = nullptr;
}

}  // namespace
