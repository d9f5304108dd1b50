// What the services client finds in the preferences store is whatever an earlier version, a
// killed process or a hand-edited save left there. Each case below starts the client on one
// hostile stored value and checks that nothing it held is lost without a copy, that the
// client says so, and that reporting goes on.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "foundation/utils/InternetConnectionController.h"
#include "foundation/utils/JsonUtility.h"
#include "services/remote_settings/KesGmRemoteSettings.h"
#include "services/reporting/KesGmPlayerProgress.h"
#include "services/reporting/SentSessionDataContainer.h"
#include "tests/services/reporting/ReportingFixture.h"

namespace tests {
namespace {

using KestrelGM::KesGmPlayerProgress;
using KestrelGM::SentSessionData;

// What a run on the stored value left behind.
struct Outcome {
    const MemoryPreferences& prefs;
    // The entries of the first session report the client sent.
    std::vector<SentSessionData> sent;
    std::string sentDeviceId;
    const KestrelGM::KesGmConfig& config;
    const KesGmPlayerProgress& progress;
};

struct HostileValue {
    const char* name;
    const char* key;
    std::variant<std::string, std::int32_t> stored;
    // Where the unreadable text must be kept, and a piece of the error line about it; none
    // when the value is to be read.
    const char* backupKey;
    const char* logged;
    std::function<void(const Outcome&)> check;
};

// gtest shows the case by its name rather than its bytes.
void PrintTo(const HostileValue& value, std::ostream* out) {
    *out << value.name;
}

void SentOnlyTheNewTime(const Outcome& o) {
    ASSERT_EQ(o.sent.size(), 1u);
    EXPECT_EQ(o.sent[0].Duration(), 10);
}

void SentNoOldImpressions(const Outcome& o) {
    ASSERT_EQ(o.sent.size(), 1u);
    EXPECT_EQ(o.sent[0].ImpressionData(), "{}");
}

void StartsWithoutFinishedSteps(const Outcome& o) {
    EXPECT_EQ(o.progress.FinalizedProgress().Count(), 0u);
}

std::function<void(const Outcome&)> UserAgeIs(int days) {
    return [days](const Outcome& o) { EXPECT_EQ(o.config.UserAge(), days); };
}

constexpr const char* QueueKey = "gmSentImpressionData";
constexpr const char* QueueBackup = "gmSentImpressionDataUnreadable";
constexpr const char* QueueLine = "Stored session data is unreadable";
constexpr const char* ImpressionsKey = "gmRawImpressionData";
constexpr const char* ImpressionsBackup = "gmRawImpressionDataUnreadable";
constexpr const char* ImpressionsLine = "Stored impression data is unreadable";
constexpr const char* ProgressKey = "gmPlayerProgress";
constexpr const char* UnfinishedKey = "gmNonFinalizedPlayerProgress";
constexpr const char* ProgressLine = "cannot be read";

const HostileValue kHostileValues[] = {
    // The session queue.
    {"QueueListIsAnObject", QueueKey,
     std::string(R"({"impressionDataList":{"k":"9001_1","d":5,"i":"{}"}})"), QueueBackup, QueueLine,
     SentOnlyTheNewTime},
    {"QueueEntryOfTheWrongType", QueueKey,
     std::string(R"({"impressionDataList":[{"k":"9001_1","d":"five","i":"{}"}]})"), QueueBackup,
     QueueLine, SentOnlyTheNewTime},
    {"QueueEntryThatIsNoObject", QueueKey, std::string(R"({"impressionDataList":[5]})"),
     QueueBackup, QueueLine, SentOnlyTheNewTime},
    {"QueueThatIsNoObject", QueueKey, std::string("[]"), QueueBackup, QueueLine,
     SentOnlyTheNewTime},
    {"QueueThatIsNoJson", QueueKey, std::string(R"({"impressionDataList":[{"k":)"), QueueBackup,
     QueueLine, SentOnlyTheNewTime},
    // Entries the tracker can never take: sent with the rest, they would have the whole queue
    // refused at every try.
    {"QueueEntryWithANegativeDuration", QueueKey,
     std::string(R"({"impressionDataList":[{"k":"9001_1","d":-5,"i":"{}"}]})"), QueueBackup,
     "can never accept", SentOnlyTheNewTime},
    {"QueueEntryWithAnEmptyKey", QueueKey,
     std::string(R"({"impressionDataList":[{"k":"","d":5,"i":"{}"}]})"), QueueBackup,
     "can never accept", SentOnlyTheNewTime},
    {"QueueEntryWithAMalformedKey", QueueKey,
     std::string(R"({"impressionDataList":[{"k":"9001_1,9001_2","d":5,"i":"{}"}]})"), QueueBackup,
     "can never accept", SentOnlyTheNewTime},
    {"QueueOfTheRightShape", QueueKey,
     std::string(R"({"impressionDataList":[{"k":"9001_1","d":5,"i":"{}"}]})"), nullptr, nullptr,
     [](const Outcome& o) {
         ASSERT_EQ(o.sent.size(), 2u);
         EXPECT_EQ(o.sent[0].Key(), "9001_1");
         EXPECT_EQ(o.sent[1].Duration(), 10);
     }},
    // The impressions not reported yet.
    {"ImpressionListIsText", ImpressionsKey, std::string(R"({"impressionDataList":"x"})"),
     ImpressionsBackup, ImpressionsLine, SentNoOldImpressions},
    {"ImpressionCountIsAFraction", ImpressionsKey,
     std::string(R"({"impressionDataList":[{"n":"a","f":"b","c":1.5,"r":0}]})"), ImpressionsBackup,
     ImpressionsLine, SentNoOldImpressions},
    {"ImpressionsOfTheRightShape", ImpressionsKey,
     std::string(R"({"impressionDataList":[{"n":"a","f":"b","c":2,"r":0.5}]})"), nullptr, nullptr,
     [](const Outcome& o) {
         ASSERT_EQ(o.sent.size(), 1u);
         EXPECT_EQ(o.sent[0].ImpressionData(),
                   R"({"impressionDataList":[{"n":"a","f":"b","c":2,"r":0.5}]})");
     }},
    // The progress steps.
    {"ProgressArraysOfDifferentLengths", ProgressKey,
     std::string(R"({"m_keys":["L0010","L0020"],"m_values":[)"
                 R"({"stepName":"L001","stepCount":1,"stepDuration":5,"status":0}]})"),
     "gmPlayerProgressUnreadable", ProgressLine, StartsWithoutFinishedSteps},
    {"ProgressValueOfTheWrongType", ProgressKey,
     std::string(R"({"m_keys":["L0010"],"m_values":[)"
                 R"({"stepName":"L001","stepCount":1,"stepDuration":"5","status":0}]})"),
     "gmPlayerProgressUnreadable", ProgressLine, StartsWithoutFinishedSteps},
    {"UnfinishedProgressWithoutValues", UnfinishedKey, std::string(R"({"m_keys":["L001"]})"),
     "gmNonFinalizedPlayerProgressUnreadable", ProgressLine,
     [](const Outcome& o) {
         // The step begun at start-up stays; nothing stored replaced it.
         EXPECT_TRUE(o.progress.NonFinalizedProgress().ContainsKey("GameStart"));
         EXPECT_FALSE(o.progress.NonFinalizedProgress().ContainsKey("L001"));
     }},
    {"UnfinishedProgressOfTheRightShape", UnfinishedKey,
     std::string(R"({"m_keys":["L001"],"m_values":[)"
                 R"({"stepName":"L001","stepCount":0,"stepDuration":40,"status":0}]})"),
     nullptr, nullptr,
     [](const Outcome& o) {
         const auto step = o.progress.NonFinalizedProgress().Get("L001");
         ASSERT_TRUE(step && *step);
         EXPECT_EQ((*step)->stepDuration, 40);
     }},
    // The remote settings saved by an earlier handshake (this one brings none).
    {"SettingsThatAreNoObject", "settings", std::string(R"(["level",1])"), "settingsUnreadable",
     "saved RemoteSettings are not a JSON object",
     [](const Outcome& o) { EXPECT_EQ(o.prefs.GetString("settings"), R"(["level",1])"); }},
    {"SettingsOfTheRightShape", "settings", std::string(R"({"level":1})"), nullptr, nullptr,
     [](const Outcome& o) { EXPECT_EQ(o.prefs.GetString("settings"), R"({"level":1})"); }},
    // The foreground time not reported yet: the ten seconds of the run add up to the limit
    // instead of wrapping to a negative time that every later report would refuse.
    {"DurationNearTheLimit", "gmSessionDuration", std::int32_t{2147483640}, nullptr, nullptr,
     [](const Outcome& o) {
         ASSERT_EQ(o.sent.size(), 1u);
         EXPECT_EQ(o.sent[0].Duration(), std::numeric_limits<std::int32_t>::max());
     }},
    // The launch date, in every form an invariant date parse reads (the run is on
    // 10 March 2026).
    {"LaunchDateStored", "gmInitialLaunchTime", std::string("01 March 2026"), nullptr, nullptr,
     UserAgeIs(9)},
    {"LaunchDateSortable", "gmInitialLaunchTime", std::string("2026-03-01"), nullptr, nullptr,
     UserAgeIs(9)},
    {"LaunchDateFull", "gmInitialLaunchTime", std::string("Sunday, 01 March 2026"), nullptr,
     nullptr, UserAgeIs(9)},
    {"LaunchDateOfTheWrongWeekday", "gmInitialLaunchTime", std::string("Monday, 01 March 2026"),
     nullptr, nullptr, UserAgeIs(0)},
    // The device id an earlier run saved is the install's for good.
    {"SavedDeviceId", "gmDeviceId", std::string("saved-device"), nullptr, nullptr,
     [](const Outcome& o) {
         EXPECT_EQ(o.config.DeviceId(), "saved-device");
         EXPECT_EQ(o.sentDeviceId, "saved-device");
     }},
};

class StoredValuesTest : public ReportingFixture,
                         public ::testing::WithParamInterface<HostileValue> {
protected:
    // A returning install with the value stored: the client is built, ten foreground seconds
    // are stored before the handshake, which then succeeds and sends the start-up report.
    void Run(const HostileValue& value) {
        prefs.SetInt("gmIsFirstTime", 0);
        if (const auto* text = std::get_if<std::string>(&value.stored)) {
            prefs.SetString(value.key, *text);
        } else {
            prefs.SetInt(value.key, std::get<std::int32_t>(value.stored));
        }

        Reporting::InstallFactory();
        KesGmPlayerProgress::InstallFactory();
        // Made first, as the lifecycle host makes it.
        KestrelGM::KesGmRemoteSettings::InstallFactory();
        KesGm::RemoteSettings();
        KestrelUtils::InternetConnectionController::Initialize();
        KesGm facade(std::make_shared<KestrelGM::KesGmGameSettings>("store", false, false, true));
        config = std::make_shared<KestrelGM::KesGmConfig>(42, SecretKey);
        KesGm::Initialize(config);
        Host::SetIsInitialized(true);
        Seconds(10);
        Pause();
        Resume();

        advertising.Answer("");
        ASSERT_TRUE(WaitForPosts(1));
        AnswerLast(200, SuccessBody());
        ASSERT_TRUE(KesGm::IsInitialized());
        Frames(4);
    }
};

TEST_P(StoredValuesTest, IsKeptAsideOrReadAndReportingGoesOn) {
    const HostileValue& value = GetParam();
    Run(value);
    if (HasFatalFailure())
        return;

    if (value.backupKey != nullptr) {
        EXPECT_EQ(prefs.GetString(value.backupKey, "absent"), std::get<std::string>(value.stored));
        EXPECT_TRUE(log.Contains(platform::LogChannel::Error, value.logged));
    } else {
        for (const auto& [key, stored] : prefs.Values())
            EXPECT_FALSE(key.ends_with("Unreadable")) << key;
    }

    std::vector<SentSessionData> sent;
    if (const auto posts = PostsTo("/updateSessionData"); !posts.empty()) {
        KestrelGM::SentSessionDataContainer queue;
        ASSERT_TRUE(
            KestrelUtils::JsonUtility::FromJsonExact(*posts[0]->Field("sessionData"), queue));
        sent = queue.SentImpressionDataList();
    }
    const Outcome outcome{prefs, sent, http.Calls()[0].Field("deviceId").value_or(""), *config,
                          *KesGm::PlayerProgress()};
    value.check(outcome);
}

INSTANTIATE_TEST_SUITE_P(Hostile, StoredValuesTest, ::testing::ValuesIn(kHostileValues),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tests
