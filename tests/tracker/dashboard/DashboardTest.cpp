/*
 * Drives the dashboard through its request handler, as a browser would: it posts a password, keeps
 * the cookie from the answer and sends it with later requests. Configure sets the password hash
 * and the games, and the tests check how a change of either affects sessions already open. Times
 * are passed in, so no test depends on the clock.
 */
#include "tracker/dashboard/Dashboard.h"

#include <gtest/gtest.h>

#include "tracker/dashboard/PasswordHash.h"

namespace tracker {
namespace {

constexpr std::int64_t Now = 1'798'000'000'000;

class DashboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        _store = TrackerStore::Open(std::string(TrackerStore::InMemory), false, 1, &error);
        ASSERT_TRUE(_store) << error;
        _dashboard = std::make_unique<Dashboard>(*_store);
    }

    // Gives the name=value part of the cookie, cut before its attributes, ready to be sent back. A
    // sign-in counts only with a redirect (303) that sets a cookie; anything else gives an empty
    // string.
    std::string Login(const std::string& password) {
        const auto answer =
            _dashboard->Handle({"POST", "/dashboard/login", {}, "", "password=" + password}, Now);
        for (const auto& [name, value] : answer.headers) {
            if (name == "Set-Cookie" && answer.status == 303)
                return value.substr(0, value.find(';'));
        }
        return {};
    }

    int Status(const std::string& cookie) {
        return _dashboard->Handle({"GET", "/api/games", {}, cookie, ""}, Now + 1000).status;
    }

    std::unique_ptr<TrackerStore> _store;
    std::unique_ptr<Dashboard> _dashboard;
};

TEST_F(DashboardTest, AChangedPasswordEndsTheSessionsAReloadDoesNot) {
    // The hash is made once and used again for the reload, since a second Make of the same
    // password would have another salt and so be a different text.
    const std::string hash = PasswordHash::Make("first", 1000);
    _dashboard->Configure(hash, {42});
    const std::string cookie = Login("first");
    ASSERT_FALSE(cookie.empty());
    EXPECT_EQ(Status(cookie), 200);
    _dashboard->Configure(hash, {42, 43});
    EXPECT_EQ(Status(cookie), 200);
    _dashboard->Configure(PasswordHash::Make("second", 1000), {42});
    EXPECT_EQ(Status(cookie), 401);
    EXPECT_TRUE(Login("first").empty());
    EXPECT_FALSE(Login("second").empty());
}

TEST_F(DashboardTest, WithoutAPasswordNobodySignsIn) {
    _dashboard->Configure("", {42});
    // An empty password must not match the empty hash.
    EXPECT_TRUE(Login("").empty());
    EXPECT_TRUE(Login("anything").empty());
    const auto page = _dashboard->Handle({"GET", "/dashboard/login", {}, "", ""}, Now);
    EXPECT_NE(page.body.find("sets no password"), std::string::npos);
}

}  // namespace
}  // namespace tracker
