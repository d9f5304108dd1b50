/*
 * Checks the typed variables that follow the settings store: each starts from its default, reads
 * its key when a set arrives and then tells its own subscribers. The store takes a set inside the
 * status or handshake call, so values change without a frame; frames run only where readiness
 * matters. Relaunch drops the store, so a variable meant to follow the new one has to be made
 * after it.
 */
#include "services/remote_settings/RemoteVariable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "services/remote_settings/RemoteBool.h"
#include "services/remote_settings/RemoteFloat.h"
#include "services/remote_settings/RemoteInt.h"
#include "services/remote_settings/RemoteString.h"
#include "tests/services/remote_settings/RemoteSettingsFixture.h"

namespace tests {
namespace {

using KestrelGM::RemoteBool;
using KestrelGM::RemoteFloat;
using KestrelGM::RemoteInt;
using KestrelGM::RemoteString;
using Lines = std::vector<std::string>;

std::string MissingKeyLine(const std::string& key) {
    return "[RemoteVariable] : Key: '" + key + "' does not exist in KesRemoteSettings.";
}

class RemoteVariableTest : public RemoteSettingsFixture {};

TEST_F(RemoteVariableTest, ABoolKeepsItsDefaultUntilASetArrivesAndThenTakesTheServersValue) {
    RemoteBool flag("flag", true);
    int updates = 0;
    flag.ValueUpdated().Subscribe([&updates] { ++updates; });
    EXPECT_TRUE(flag);
    EXPECT_FALSE(flag.IsUpdated());

    RaiseHandshake(WithSettings(R"({"flag":false})"));

    EXPECT_FALSE(flag);
    // The default stays readable beside the server's value and is not overwritten by it.
    EXPECT_TRUE(flag.Default());
    EXPECT_TRUE(flag.IsUpdated());
    EXPECT_EQ(updates, 1);
}

TEST_F(RemoteVariableTest, WithoutASetTheVariableKeepsItsDefaultAndLogsNothing) {
    RemoteInt count("count", 4);
    RaiseStatus(Status::WaitingToConnectInternet);
    UntilInitialized();

    EXPECT_EQ(count, 4);
    EXPECT_FALSE(count.IsUpdated());
    // The store's HasKey is not even asked, so it writes no refusal either.
    EXPECT_TRUE(Errors().empty());
}

TEST_F(RemoteVariableTest, AVariableMadeAfterTheSetArrivedStartsWithTheServersValue) {
    RaiseHandshake(WithSettings(R"({"count":12})"));
    // The received event is already over, so the constructor itself has to read the set the store
    // holds.
    RemoteInt count("count", 4);
    EXPECT_EQ(count, 12);
    EXPECT_TRUE(count.IsUpdated());
}

TEST_F(RemoteVariableTest, AnEmptyKeyMakesAConstant) {
    RemoteInt constant("", 4);
    RaiseHandshake(WithSettings(R"({"":12})"));
    EXPECT_EQ(constant, 4);
    EXPECT_FALSE(constant.IsUpdated());
    // Looks at the entries of every channel, not only at errors, so a constant causes no missing
    // key line or other message.
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(RemoteVariableTest, EachTypeReadsWithItsGetterAndGivesItsText) {
    RemoteBool flag("flag", false);
    RemoteInt count("count", 0);
    RemoteFloat ratio("ratio", 0.0f);
    RemoteString five("five", "x");
    RemoteString name("name", "x");
    // The default 7 differs from the getter's fallback 0, which lets the last check tell the two
    // apart: a present key with bad text replaces the default.
    RemoteInt unreadable("word", 7);
    RaiseHandshake(WithSettings(
        R"({"flag":"true","count":-3,"ratio":1.4,"five":5,"name":"Slime","word":"abc"})"));

    EXPECT_TRUE(flag);
    EXPECT_EQ(flag.ToString(), "True");
    EXPECT_EQ(count, -3);
    EXPECT_EQ(count.ToString(), "-3");
    EXPECT_EQ(ratio, 1.4f);
    // The text is the short form 1.4, not the longer digits of the nearest float.
    EXPECT_EQ(std::string(ratio), "1.4");
    EXPECT_EQ(std::string(five), "5");
    EXPECT_EQ(name.ToString(), "Slime");
    EXPECT_EQ(name.Default(), "x");
    // The variable asks with the fallback 0 and keeps what the getter gives for bad text.
    EXPECT_EQ(unreadable, 0);
}

TEST_F(RemoteVariableTest, ALaterSetWithoutTheKeyKeepsTheValueAndLogsTheMissingKey) {
    Relaunch(R"({"count":8})");
    RemoteInt count("count", 4);
    RaiseStatus(Status::Failed);
    EXPECT_EQ(count, 8);

    RaiseHandshake(WithSettings(R"({"other":1})"));
    // The variable keeps 8 from the saved set and does not fall back to its default 4.
    EXPECT_EQ(count, 8);
    EXPECT_EQ(Errors(), Lines{MissingKeyLine("count")});
}

TEST_F(RemoteVariableTest, VariablesHoldTheirValuesBeforeTheStoreAnnouncesReadiness) {
    Relaunch(R"({"count":8})");
    RemoteInt count("count", 4);
    std::vector<std::string> order;
    // Both callbacks read the variable when they run, so "ready 8" shows that the value was in
    // place before readiness was announced.
    count.ValueUpdated().Subscribe([&] { order.push_back("updated " + count.ToString()); });
    Store().DoAfterInitialized([&] { order.push_back("ready " + count.ToString()); });

    RaiseStatus(Status::WaitingToConnectInternet);
    UntilInitialized();
    EXPECT_EQ(order, (Lines{"updated 8", "ready 8"}));
}

// The copy has a subscription to the store of its own but does not take over the original's
// subscribers; otherwise originalUpdates would be 1. The original is destroyed first, so the
// handshake must reach the copy without it.
TEST_F(RemoteVariableTest, ACopyFollowsTheStoreForItselfAndTheOriginalKeepsItsSubscribers) {
    auto original = std::make_unique<RemoteInt>("count", 4);
    int originalUpdates = 0;
    original->ValueUpdated().Subscribe([&originalUpdates] { ++originalUpdates; });
    RemoteInt copy(*original);
    original.reset();

    RaiseHandshake(WithSettings(R"({"count":12})"));
    EXPECT_EQ(copy, 12);
    EXPECT_EQ(originalUpdates, 0);
}

TEST_F(RemoteVariableTest, AVariableMayOutliveTheStoreItFollowed) {
    auto count = std::make_unique<RemoteInt>("count", 4);
    Relaunch(std::nullopt);  // drops the store, as a test reset or the end of the process does
    // This creates a new store, which the variable does not follow, so it stays at 4.
    RaiseHandshake(WithSettings(R"({"count":12})"));
    EXPECT_EQ(*count, 4);
    // The destructor runs after the followed store is gone, so it must not reach into that store
    // to unsubscribe.
    count.reset();
}

}  // namespace
}  // namespace tests
