#include "tracker/protocol/RawLogTrim.h"

#include <gtest/gtest.h>

namespace tracker {
namespace {

TEST(RawLogTrim, RefusedRequestsKeepNamesAndLengthsAndEveryRequestIsBounded) {
    const std::string big(RawLogTrim::RequestBytes + 10, 'v');
    struct Case {
        const char* why;
        bool refused;
        FormFields fields;
        FormFields kept;
        std::vector<std::int64_t> sentLengths;
    };
    const std::vector<Case> cases = {
        {"an accepted request is kept whole",
         false,
         {{"a", "1"}, {"b", "22"}},
         {{"a", "1"}, {"b", "22"}},
         {}},
        {"a refused one keeps names and lengths, and no secret's length",
         true,
         {{"secretKey", "s3cret"}, {"a", "1"}, {"b", ""}},
         {{"secretKey", "s3cret"}, {"a", ""}, {"b", ""}},
         {-1, 1, -1}},
        {"a long name is cut",
         true,
         {{std::string(300, 'n'), "x"}},
         {{std::string(RawLogTrim::NameBytes, 'n'), ""}},
         {1}},
        {"an accepted value past the share keeps its start",
         false,
         {{"a", "1"}, {"big", big}},
         {{"a", "1"},
          {"big", big.substr(0, RawLogTrim::RequestBytes - 2 * RawLogTrim::FieldCost - 5)}},
         {-1, static_cast<std::int64_t>(big.size())}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        RecordedRequest request{1, "payment", 200, c.fields};
        RawLogTrim::Apply(request, c.refused);
        EXPECT_EQ(request.fields, c.kept);
        EXPECT_EQ(request.sentLengths, c.sentLengths);
        EXPECT_EQ(request.fieldsDropped, 0);
    }

    // A form of a million empty fields keeps a bounded number of them and counts the rest.
    RecordedRequest flood{1, "/x", 404, FormFields(1'000'000, {"a", ""})};
    RawLogTrim::Apply(flood, true);
    EXPECT_EQ(flood.fields.size(), RawLogTrim::RefusedRequestBytes / (1 + RawLogTrim::FieldCost));
    EXPECT_EQ(flood.fieldsDropped + static_cast<std::int64_t>(flood.fields.size()), 1'000'000);

    // A path is cut at 200 bytes, never inside a character.
    RecordedRequest path{1, "/" + std::string(198, 'p') + "\xc3\xa9", 404, {}};
    RawLogTrim::Apply(path, true);
    EXPECT_EQ(path.endpoint, "/" + std::string(198, 'p'));
}

}  // namespace
}  // namespace tracker
