#include "engine/linux/LinuxAppFacts.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <utility>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "platform/HexText.h"
#include "platform/LocaleLanguage.h"
#include "platform/Log.h"

namespace engine {
namespace {

// Enough for every file read here; a path pointed at something endless still returns.
constexpr std::size_t kMaxFactFileBytes = 4096;

std::string_view Trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::optional<std::string> ReadSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string content(kMaxFactFileBytes, '\0');
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    if (in.bad()) {
        return std::nullopt;
    }
    content.resize(static_cast<std::size_t>(in.gcount()));
    return content;
}

// A machine id is 32 hexadecimal digits. Anything else, such as the "uninitialized" a
// system writes before its first boot completes, is no id at all.
bool IsMachineId(std::string_view text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

std::optional<std::string> ReadMachineId(const std::string& path) {
    const std::optional<std::string> content = ReadSmallFile(path);
    if (!content) {
        return std::nullopt;
    }
    const std::string_view id = Trim(*content);
    if (!IsMachineId(id)) {
        return std::nullopt;
    }
    return std::string(id);
}

// This application's own key for deriving its device id from the machine id. It is no
// secret: it only makes the derived id differ from what any other program derives, so the
// id we send can be tied neither to the machine id nor to another program's id.
constexpr std::array<unsigned char, 16> kDeviceIdKey = {
    0xee, 0xef, 0xc2, 0xb2, 0x2f, 0xc9, 0x90, 0xcb, 0x39, 0x33, 0x4d, 0xef, 0x5b, 0x3f, 0x00, 0x2c};

constexpr char kHexDigits[] = "0123456789abcdef";

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

// The machine id identifies the host and is to be kept confidential, so what leaves the
// machine is HMAC-SHA-256 under the key above of its 16 bytes followed by the user id (4
// bytes, most significant first), shortened to the machine id's own form (32 hex digits).
// `machineId` holds 32 hex digits.
std::optional<std::string> DeriveDeviceId(std::string_view machineId, unsigned userId) {
    std::array<unsigned char, 20> bytes{};
    for (std::size_t i = 0; i < 16; ++i) {
        bytes[i] = static_cast<unsigned char>(HexValue(machineId[2 * i]) * 16 +
                                              HexValue(machineId[2 * i + 1]));
    }
    const std::uint32_t user = userId;
    for (std::size_t i = 0; i < 4; ++i)
        bytes[16 + i] = static_cast<unsigned char>(user >> (8 * (3 - i)));
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    unsigned int macSize = 0;
    if (HMAC(EVP_sha256(), kDeviceIdKey.data(), static_cast<int>(kDeviceIdKey.size()), bytes.data(),
             bytes.size(), mac.data(), &macSize) == nullptr ||
        macSize < 16) {
        return std::nullopt;
    }
    return platform::HexText(mac.data(), 16);
}

std::string RandomMachineId() {
    std::array<std::uint32_t, 4> words{};
    try {
        std::random_device device;
        for (auto& word : words) {
            word = device();
        }
    } catch (...) {
        // Without an entropy source the clock still makes an id unlikely to be shared.
        std::seed_seq seed{static_cast<std::uint64_t>(
            std::chrono::high_resolution_clock::now().time_since_epoch().count())};
        std::mt19937 generator(seed);
        for (auto& word : words) {
            word = generator();
        }
    }
    std::string id;
    id.reserve(32);
    for (std::uint32_t word : words) {
        for (int shift = 28; shift >= 0; shift -= 4) {
            id.push_back(kHexDigits[(word >> shift) & 0xF]);
        }
    }
    return id;
}

std::string ReadDeviceModel(const std::string& path) {
    const std::optional<std::string> content = ReadSmallFile(path);
    if (content) {
        const std::string_view name = Trim(*content);
        if (!name.empty()) {
            return std::string(name);
        }
    }
    return "Linux PC";
}

std::string ReadOperatingSystem() {
    utsname names{};
    if (uname(&names) != 0) {
        return "Linux";
    }
    std::string text = names.sysname;
    text += ' ';
    text += names.release;
    text += ' ';
    text += names.machine;
    return text;
}

}  // namespace

LinuxAppFacts::Paths LinuxAppFacts::DefaultPaths() {
    return Paths{
        .machineId = "/etc/machine-id",
        .dbusMachineId = "/var/lib/dbus/machine-id",
        .productName = "/sys/class/dmi/id/product_name",
    };
}

LinuxAppFacts::LinuxAppFacts() : LinuxAppFacts(DefaultPaths()) {}

LinuxAppFacts::LinuxAppFacts(const Paths& paths) : LinuxAppFacts(paths, ::getuid()) {}

LinuxAppFacts::LinuxAppFacts(const Paths& paths, unsigned userId)
    : _systemLanguage(LanguageFromLocale(LocaleFromEnvironment())),
      _deviceModel(ReadDeviceModel(paths.productName)),
      _operatingSystem(ReadOperatingSystem()) {
    std::optional<std::string> id = ReadMachineId(paths.machineId);
    if (!id) {
        id = ReadMachineId(paths.dbusMachineId);
    }
    if (id)
        id = DeriveDeviceId(*id, userId);
    if (id) {
        _deviceUniqueId = std::move(*id);
    } else {
        _deviceUniqueId = RandomMachineId();
        platform::Log::Warning(
            "No machine id in " + paths.machineId + " or " + paths.dbusMachineId +
            "; this run uses a random device id that will not survive a restart.");
    }
}

void LinuxAppFacts::SetApplicationIdentifier(std::string_view identifier) {
    _applicationIdentifier.assign(identifier);
}

void LinuxAppFacts::SetVersion(std::string_view version) {
    _version.assign(version);
}

std::string LinuxAppFacts::LanguageFromLocale(std::string_view locale) {
    return platform::LocaleLanguage::Name(locale);
}

std::string LinuxAppFacts::LocaleFromEnvironment() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') {
            return value;
        }
    }
    return {};
}

}  // namespace engine
