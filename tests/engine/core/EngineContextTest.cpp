#include "engine/core/EngineContext.h"

#include <gtest/gtest.h>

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

}  // namespace
