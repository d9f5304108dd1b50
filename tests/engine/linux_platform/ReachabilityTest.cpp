#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/linux/LinuxReachability.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

using engine::LinuxReachability;
using platform::INetworkReachability;

constexpr int Offline = INetworkReachability::NotReachable;
constexpr int Carrier = INetworkReachability::ReachableViaCarrierDataNetwork;
constexpr int Lan = INetworkReachability::ReachableViaLocalAreaNetwork;

// Column titles of the IPv4 table; on their own they stand for a table that holds no routes.
const std::string RouteHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// Destination and mask are both zero, so the route matches any address. The metric goes into the
// seventh column: DefaultRoute("eth0", 600) has 600 there, and a lower number is preferred.
std::string DefaultRoute(const std::string& iface, int metric = 100) {
    return iface + "\t00000000\t0100A8C0\t0003\t0\t0\t" + std::to_string(metric) +
           "\t00000000\t0\t0\t0\n";
}

// Destination and mask are not zero, so this route reaches just the local network and must not
// count as a way out.
std::string SubnetRoute(const std::string& iface) {
    return iface + "\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n";
}

// One folder of the fake interfaces tree. A field without a value means that its file is not
// written, which differs from an empty file.
struct Interface {
    std::string name;
    std::optional<std::string> operstate;
    std::optional<std::string> flags;
    std::optional<std::string> type = std::nullopt;
    std::optional<std::string> uevent = std::nullopt;
};

struct MachineCase {
    std::string name;
    // No value: the route file does not exist.
    std::optional<std::string> ipv4Routes;
    std::vector<Interface> interfaces;
    int expected;
    std::optional<std::string> ipv6Routes = std::nullopt;
    bool forcedOffline = false;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const MachineCase& c, std::ostream* out) {
    *out << c.name;
}

// The up and down forms differ in the lowest bit of the flags as well as in operstate, so both
// files of an interface agree.
const Interface EthUp{"eth0", "up", "0x1003"};
const Interface EthDown{"eth0", "down", "0x1002"};
const Interface WwanUp{"wwan0", "up", "0x1091"};
const Interface WwanDown{"wwan0", "down", "0x1090"};

// Writes the case's kernel files below a temporary directory.
LinuxReachability::Paths FakeMachine(const tests::TempDir& dir, const MachineCase& c) {
    LinuxReachability::Paths paths{(dir.Path() / "proc/net/route").string(),
                                   (dir.Path() / "proc/net/ipv6_route").string(),
                                   (dir.Path() / "sys/class/net").string()};
    // Made even for a case without interfaces, so NoInterfaceFiles tests a missing interface and
    // not a missing parent folder.
    std::filesystem::create_directories(dir.Path() / "sys/class/net");
    if (c.ipv4Routes)
        dir.Write("proc/net/route", *c.ipv4Routes);
    if (c.ipv6Routes)
        dir.Write("proc/net/ipv6_route", *c.ipv6Routes);
    for (const Interface& i : c.interfaces) {
        // The name is joined as it stands: "../escape" puts its files in sys/class/escape, beside
        // the net folder. They describe an interface that is up, so following the name would give
        // Lan instead of the expected Offline.
        const std::filesystem::path base = std::filesystem::path("sys/class/net") / i.name;
        std::filesystem::create_directories(dir.Path() / base);
        if (i.operstate)
            dir.Write(base / "operstate", *i.operstate + "\n");
        if (i.flags)
            dir.Write(base / "flags", *i.flags + "\n");
        if (i.type)
            dir.Write(base / "type", *i.type + "\n");
        if (i.uevent)
            dir.Write(base / "uevent", *i.uevent);
    }
    return paths;
}

class ReachabilityTableTest : public ::testing::TestWithParam<MachineCase> {};

TEST_P(ReachabilityTableTest, AnswersFromRoutesAndInterfaces) {
    tests::TempDir dir;
    tests::LogCapture log;
    LinuxReachability reachability(FakeMachine(dir, GetParam()), GetParam().forcedOffline);
    EXPECT_EQ(reachability.Reachability(), GetParam().expected);
}

// Destination and prefix length are zero, which makes this the IPv6 default route; the interface
// name is the last column here.
const std::string Ipv6Default =
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
    "fe800000000000000000000000000001 00000400 00000001 00000000 00000003 eth0\n";

// LowestMetricWins lists eth0 with 600 before wwan0 with 100 and expects Carrier, so the metric
// decides and not the order. With wwan0 down, the same table must fall back to eth0 and give Lan.
// Case names become part of the test names, so they must be unique and hold just letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Machines, ReachabilityTableTest,
    ::testing::Values(
        MachineCase{"NoDefaultRoute", RouteHeader + SubnetRoute("eth0"), {EthUp}, Offline},
        MachineCase{
            "EthernetUp", RouteHeader + SubnetRoute("eth0") + DefaultRoute("eth0"), {EthUp}, Lan},
        MachineCase{
            "Wireless", RouteHeader + DefaultRoute("wlp2s0"), {{"wlp2s0", "up", "0x1003"}}, Lan},
        MachineCase{"MobileBroadband", RouteHeader + DefaultRoute("wwan0"), {WwanUp}, Carrier},
        MachineCase{"PointToPointWithUnknownState",
                    RouteHeader + DefaultRoute("ppp0"),
                    {{"ppp0", "unknown", "0x10d1", "512"}},
                    Carrier},
        MachineCase{"ModemKnownByDeviceType",
                    RouteHeader + DefaultRoute("mbim0"),
                    {{"mbim0", "up", "0x1091", "65534", "DEVTYPE=wwan\nINTERFACE=mbim0\n"}},
                    Carrier},
        MachineCase{"InterfaceDown", RouteHeader + DefaultRoute("eth0"), {EthDown}, Offline},
        MachineCase{"UnknownStateNotRunning",
                    RouteHeader + DefaultRoute("tun0"),
                    {{"tun0", "unknown", "0x1091"}},
                    Offline},
        MachineCase{
            "LoopbackOnly", RouteHeader + DefaultRoute("lo"), {{"lo", "unknown", "0x9"}}, Offline},
        MachineCase{"ForcedOffline",
                    RouteHeader + DefaultRoute("eth0"),
                    {EthUp},
                    Offline,
                    std::nullopt,
                    true},
        MachineCase{"LowestMetricWins",
                    RouteHeader + DefaultRoute("eth0", 600) + DefaultRoute("wwan0", 100),
                    {EthUp, WwanUp},
                    Carrier},
        MachineCase{"DownRouteIsSkipped",
                    RouteHeader + DefaultRoute("eth0", 600) + DefaultRoute("wwan0", 100),
                    {EthUp, WwanDown},
                    Lan},
        MachineCase{"Ipv6Only", RouteHeader + SubnetRoute("eth0"), {EthUp}, Lan, Ipv6Default},
        MachineCase{"NoRouteFile", std::nullopt, {EthUp}, Offline},
        MachineCase{
            "GarbageRouteFile", "\x01\x02 not a routing table\n\nzz zz\n", {EthUp}, Offline},
        MachineCase{
            "TruncatedRouteLine", RouteHeader + "eth0\t00000000\t0100A8C0\n", {EthUp}, Offline},
        MachineCase{"NoInterfaceFiles", RouteHeader + DefaultRoute("eth0"), {}, Offline},
        MachineCase{"GarbageInterfaceFiles",
                    RouteHeader + DefaultRoute("eth0"),
                    {{"eth0", "\xff\xfe", "zz"}},
                    Offline},
        // The name is a path below the interfaces folder and must not leave it.
        MachineCase{"NameLeavingTheFolder",
                    RouteHeader + DefaultRoute("../escape"),
                    {{"../escape", "up", "0x1003"}},
                    Offline}),
    [](const auto& info) { return info.param.name; });

TEST(ReachabilityTest, UnreadableRouteTableGivesOfflineAndOneWarning) {
    tests::TempDir dir;
    tests::LogCapture log;
    // Running as root reads any file, so a folder in the file's place makes it unreadable.
    std::filesystem::create_directories(dir.Path() / "route");
    LinuxReachability reachability(
        {(dir.Path() / "route").string(), (dir.Path() / "none").string(), dir.Path().string()},
        false);
    // Three polls meet the same failure but the log may hold one entry: the warning must not
    // repeat with each poll.
    for (int poll = 0; poll < 3; ++poll)
        EXPECT_EQ(reachability.Reachability(), Offline);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_TRUE(log.Contains(platform::LogChannel::Warning, "routing table"));
}

TEST(ReachabilityTest, FollowsTheMachineFromOnePollToTheNext) {
    tests::TempDir dir;
    MachineCase machine{"", RouteHeader + DefaultRoute("eth0"), {EthUp}, Lan};
    LinuxReachability reachability(FakeMachine(dir, machine), false);
    EXPECT_EQ(reachability.Reachability(), Lan);

    // The same object is asked again after the file is replaced, so an answer kept from the first
    // poll would fail here.
    dir.Write("sys/class/net/eth0/operstate", "down\n");
    EXPECT_EQ(reachability.Reachability(), Offline);

    // The link is up again before the switch is set, so Offline can come from the switch alone.
    dir.Write("sys/class/net/eth0/operstate", "up\n");
    reachability.SetForcedOffline(true);
    EXPECT_EQ(reachability.Reachability(), Offline);
    reachability.SetForcedOffline(false);
    EXPECT_EQ(reachability.Reachability(), Lan);

    // The interface is still up; losing the default route is enough to be offline.
    dir.Write("proc/net/route", RouteHeader);
    EXPECT_EQ(reachability.Reachability(), Offline);
}

}  // namespace
