#include "engine/linux/LinuxAppFacts.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/support/LogCapture.h"

namespace {

using engine::LinuxAppFacts;
using platform::RuntimePlatform;

constexpr const char* kIdA = "0123456789abcdef0123456789abcdef";
constexpr const char* kIdB = "fedcba9876543210fedcba9876543210";
// The device ids derived from them for user 1000: HMAC-SHA-256 of the id's 16 bytes and
// the user id's 4 (most significant first) under the application's key, first 16 bytes in
// hex. They must not change by accident: an install saves its id at its first start, but
// every later first start on the machine would be a new device.
constexpr unsigned kUser = 1000;
constexpr const char* kDerivedA = "4bae859a73d4a64e08c0e8c11ab2a4a1";
constexpr const char* kDerivedB = "b8b6cdc10057fa1d16a85cd92b4d6db9";
// The same machine's id for user 1001.
constexpr const char* kDerivedAOtherUser = "82b4b6e5fd11b2b00d2959ef1ee6c745";

// The length test is needed beside the character test, since an empty or shortened text has no
// wrong character either.
bool IsHexId(const std::string& text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// A temporary folder for the fact files; every path in it starts out missing. It also keeps
// the warning about a missing machine id out of the test output.
class FactFiles {
public:
    FactFiles() {
        std::string pattern = (std::filesystem::temp_directory_path() / "facts-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so it needs the writable buffer of a
        // string of its own. It also creates the folder, which is why the tests can write into it
        // at once.
        _dir = mkdtemp(pattern.data());
    }
    ~FactFiles() { std::filesystem::remove_all(_dir); }
    // A copy would delete the same folder a second time, and the first deletion would take the
    // files away from the other object.
    FactFiles(const FactFiles&) = delete;
    FactFiles& operator=(const FactFiles&) = delete;

    // Only builds the names and creates nothing. A test that skips Write for a path therefore
    // exercises the missing-file case.
    LinuxAppFacts::Paths Paths() const {
        return {.machineId = (_dir / "machine-id").string(),
                .dbusMachineId = (_dir / "dbus-machine-id").string(),
                .productName = (_dir / "product_name").string()};
    }

    static void Write(const std::string& path, const std::string& content) {
        std::ofstream(path, std::ios::binary) << content;
    }

private:
    std::filesystem::path _dir;
    tests::LogCapture _quiet;
};

TEST(LinuxAppFactsLanguage, MapsLocaleTextsToLanguageNames) {
    struct Case {
        const char* locale;
        const char* language;
    };
    // The rows cover more than plain lookups: codeset and modifier are ignored, a hyphen separates
    // like an underscore, and case does not matter. For Chinese the region chooses the variant, so
    // zh_TW and zh_HK give the traditional one while a bare zh stays Chinese. A whole word such as
    // english must not match by its first two letters.
    const Case cases[] = {
        {"en_US.UTF-8", "English"},
        {"de_DE.UTF-8", "German"},
        {"tr_TR.UTF-8", "Turkish"},
        {"pt_BR", "Portuguese"},
        {"fr", "French"},
        {"es.UTF-8", "Spanish"},
        {"ja_JP.eucJP", "Japanese"},
        {"ca_ES@valencia", "Catalan"},
        {"sr_RS@latin", "SerboCroatian"},
        {"hr_HR.UTF-8", "SerboCroatian"},
        {"nb_NO.UTF-8", "Norwegian"},
        {"iw_IL", "Hebrew"},
        {"en-GB", "English"},
        {"DE_de", "German"},
        {"zh_CN.GB2312", "ChineseSimplified"},
        {"zh_TW.UTF-8", "ChineseTraditional"},
        {"zh_HK", "ChineseTraditional"},
        {"zh", "Chinese"},
        {"C", "Unknown"},
        {"C.UTF-8", "Unknown"},
        {"POSIX", "Unknown"},
        {"", "Unknown"},
        {"eo", "Unknown"},
        {"english", "Unknown"},
        {"_US.UTF-8", "Unknown"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LinuxAppFacts::LanguageFromLocale(c.locale), c.language) << c.locale;
    }
}

// Saves the locale variables and puts them back, so a test may set them freely.
class LocaleEnvironmentTest : public ::testing::Test {
protected:
    // The order here fixes the index of each saved value in _saved, so SetUp and TearDown must
    // walk the same array.
    static constexpr const char* kVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};

    void SetUp() override {
        for (std::size_t i = 0; i < std::size(kVariables); ++i) {
            const char* value = getenv(kVariables[i]);
            // The text is copied because a later setenv may invalidate the pointer getenv
            // returned. An empty optional records an unset variable, which differs from one set to
            // an empty text.
            _saved[i] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
        }
    }
    void TearDown() override {
        for (std::size_t i = 0; i < std::size(kVariables); ++i) {
            Set(kVariables[i], _saved[i] ? _saved[i]->c_str() : nullptr);
        }
    }
    // A null value removes the variable, and the 1 passed to setenv lets it replace an existing
    // value.
    static void Set(const char* name, const char* value) {
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }

private:
    std::optional<std::string> _saved[std::size(kVariables)];
};

TEST_F(LocaleEnvironmentTest, FirstSetVariableWinsInPriorityOrder) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* language;
    };
    // Null means unset. An empty text is passed over in the same way, so the third row gets past
    // LC_ALL and LC_MESSAGES and takes Italian from LANG.
    const Case cases[] = {
        {"de_DE.UTF-8", "fr_FR.UTF-8", "it_IT.UTF-8", "German"},
        {nullptr, "fr_FR.UTF-8", "it_IT.UTF-8", "French"},
        {"", "", "it_IT.UTF-8", "Italian"},
        // A set LC_ALL decides even when it names no language.
        {"C", "fr_FR.UTF-8", "it_IT.UTF-8", "Unknown"},
        {nullptr, nullptr, nullptr, "Unknown"},
    };
    for (const Case& c : cases) {
        // All three are set or removed in every round, so neither the previous row nor the
        // developer's own locale can leak in.
        Set("LC_ALL", c.lcAll);
        Set("LC_MESSAGES", c.lcMessages);
        Set("LANG", c.lang);
        FactFiles files;
        EXPECT_EQ(LinuxAppFacts(files.Paths()).SystemLanguage(), c.language) << c.language;
    }
}

// The machine id is confidential; only an id derived from it with the application's key
// leaves the machine, the same on every run and for the id in either case.
TEST(LinuxAppFactsDeviceId, DerivesAKeyedIdFromTheTrimmedMachineId) {
    for (const std::string& content :
         {std::string("  ") + kIdA + "\n\n", std::string("0123456789ABCDEF0123456789ABCDEF\n")}) {
        SCOPED_TRACE(content);
        FactFiles files;
        const auto paths = files.Paths();
        FactFiles::Write(paths.machineId, content);
        FactFiles::Write(paths.dbusMachineId, kIdB);
        EXPECT_EQ(LinuxAppFacts(paths, kUser).DeviceUniqueId(), kDerivedA);
        EXPECT_EQ(LinuxAppFacts(paths, kUser).DeviceUniqueId(), kDerivedA);
        // Another user of the machine is another device, as on a phone with two profiles.
        EXPECT_EQ(LinuxAppFacts(paths, kUser + 1).DeviceUniqueId(), kDerivedAOtherUser);
    }
}

TEST(LinuxAppFactsDeviceId, FallsBackToTheDbusIdWhenTheFirstHasNone) {
    for (const char* firstContent : {static_cast<const char*>(nullptr), "", "uninitialized\n",
                                     "0123456789abcdef\n", "0123456789abcdef0123456789abcdeg\n"}) {
        FactFiles files;
        const auto paths = files.Paths();
        if (firstContent != nullptr) {
            FactFiles::Write(paths.machineId, firstContent);
        }
        FactFiles::Write(paths.dbusMachineId, std::string(kIdB) + "\n");
        EXPECT_EQ(LinuxAppFacts(paths, kUser).DeviceUniqueId(), kDerivedB)
            << (firstContent != nullptr ? firstContent : "(missing)");
    }
}

TEST(LinuxAppFactsDeviceId, WithoutAnyMachineIdMakesAStableRandomIdAndWarns) {
    FactFiles files;
    tests::LogCapture capture;
    LinuxAppFacts first(files.Paths());
    LinuxAppFacts second(files.Paths());

    const std::string id = first.DeviceUniqueId();
    EXPECT_TRUE(IsHexId(id)) << id;
    // The random id must be kept by the object; drawing a new one on each call would fail here.
    EXPECT_EQ(first.DeviceUniqueId(), id);
    // A fixed fallback text would make every machine without an id the same device.
    EXPECT_NE(second.DeviceUniqueId(), id);
    EXPECT_TRUE(capture.Contains(platform::LogChannel::Warning, "random device id"));
}

TEST(LinuxAppFactsDeviceModel, TrimsTheProductNameOrFallsBack) {
    struct Case {
        const char* content;  // nullptr: no file
        const char* model;
    };
    // Only the ends are trimmed, so inner spaces and punctuation survive. A text of nothing but
    // white space counts as no name and gets the same fallback as a missing file.
    const Case cases[] = {
        {"ThinkStation P520\n", "ThinkStation P520"},
        {"  Standard PC (Q35 + ICH9, 2009) \n", "Standard PC (Q35 + ICH9, 2009)"},
        {" \n", "Linux PC"},
        {nullptr, "Linux PC"},
    };
    for (const Case& c : cases) {
        FactFiles files;
        const auto paths = files.Paths();
        if (c.content != nullptr) {
            FactFiles::Write(paths.productName, c.content);
        }
        EXPECT_EQ(LinuxAppFacts(paths).DeviceModel(), c.model);
    }
}

TEST(LinuxAppFactsApplication, DefaultsSettersAndSimulatedPlatform) {
    FactFiles files;
    LinuxAppFacts facts(files.Paths());
    EXPECT_EQ(facts.Platform(), RuntimePlatform::LinuxPlayer);
    EXPECT_EQ(facts.ApplicationIdentifier(), "com.slimefarm.game");
    EXPECT_EQ(facts.Version(), "1.0");
    // The rest of the text depends on the machine that runs the test, so only its start is fixed.
    EXPECT_TRUE(facts.OperatingSystem().starts_with("Linux ")) << facts.OperatingSystem();

    facts.SimulatePlatform(RuntimePlatform::Android);
    facts.SetApplicationIdentifier("com.example.other");
    facts.SetVersion("1.4");
    EXPECT_EQ(facts.Platform(), RuntimePlatform::Android);
    EXPECT_EQ(facts.ApplicationIdentifier(), "com.example.other");
    EXPECT_EQ(facts.Version(), "1.4");

    // A second simulated platform replaces the first, with no reset in between.
    facts.SimulatePlatform(RuntimePlatform::IPhonePlayer);
    EXPECT_EQ(facts.Platform(), RuntimePlatform::IPhonePlayer);
}

}  // namespace
