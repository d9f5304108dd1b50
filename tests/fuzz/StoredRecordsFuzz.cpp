// The records the client keeps in the preferences store: the session queue, the impression
// lines, the progress dictionaries and a plain serializable dictionary. Each is read the way
// the client reads it, written back, and read again: the second write must equal the first,
// or a stored record would drift with every save. The progress store is then also started
// from the text, as a restart does.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/utils/JsonUtility.h"
#include "foundation/utils/SerializableDictionary.h"
#include "services/reporting/ImpressionDataContainer.h"
#include "services/reporting/KesGmPlayerProgress.h"
#include "services/reporting/SentSessionDataContainer.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/ServicesHarness.h"

namespace {

using KestrelUtils::JsonUtility;

template <class Record>
void RoundTrip(std::string_view text, const char* what) {
    Record record;
    if (!JsonUtility::FromJsonOverwrite(text, record))
        return;
    const std::string written = JsonUtility::ToJson(record);
    // What the client writes is always of exactly its record's shape.
    Record again;
    fuzz::Require(JsonUtility::FromJsonExact(written, again), what);
    fuzz::Require(JsonUtility::ToJson(again) == written, what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::SilentLogSink silence;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    RoundTrip<KestrelGM::SentSessionDataContainer>(text, "the session queue reads back");
    RoundTrip<KestrelGM::ImpressionDataContainer>(text, "the impression lines read back");
    RoundTrip<KestrelGM::KesGmPlayerProgress::ProgressDictionary>(
        text, "the progress dictionary reads back");
    RoundTrip<KestrelGM::KesGmPlayerProgress::PlayerProgressCollection>(
        text, "the progress report reads back");
    RoundTrip<KestrelUtils::SerializableDictionary<std::string, std::int32_t>>(
        text, "a dictionary of integers reads back");
    RoundTrip<KestrelUtils::SerializableDictionary<std::string, float>>(
        text, "a dictionary of floats reads back");

    // A restart with persistent progress reads both stored dictionaries; what it cannot read,
    // or reads as another shape, must be kept aside, never dropped.
    fuzz::ServicesHarness harness;
    const std::string stored(text);
    harness.prefs.SetString(KestrelGM::KesGmPlayerProgress::PlayerProgressKey, stored);
    harness.prefs.SetString(KestrelGM::KesGmPlayerProgress::NonFinalizedPlayerProgressKey, stored);
    {
        KestrelGM::KesGmPlayerProgress progress(true);
        progress.StartProgress();
        progress.StopProgress(1);
        harness.Frames(2);
    }
    KestrelGM::KesGmPlayerProgress::ProgressDictionary probe;
    if (!JsonUtility::FromJsonExact(text, probe)) {
        fuzz::Require(
            harness.prefs.GetString(std::string(KestrelGM::KesGmPlayerProgress::PlayerProgressKey) +
                                    KestrelGM::KesGmPlayerProgress::UnreadableSuffix) == stored,
            "unreadable stored progress is kept aside");
    }
    return 0;
}
