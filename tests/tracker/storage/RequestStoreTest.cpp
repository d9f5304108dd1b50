#include "tracker/storage/RequestStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "foundation/utils/Json.h"
#include "tests/support/TempDir.h"

namespace tracker {
namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(RequestStore, KeepsFieldsInOrderByteForByteAndMasksTheSecret) {
    tests::TempDir dir;
    const std::string path = dir.File("t.db");
    const std::string secret = "very-secret-value-123";
    const FormFields fields = {{"clientApiVersion", "1.2"},
                               {"secretKey", secret},
                               {"gameId", "42"},
                               {"SECRETKEY", secret},
                               {"z", std::string("a\0b\xff", 4)},
                               {"a", ""}};
    std::string error;
    {
        auto store = RequestStore::Open(path, &error);
        ASSERT_TRUE(store) << error;
        ASSERT_TRUE(store->Record({1000, "payment", 200, fields, true}, &error)) << error;
        ASSERT_TRUE(store->Record({1001, "/other", 404, {}, std::nullopt}, &error)) << error;
        ASSERT_TRUE(store->Record({1002, "payment", 200, {{"b", "1"}}, false}, &error)) << error;

        // While it is open the data may still be in the write-ahead log; neither file may
        // hold the secret.
        EXPECT_EQ(ReadFile(path).find(secret), std::string::npos);
        EXPECT_EQ(ReadFile(path + "-wal").find(secret), std::string::npos);
    }

    const auto reader = RequestStore::OpenReadOnly(path, &error);
    ASSERT_TRUE(reader) << error;
    const auto all = reader->ReadAll(&error);
    ASSERT_TRUE(all) << error;
    ASSERT_EQ(all->size(), 3u);

    FormFields masked = fields;
    masked[1].second = "***";
    masked[3].second = "***";
    EXPECT_EQ((*all)[0].fields, masked);
    EXPECT_EQ((*all)[0].timeMs, 1000);
    EXPECT_EQ((*all)[0].endpoint, "payment");
    EXPECT_EQ((*all)[0].secretMatched, true);
    EXPECT_EQ((*all)[1].endpoint, "/other");
    EXPECT_EQ((*all)[1].status, 404);
    EXPECT_TRUE((*all)[1].fields.empty());
    EXPECT_EQ((*all)[1].secretMatched, std::nullopt);
    EXPECT_EQ((*all)[2].secretMatched, false);
    EXPECT_EQ(ReadFile(path).find(secret), std::string::npos);
}

TEST(RequestStore, JsonLineIsValidJsonForAnyBytes) {
    const RecordedRequest request{
        5, "updateSession", 500, {{"k", "\xff\xfe"}, {"q", "\"x\""}}, std::nullopt};
    const std::string line = RequestStore::ToJsonLine(request);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const auto parsed = KestrelUtils::Json::Parse(line);
    ASSERT_TRUE(parsed) << line;
    EXPECT_EQ(*parsed,
              nlohmann::ordered_json::parse(R"({"time":5,"endpoint":"updateSession","status":500,)"
                                            R"("fields":[["k","\ufffd\ufffd"],["q","\"x\""]],)"
                                            R"("secretMatched":null})"));
}

TEST(RequestStore, PlayerIdsAreStablePerDeviceAcrossReopening) {
    tests::TempDir dir;
    const std::string path = dir.File("t.db");
    std::string error;
    {
        auto store = RequestStore::Open(path, &error);
        ASSERT_TRUE(store) << error;
        EXPECT_EQ(store->PlayerIdFor("device-a", &error), 1000);
        EXPECT_EQ(store->PlayerIdFor("device-b", &error), 1001);
        EXPECT_EQ(store->PlayerIdFor("device-a", &error), 1000);
    }
    auto store = RequestStore::Open(path, &error);
    ASSERT_TRUE(store) << error;
    EXPECT_EQ(store->PlayerIdFor("device-b", &error), 1001);
    EXPECT_EQ(store->PlayerIdFor("device-c", &error), 1002);
    EXPECT_EQ(store->PlayerIdFor("device-a", &error), 1000);
}

TEST(RequestStore, ReadOnlyOpenRefusesMissingAndForeignFiles) {
    tests::TempDir dir;
    std::string error;
    EXPECT_FALSE(RequestStore::OpenReadOnly(dir.File("missing.db"), &error));
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing.db")));

    std::ofstream(dir.File("text.db")) << "this is not a database, just some text";
    EXPECT_FALSE(RequestStore::OpenReadOnly(dir.File("text.db"), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(RequestStore::Open(dir.File("text.db"), &error));
    EXPECT_NE(error.find("text.db"), std::string::npos) << error;

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(dir.File("other.db").c_str(), &other), SQLITE_OK);
    sqlite3_exec(other, "CREATE TABLE prefs(k TEXT)", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_FALSE(RequestStore::OpenReadOnly(dir.File("other.db"), &error));
    EXPECT_NE(error.find("not a tracker database"), std::string::npos) << error;
}

}  // namespace
}  // namespace tracker
