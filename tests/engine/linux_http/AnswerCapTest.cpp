/*
 * Checks that the HTTP client stops reading an answer once it exceeds the size limit. The first
 * test walks the boundary with a table of answer sizes and limits. The second runs a whole engine
 * whose frames pump the client while a routine waits for an endless answer, and checks that the
 * routine resumes, frames keep counting and memory growth stays small.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "engine/core/Engine.h"
#include "engine/core/Routine.h"
#include "engine/core/Wait.h"
#include "engine/linux/CurlHttpClient.h"
#include "tests/engine/linux_http/HttpsFixture.h"
#include "tests/engine/linux_http/PumpUntil.h"
#include "tests/engine/linux_http/TestHttpsServer.h"
#include "tests/engine/linux_http/TestPki.h"

namespace tests {
namespace {

using namespace std::chrono_literals;
using platform::HttpForm;
using platform::HttpRequestOptions;
using ::testing::HasSubstr;

// Linux reports ru_maxrss in kilobytes. It is a high-water mark that does not fall when memory is
// freed, so a difference of two readings also catches a buffer that grew and was released in
// between.
long PeakResidentKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

class AnswerCapTest : public HttpsFixture {};

TEST_F(AnswerCapTest, AnAnswerOverTheCapFailsWithAClearErrorAndOneWithinItArrives) {
    struct Case {
        const char* name;
        std::string path;
        std::size_t maxBodyBytes;
        bool arrives;
    };
    const std::size_t cap = HttpRequestOptions::DefaultMaxBodyBytes;
    // A limit of 0 selects the default cap. The limit is inclusive: a body of exactly cap bytes
    // arrives, one byte more fails. The last row's 5000 bytes are far below the default, so only
    // its own limit of 4096 can reject them.
    const Case cases[] = {
        {"chunked, without end", "/endless", 0, false},
        {"declared larger than the cap", "/huge", 0, false},
        {"exactly the default cap", "/bytes/" + std::to_string(cap), 0, true},
        {"one byte over the default cap", "/bytes/" + std::to_string(cap + 1), 0, false},
        {"over a cap of the request's own", "/bytes/5000", 4096, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequestOptions options;
        options.maxBodyBytes = c.maxBodyBytes;
        const auto request = client->Post(server.Url(c.path), HttpForm(), options);
        ASSERT_TRUE(PumpUntil(
            *client, [&] { return request->IsDone(); }, 20s));
        if (c.arrives) {
            EXPECT_EQ(request->Status(), 200);
            // The one row that arrives asks for exactly cap bytes; a new arriving row of another
            // size would need its own expected length here.
            EXPECT_EQ(request->Body().size(), cap);
            continue;
        }
        const std::size_t limit = c.maxBodyBytes > 0 ? c.maxBodyBytes : cap;
        EXPECT_EQ(request->Status(), 0);
        EXPECT_EQ(request->Error(),
                  "the answer is larger than " + std::to_string(limit) + " bytes");
        // The part received before the limit was passed must not be handed out as if it were an
        // answer.
        EXPECT_EQ(request->Body(), "");
    }
}

// A routine of the game waits for a request that the server answers without end.
class Waiter : public engine::ComponentBase<Waiter> {
public:
    // Must be set before the routine starts, because the routine waits on it.
    std::shared_ptr<platform::IHttpRequest> request;
    bool resumed = false;
    engine::Routine WaitForIt() {
        co_await engine::WaitFor(request);
        resumed = true;
    }
};

TEST_F(AnswerCapTest, AnEndlessAnswerFailsTheRequestAndKeepsMemoryBoundedWhileTheGamePlaysOn) {
    engine::Engine game;
    // The request makes visible progress only through this handler, so it advances as the loop
    // below runs frames.
    game.AddStageHandler(engine::FrameStage::Network, [this] { client->Pump(); });
    Waiter& waiter = game.CreateObject("waiter").AddComponent<Waiter>();
    const long peakBefore = PeakResidentKilobytes();

    waiter.request = client->Post(server.Url("/endless"), HttpForm(), HttpRequestOptions());
    waiter.StartRoutine(waiter.WaitForIt());
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The deadline turns a request that never ends into a failed assertion instead of a hanging
    // test.
    while (!waiter.resumed && std::chrono::steady_clock::now() < deadline) {
        game.Frame(1.0f / 60.0f);
        std::this_thread::sleep_for(1ms);
    }

    ASSERT_TRUE(waiter.resumed);
    EXPECT_EQ(waiter.request->Status(), 0);
    EXPECT_THAT(waiter.request->Error(), HasSubstr("the answer is larger than"));
    EXPECT_GT(game.GetTime().FrameCount(), 1);
    // The cap is one mebibyte; what the rest of the process needs meanwhile is far less
    // than this bound, and an uncapped answer over loopback passes it within a second.
    EXPECT_LT(PeakResidentKilobytes() - peakBefore, 64 * 1024);
    // The game goes on after it.
    const auto frames = game.GetTime().FrameCount();
    game.Frame(1.0f / 60.0f);
    EXPECT_EQ(game.GetTime().FrameCount(), frames + 1);
}

}  // namespace
}  // namespace tests
