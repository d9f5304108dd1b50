#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/reporting/KesGmPlayerProgress.h"
#include "services/reporting/KesGmReporting.h"
#include "services/reporting/KesGmSessionReporting.h"
#include "tests/services/reporting/ReportingFixture.h"

namespace {

using tests::ReportingFixture;

class ReporterSubscriptionsTest : public ReportingFixture {};

// Every reporter attaches to the host's pause and focus events while it lives and leaves
// them as it found them when it goes, so reporters made and destroyed over a run (a new
// facade, a test) never pile up dead handlers in the events.
TEST_F(ReporterSubscriptionsTest, AReporterThatGoesLeavesThePauseAndFocusHandlersAsItFoundThem) {
    StartClient();
    auto& pause = Host::PauseStateChanged();
    auto& focus = Host::FocusStateChanged();
    const std::size_t pauseBefore = pause.Count();
    const std::size_t focusBefore = focus.Count();

    const std::vector<std::pair<std::string, std::function<std::shared_ptr<void>()>>> reporters = {
        {"session reporting", [] { return std::make_shared<Session>(); }},
        {"reporting", [] { return std::make_shared<Reporting>(); }},
        {"player progress", [] { return std::make_shared<KestrelGM::KesGmPlayerProgress>(false); }},
    };
    for (const auto& [name, make] : reporters) {
        SCOPED_TRACE(name);
        std::shared_ptr<void> reporter = make();
        Frames(2);
        EXPECT_GT(pause.Count() + focus.Count(), pauseBefore + focusBefore);
        reporter.reset();
        EXPECT_EQ(pause.Count(), pauseBefore);
        EXPECT_EQ(focus.Count(), focusBefore);
        // Nothing calls into the reporter that went.
        pause.Raise(true);
        focus.Raise(false);
        pause.Raise(false);
        focus.Raise(true);
        Frames(2);
    }
}

}  // namespace
