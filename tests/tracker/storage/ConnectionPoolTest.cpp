#include "tracker/storage/ConnectionPool.h"

#include <gtest/gtest.h>

#include <thread>

namespace tracker {
namespace {

using namespace std::chrono_literals;

// A connection whose server can go away.
class FakeConnection final : public SqlConnection {
public:
    explicit FakeConnection(const bool& up) : _up(up) {}
    Dialect GetDialect() const override { return Dialect::Postgres; }
    bool Run(std::string_view, const std::vector<SqlValue>&, std::vector<SqlRow>*,
             std::string*) override {
        return _up;
    }
    bool RunScript(std::string_view, std::string*) override { return _up; }
    bool BeginWrite(std::string*) override { return _up; }
    bool Healthy() override { return _up; }

private:
    const bool& _up;
};

// While the server is down, connecting is tried a few times a second however many requests
// come; once it is back the next request after the pause gets a new connection.
TEST(ConnectionPool, AnOutageIsRetriedWithBackoffNotOncePerRequest) {
    bool up = true;
    int attempts = 0;
    const auto connect = [&](std::string* error) -> std::unique_ptr<SqlConnection> {
        ++attempts;
        if (!up) {
            *error = "connection refused";
            return nullptr;
        }
        return std::make_unique<FakeConnection>(up);
    };
    std::vector<std::unique_ptr<SqlConnection>> opened;
    opened.push_back(std::make_unique<FakeConnection>(up));
    opened.push_back(std::make_unique<FakeConnection>(up));
    ConnectionPool pool(connect, std::move(opened));

    up = false;
    int failures = 0;
    const auto until = ConnectionPool::Clock::now() + 600ms;
    while (ConnectionPool::Clock::now() < until) {
        std::string error;
        bool fresh = true;
        auto connection = pool.Acquire(&fresh, &error);
        EXPECT_FALSE(connection);
        EXPECT_NE(error.find("connection refused"), std::string::npos) << error;
        ++failures;
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_GT(failures, 10);
    // 100, 200, 400 ms pauses: a handful of attempts in 0.6 s.
    EXPECT_GE(attempts, 2);
    EXPECT_LE(attempts, 6);

    up = true;
    std::this_thread::sleep_for(ConnectionPool::MaxPause + 100ms);
    bool fresh = false;
    std::string error;
    auto connection = pool.Acquire(&fresh, &error);
    ASSERT_TRUE(connection) << error;
    EXPECT_TRUE(fresh);
    pool.Release(std::move(connection));
    // A live one is lent before an empty slot is filled.
    const int before = attempts;
    connection = pool.Acquire(&fresh, &error);
    ASSERT_TRUE(connection);
    EXPECT_FALSE(fresh);
    EXPECT_EQ(attempts, before);
}

}  // namespace
}  // namespace tracker
