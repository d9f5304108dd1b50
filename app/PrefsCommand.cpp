#include "app/PrefsCommand.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "engine/linux/SqlitePreferences.h"
#include "platform/PrintableText.h"

namespace app {
namespace {

using engine::SqlitePreferences;

constexpr std::string_view kUsage =
    "usage: slimefarm prefs dump [--prefs PATH]\n"
    "       slimefarm prefs get KEY [--prefs PATH]\n"
    "       slimefarm prefs set KEY VALUE [--int|--float|--string] [--prefs PATH]\n"
    "       slimefarm prefs delete KEY [--prefs PATH]\n"
    "Without a type, set stores integer text as an int, other number text as a float and\n"
    "anything else as a string. dump and get show control characters (and anything else\n"
    "that is not printable text) as escapes such as \\x1b or \\n; dump escapes backslashes\n"
    "too, get shows them as stored. Only set creates a missing store.\n";

enum class TypeFlag { None, Int, Float, String };

struct Invocation {
    std::vector<std::string> words;
    std::optional<std::string> prefsPath;
    TypeFlag type = TypeFlag::None;
};

// Splits the arguments into the command's words and its options; nothing when they do
// not form a valid call. Options may stand anywhere; "--" ends them, for keys and values
// that start with dashes.
std::optional<Invocation> Parse(const std::vector<std::string>& args) {
    Invocation invocation;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            invocation.words.push_back(arg);
            continue;
        }
        TypeFlag flag = TypeFlag::None;
        if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--prefs") {
            if (i + 1 >= args.size() || invocation.prefsPath.has_value())
                return std::nullopt;
            invocation.prefsPath = args[++i];
        } else if (arg == "--int") {
            flag = TypeFlag::Int;
        } else if (arg == "--float") {
            flag = TypeFlag::Float;
        } else if (arg == "--string") {
            flag = TypeFlag::String;
        } else {
            return std::nullopt;
        }
        if (flag != TypeFlag::None) {
            if (invocation.type != TypeFlag::None)
                return std::nullopt;
            invocation.type = flag;
        }
    }
    if (invocation.words.empty())
        return std::nullopt;
    const std::string& command = invocation.words[0];
    const std::size_t count = invocation.words.size();
    const bool shapeFits = (command == "dump" && count == 1) ||
                           ((command == "get" || command == "delete") && count == 2) ||
                           (command == "set" && count == 3);
    if (!shapeFits)
        return std::nullopt;
    if (invocation.type != TypeFlag::None && command != "set")
        return std::nullopt;
    return invocation;
}

enum class NumberRead { Ok, NotANumber, OutOfRange };

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Integer text: optional surrounding blanks and sign, then digits only; no fraction and
// nothing beyond the 32-bit range.
NumberRead ReadInt(std::string_view text, int& result) {
    text = TrimBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !std::all_of(text.begin(), text.end(), IsDigit)) {
        return NumberRead::NotANumber;
    }
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    const std::uint64_t limit = negative ? 2147483648ULL : 2147483647ULL;
    if (ec == std::errc::result_out_of_range || magnitude > limit)
        return NumberRead::OutOfRange;
    result = negative ? static_cast<int>(-static_cast<std::int64_t>(magnitude))
                      : static_cast<int>(magnitude);
    return NumberRead::Ok;
}

// Decimal or exponent number text, such as "1.5", "-.25" or "3e-2".
bool IsDecimalText(std::string_view text) {
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t start = i;
        while (i < text.size() && IsDigit(text[i]))
            ++i;
        return i - start;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (digits() == 0)
            return false;
    }
    return i == text.size();
}

// Float text with optional surrounding blanks. Infinities and NaN are taken only when
// asked for explicitly, so a word like "nan" or "Infinity" is never guessed to be a number.
NumberRead ReadFloat(std::string_view text, bool allowNonFinite, float& result) {
    text = TrimBlanks(text);
    if (!IsDecimalText(text) && !allowNonFinite)
        return NumberRead::NotANumber;
    // from_chars takes no leading plus sign.
    if (!text.empty() && text.front() == '+' && text.size() > 1 && text[1] != '-') {
        text.remove_prefix(1);
    }
    if (text.empty())
        return NumberRead::NotANumber;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), result);
    if (ec == std::errc::result_out_of_range)
        return NumberRead::OutOfRange;
    if (ec != std::errc() || end != text.data() + text.size())
        return NumberRead::NotANumber;
    return NumberRead::Ok;
}

// Backslashes and everything outside printable text escaped, so one entry always stays
// on one line, reads back to exactly one text, and a stored value cannot steer the
// terminal.
std::string Printable(std::string_view text) {
    return platform::PrintableText::Escape(text, true);
}

// The value to store for `set`, or a message saying why the text does not fit.
std::optional<SqlitePreferences::Value> ValueFor(const std::string& text, TypeFlag type,
                                                 std::string& problem) {
    const std::string quoted = "'" + Printable(text) + "'";
    int integer = 0;
    float real = 0.0f;
    switch (type) {
        case TypeFlag::String:
            return text;
        case TypeFlag::Int:
            switch (ReadInt(text, integer)) {
                case NumberRead::Ok:
                    return integer;
                case NumberRead::OutOfRange:
                    problem = quoted + " is outside the range of an int";
                    return std::nullopt;
                case NumberRead::NotANumber:
                    break;
            }
            problem = quoted + " is not an int";
            return std::nullopt;
        case TypeFlag::Float:
            switch (ReadFloat(text, true, real)) {
                case NumberRead::Ok:
                    return real;
                case NumberRead::OutOfRange:
                    problem = quoted + " is outside the range of a float";
                    return std::nullopt;
                case NumberRead::NotANumber:
                    break;
            }
            problem = quoted + " is not a float";
            return std::nullopt;
        case TypeFlag::None:
            break;
    }
    // A number that does not fit is refused rather than stored as a rounded float or as
    // text, which would silently change what the user typed.
    switch (ReadInt(text, integer)) {
        case NumberRead::Ok:
            return integer;
        case NumberRead::OutOfRange:
            problem = quoted + " is outside the range of an int; pass --float or --string";
            return std::nullopt;
        case NumberRead::NotANumber:
            break;
    }
    switch (ReadFloat(text, false, real)) {
        case NumberRead::Ok:
            return real;
        case NumberRead::OutOfRange:
            problem = quoted + " is outside the range of a float; pass --string";
            return std::nullopt;
        case NumberRead::NotANumber:
            break;
    }
    return text;
}

}  // namespace

int RunPrefsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "help")) {
        out << kUsage;
        return 0;
    }
    const std::optional<Invocation> invocation = Parse(args);
    if (!invocation.has_value()) {
        err << kUsage;
        return 2;
    }
    const std::vector<std::string>& words = invocation->words;
    const std::string& command = words[0];

    // A bad value is a usage error, found before the store is touched.
    std::optional<SqlitePreferences::Value> value;
    if (command == "set") {
        std::string problem;
        value = ValueFor(words[2], invocation->type, problem);
        if (!value.has_value()) {
            err << "slimefarm prefs: " << problem << "\n";
            return 2;
        }
    }

    const std::string path = invocation->prefsPath.value_or(SqlitePreferences::DefaultPath());
    if (path.empty()) {
        err << "slimefarm prefs: no preferences path: set XDG_DATA_HOME or HOME, or pass "
               "--prefs PATH\n";
        return 1;
    }
    std::string error;
    // Only `set` makes a store; the other commands read or change one that exists.
    const auto creation = command == "set" ? SqlitePreferences::Creation::IfMissing
                                           : SqlitePreferences::Creation::Never;
    std::unique_ptr<SqlitePreferences> store = SqlitePreferences::Open(path, error, creation);
    if (store == nullptr) {
        err << "slimefarm prefs: " << error << "\n";
        return 1;
    }

    if (command == "dump") {
        const auto entries = store->Entries();
        if (!entries.has_value()) {
            err << "slimefarm prefs: cannot read '" << path << "'\n";
            return 1;
        }
        for (const auto& entry : *entries) {
            out << Printable(entry.key) << ' ' << Printable(entry.type) << ' '
                << Printable(entry.value) << '\n';
        }
        return 0;
    }

    const std::string& key = words[1];
    if (command == "get") {
        const auto entry = store->Find(key);
        if (!entry.has_value()) {
            err << "slimefarm prefs: no key '" << Printable(key) << "' in '" << path << "'\n";
            return 1;
        }
        // The value as stored, backslashes too (a JSON value stays JSON), with only what
        // a terminal would take as a command escaped.
        out << platform::PrintableText::Escape(entry->value, false) << '\n';
        return 0;
    }
    if (command == "delete") {
        if (!store->HasKey(key)) {
            err << "slimefarm prefs: no key '" << Printable(key) << "' in '" << path << "'\n";
            return 1;
        }
        if (!store->Erase(key) || !store->Flush()) {
            err << "slimefarm prefs: cannot delete '" << Printable(key) << "'\n";
            return 1;
        }
        return 0;
    }
    // The tool's write is made durable before it exits, as any save point would be.
    if (!store->Write(key, *value) || !store->Flush()) {
        err << "slimefarm prefs: cannot set '" << Printable(key) << "'\n";
        return 1;
    }
    return 0;
}

}  // namespace app
