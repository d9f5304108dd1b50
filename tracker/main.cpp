#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Log.h"
#include "tracker/protocol/Answers.h"
#include "tracker/storage/RequestStore.h"
#include "tracker/server/TrackerOptions.h"
#include "tracker/server/TrackerServer.h"
#include "tracker/protocol/TrackerService.h"

namespace {

// Bad arguments, files or database: the caller has something to fix.
constexpr int UsageExit = 2;
// The server could not run (port taken, listener failed).
constexpr int RuntimeExit = 1;

int Dump(const tracker::TrackerOptions& options) {
    std::string error;
    const auto store = tracker::RequestStore::OpenReadOnly(options.dbPath, &error);
    if (!store) {
        platform::Log::Error(error);
        return UsageExit;
    }
    const auto requests = store->ReadAll(&error);
    if (!requests) {
        platform::Log::Error(error);
        return RuntimeExit;
    }
    for (const auto& request : *requests)
        std::cout << tracker::RequestStore::ToJsonLine(request) << '\n';
    std::cout.flush();
    return 0;
}

int Serve(const tracker::TrackerOptions& options) {
    std::string error;
    tracker::Answers answers;
    if (!options.answersPath.empty()) {
        auto loaded = tracker::Answers::Load(options.answersPath, &error);
        if (!loaded) {
            platform::Log::Error(error);
            return UsageExit;
        }
        answers = std::move(*loaded);
    }
    if (answers.games.empty()) {
        platform::Log::Warning("no accepted game in the answers; every request will be refused");
    }

    auto store = tracker::RequestStore::Open(options.dbPath, &error);
    if (!store) {
        platform::Log::Error(error);
        return UsageExit;
    }

    // SIGINT and SIGTERM are taken by one thread with sigwait, where stopping the server is
    // allowed; a signal handler could not safely do it. The mask is set before any thread
    // starts so that every thread inherits it.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A client that hangs up mid-answer must not end the process.
    signal(SIGPIPE, SIG_IGN);

    tracker::TrackerService service(std::move(answers), *store, options.failFirst);
    tracker::TrackerServer server(service, options.delayMs);
    using BindResult = tracker::TrackerServer::BindResult;
    const BindResult bound =
        server.Bind(options.certPath, options.keyPath, options.host, options.port, &error);
    if (bound != BindResult::Bound) {
        platform::Log::Error(error);
        return bound == BindResult::UnusableFiles ? UsageExit : RuntimeExit;
    }

    std::thread signalThread([&server, stopSignals] {
        int received = 0;
        sigwait(&stopSignals, &received);
        server.Stop();
    });

    std::cout << "listening on " << server.BaseUrl() << std::endl;
    const bool ok = server.Run();
    if (!ok) {
        platform::Log::Error("the listener failed");
        // Wake the signal thread so that it can be joined.
        pthread_kill(signalThread.native_handle(), SIGTERM);
    }
    signalThread.join();
    return ok ? 0 : RuntimeExit;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    const auto options = tracker::TrackerOptions::Parse(args, &error);
    if (!options) {
        platform::Log::Error(error);
        std::cerr << tracker::TrackerOptions::Usage();
        return UsageExit;
    }
    switch (options->command) {
        case tracker::TrackerOptions::Command::Help:
            std::cout << tracker::TrackerOptions::Usage();
            return 0;
        case tracker::TrackerOptions::Command::Dump:
            return Dump(*options);
        case tracker::TrackerOptions::Command::Serve:
            break;
    }
    return Serve(*options);
}
