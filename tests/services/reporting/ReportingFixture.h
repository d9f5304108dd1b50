#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/utils/InternetConnectionController.h"
#include "services/core/KesGm.h"
#include "services/core/KesGmConfig.h"
#include "services/core/KesGmGameSettings.h"
#include "services/host/KesGmControllerBase.h"
#include "services/host/KesGmIDFAController.h"
#include "services/reporting/KesGmReporting.h"
#include "services/reporting/KesGmSessionReporting.h"
#include "tests/services/core/ServicesFixture.h"

namespace tests {

// The services fixture with the reporting sub-object installed; the lifecycle host's and the
// tracking permission's static state start clean with the fixture's engine.
class ReportingFixture : public ServicesFixture {
protected:
    using Host = KestrelGM::KesGmControllerBase;
    using Idfa = KestrelGM::KesGmIDFAController;
    using Session = KestrelGM::KesGmSessionReporting;
    using Reporting = KestrelGM::KesGmReporting;

    ~ReportingFixture() override {
        if (HasFailure() && std::getenv("REPORTING_TEST_LOG") != nullptr) {
            for (const auto& entry : log.entries)
                std::fprintf(stderr, "%s\n", entry.text.c_str());
        }
    }

    // Builds the facade (with the reporter), then runs the handshake to success and marks the
    // host initialized, which starts the foreground stopwatch at a known moment.
    void StartClient(bool legacyMarketing = false, bool hostInitialized = true) {
        BuildFacade(legacyMarketing);
        Handshake(legacyMarketing);
        if (hostInitialized)
            Host::SetIsInitialized(true);
    }
    void BuildFacade(bool legacyMarketing = false) {
        Reporting::InstallFactory();
        KestrelUtils::InternetConnectionController::Initialize();
        KesGm facade(
            std::make_shared<KestrelGM::KesGmGameSettings>("store", legacyMarketing, false, false));
        config = std::make_shared<KestrelGM::KesGmConfig>(42, SecretKey);
        KesGm::Initialize(config);
    }
    // The answer's game settings decide the marketing mode from then on.
    void Handshake(bool legacyMarketing = false) {
        advertising.Answer("");
        ASSERT_TRUE(WaitForPosts(1));
        AnswerLast(200, SuccessBody({}, legacyMarketing ? R"({\"legacyMarketingEnabled\":true})"
                                                        : R"({\"legacyMarketingEnabled\":false})"));
        ASSERT_TRUE(KesGm::IsInitialized());
    }

    Reporting& Rep() { return *KesGm::Reporting(); }
    Session& Sess() { return KesGm::Reporting()->SessionReporting(); }

    // The posts to the endpoint, in order.
    std::vector<const FakeHttpClient::Call*> PostsTo(std::string_view endpoint) const {
        std::vector<const FakeHttpClient::Call*> calls;
        for (const auto& call : http.Calls()) {
            if (call.url == KesGm::KesGmTrackerUrl() + std::string(endpoint))
                calls.push_back(&call);
        }
        return calls;
    }
    std::size_t IndexOf(const FakeHttpClient::Call& call) const {
        return static_cast<std::size_t>(&call - http.Calls().data());
    }
    // Answers the newest post to the endpoint and delivers the answer.
    void Answer(std::string_view endpoint, long status, const std::string& body = "{}") {
        for (std::size_t i = http.Calls().size(); i-- > 0;) {
            if (http.Calls()[i].url == KesGm::KesGmTrackerUrl() + std::string(endpoint)) {
                http.Respond(i, status, body);
                // Delivered, resumed, and a keyed follow-up started one frame later.
                Frames(3);
                return;
            }
        }
        ADD_FAILURE() << "no post to " << endpoint;
    }
    // The field names after the common head (client API version, secret key, game id).
    static std::vector<std::string> FieldNamesAfterHead(const FakeHttpClient::Call& call) {
        std::vector<std::string> names;
        for (std::size_t i = 3; i < call.fields.size(); ++i)
            names.push_back(call.fields[i].first);
        return names;
    }

    void Pause() {
        Host::PauseStateChanged().Raise(true);
        Host::FocusStateChanged().Raise(false);
    }
    void Resume() {
        Host::PauseStateChanged().Raise(false);
        Host::FocusStateChanged().Raise(true);
    }

    std::string Stored(std::string_view key, std::string fallback = "") const {
        return prefs.GetString(key, fallback);
    }

    std::shared_ptr<KestrelGM::KesGmConfig> config;
};

}  // namespace tests
