#include "engine/linux/LinuxReachability.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string_view>
#include <utility>

#include "platform/Log.h"

namespace engine {
namespace {

// Route and interface flags as the kernel writes them (linux/route.h, linux/if.h).
constexpr unsigned long RouteUp = 0x0001;
constexpr unsigned long RouteReject = 0x0200;
constexpr unsigned long InterfaceUp = 0x1;
constexpr unsigned long InterfaceLoopback = 0x8;
constexpr unsigned long InterfaceRunning = 0x40;
// Link types of point-to-point and raw-IP links, which mobile-broadband modems use.
constexpr unsigned long LinkTypePpp = 512;
constexpr unsigned long LinkTypeRawIp = 519;
// The kernel's limit on interface names, without the terminating zero.
constexpr std::size_t MaxInterfaceName = 15;

constexpr std::array<std::string_view, 4> CarrierPrefixes = {"wwan", "ppp", "rmnet", "ccmni"};

std::vector<std::string> SplitFields(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> fields;
    std::string field;
    while (in >> field)
        fields.push_back(field);
    return fields;
}

std::optional<unsigned long> ParseNumber(std::string_view text, int base) {
    if (base == 16 && text.starts_with("0x"))
        text.remove_prefix(2);
    unsigned long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string Trim(std::string text) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && isBlank(text.back()))
        text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && isBlank(text[start]))
        ++start;
    return text.substr(start);
}

// The name becomes part of a path under the interfaces folder, so it must name an entry of
// that folder and nothing else.
bool IsPlainInterfaceName(const std::string& name) {
    return !name.empty() && name.size() <= MaxInterfaceName && name != "." && name != ".." &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

std::ptrdiff_t ColumnOf(const std::vector<std::string>& header, std::string_view name) {
    auto it = std::find(header.begin(), header.end(), name);
    return it == header.end() ? -1 : it - header.begin();
}

}  // namespace

LinuxReachability::LinuxReachability(bool forcedOffline) : _forcedOffline(forcedOffline) {}

LinuxReachability::LinuxReachability(Paths paths, bool forcedOffline)
    : _paths(std::move(paths)), _forcedOffline(forcedOffline) {}

int LinuxReachability::Reachability() const {
    if (_forcedOffline)
        return NotReachable;
    // The IPv4 table decides when it has a usable default route; an IPv6-only network is
    // still a network.
    if (auto reachable = Classify(ReadIpv4DefaultRoutes()))
        return *reachable;
    if (auto reachable = Classify(ReadIpv6DefaultRoutes()))
        return *reachable;
    return NotReachable;
}

std::vector<LinuxReachability::DefaultRoute> LinuxReachability::ReadIpv4DefaultRoutes() const {
    std::ifstream in(_paths.ipv4Routes);
    std::string line;
    if (!in || !std::getline(in, line)) {
        ReportProblem("reachability: cannot read the routing table " + _paths.ipv4Routes);
        return {};
    }
    // The columns are found by their header names rather than by position.
    const std::vector<std::string> header = SplitFields(line);
    const std::ptrdiff_t ifaceColumn = ColumnOf(header, "Iface");
    const std::ptrdiff_t destinationColumn = ColumnOf(header, "Destination");
    const std::ptrdiff_t flagsColumn = ColumnOf(header, "Flags");
    const std::ptrdiff_t metricColumn = ColumnOf(header, "Metric");
    const std::ptrdiff_t maskColumn = ColumnOf(header, "Mask");
    if (ifaceColumn < 0 || destinationColumn < 0 || flagsColumn < 0 || metricColumn < 0 ||
        maskColumn < 0) {
        ReportProblem("reachability: the routing table " + _paths.ipv4Routes +
                      " has no header this reader knows");
        return {};
    }
    const auto needed = static_cast<std::size_t>(
        std::max({ifaceColumn, destinationColumn, flagsColumn, metricColumn, maskColumn}));

    std::vector<DefaultRoute> routes;
    while (std::getline(in, line)) {
        const std::vector<std::string> fields = SplitFields(line);
        if (fields.size() <= needed)
            continue;
        const auto destination = ParseNumber(fields[destinationColumn], 16);
        const auto mask = ParseNumber(fields[maskColumn], 16);
        const auto flags = ParseNumber(fields[flagsColumn], 16);
        const auto metric = ParseNumber(fields[metricColumn], 10);
        if (!destination || !mask || !flags || !metric)
            continue;
        if (*destination != 0 || *mask != 0 || !(*flags & RouteUp) || (*flags & RouteReject))
            continue;
        routes.push_back({fields[ifaceColumn], static_cast<long>(*metric)});
    }
    _lastProblem.clear();
    return routes;
}

std::vector<LinuxReachability::DefaultRoute> LinuxReachability::ReadIpv6DefaultRoutes() const {
    // A kernel without IPv6 has no such file; that is no problem worth a log line.
    std::ifstream in(_paths.ipv6Routes);
    std::vector<DefaultRoute> routes;
    std::string line;
    constexpr std::string_view anyAddress = "00000000000000000000000000000000";
    while (in && std::getline(in, line)) {
        // destination, prefix length, source, prefix length, next hop, metric, references,
        // use, flags, interface
        const std::vector<std::string> fields = SplitFields(line);
        if (fields.size() < 10 || fields[0] != anyAddress || fields[1] != "00")
            continue;
        const auto metric = ParseNumber(fields[5], 16);
        const auto flags = ParseNumber(fields[8], 16);
        if (!metric || !flags || !(*flags & RouteUp) || (*flags & RouteReject))
            continue;
        routes.push_back({fields[9], static_cast<long>(*metric)});
    }
    return routes;
}

std::optional<int> LinuxReachability::Classify(std::vector<DefaultRoute> routes) const {
    // Traffic takes the default route with the lowest metric among those that work.
    std::stable_sort(
        routes.begin(), routes.end(),
        [](const DefaultRoute& a, const DefaultRoute& b) { return a.metric < b.metric; });
    for (const DefaultRoute& route : routes) {
        if (!IsUsable(route.interfaceName))
            continue;
        return IsCarrier(route.interfaceName) ? ReachableViaCarrierDataNetwork
                                              : ReachableViaLocalAreaNetwork;
    }
    return std::nullopt;
}

bool LinuxReachability::IsUsable(const std::string& interfaceName) const {
    if (!IsPlainInterfaceName(interfaceName) || interfaceName == "lo")
        return false;
    // Unreadable flags count as none set: neither loopback nor up.
    const auto flagsText = ReadInterfaceFile(interfaceName, "flags");
    const unsigned long flags = flagsText ? ParseNumber(*flagsText, 16).value_or(0) : 0;
    if (flags & InterfaceLoopback)
        return false;
    const auto state = ReadInterfaceFile(interfaceName, "operstate");
    if (state == "up")
        return true;
    // Point-to-point and tunnel links often report no operational state; for them the
    // administrative and running flags tell.
    if (!state || state == "unknown")
        return (flags & InterfaceUp) && (flags & InterfaceRunning);
    return false;
}

bool LinuxReachability::IsCarrier(const std::string& interfaceName) const {
    for (std::string_view prefix : CarrierPrefixes) {
        if (std::string_view(interfaceName).starts_with(prefix))
            return true;
    }
    if (const auto typeText = ReadInterfaceFile(interfaceName, "type")) {
        const auto type = ParseNumber(*typeText, 10);
        if (type && (*type == LinkTypePpp || *type == LinkTypeRawIp))
            return true;
    }
    std::ifstream uevent(_paths.interfaces + "/" + interfaceName + "/uevent");
    std::string line;
    while (uevent && std::getline(uevent, line)) {
        if (Trim(line) == "DEVTYPE=wwan")
            return true;
    }
    return false;
}

std::optional<std::string> LinuxReachability::ReadInterfaceFile(const std::string& interfaceName,
                                                                const char* file) const {
    std::ifstream in(_paths.interfaces + "/" + interfaceName + "/" + file);
    std::string line;
    if (!in || !std::getline(in, line))
        return std::nullopt;
    return Trim(line);
}

void LinuxReachability::ReportProblem(const std::string& problem) const {
    if (problem == _lastProblem)
        return;
    _lastProblem = problem;
    platform::Log::Warning(problem);
}

}  // namespace engine
