#include "platform/LocaleLanguage.h"

#include <algorithm>

namespace platform {
namespace {

struct LanguageName {
    std::string_view code;
    std::string_view name;
};

// ISO 639 codes to the platform's language names. Old codes that glibc still accepts
// (iw, in) map like their current forms.
constexpr LanguageName kLanguages[] = {
    {"af", "Afrikaans"},     {"ar", "Arabic"},        {"be", "Belarusian"},    {"bg", "Bulgarian"},
    {"bs", "SerboCroatian"}, {"ca", "Catalan"},       {"cs", "Czech"},         {"da", "Danish"},
    {"de", "German"},        {"el", "Greek"},         {"en", "English"},       {"es", "Spanish"},
    {"et", "Estonian"},      {"eu", "Basque"},        {"fi", "Finnish"},       {"fo", "Faroese"},
    {"fr", "French"},        {"he", "Hebrew"},        {"hr", "SerboCroatian"}, {"hu", "Hungarian"},
    {"id", "Indonesian"},    {"in", "Indonesian"},    {"is", "Icelandic"},     {"it", "Italian"},
    {"iw", "Hebrew"},        {"ja", "Japanese"},      {"ko", "Korean"},        {"lt", "Lithuanian"},
    {"lv", "Latvian"},       {"nb", "Norwegian"},     {"nl", "Dutch"},         {"nn", "Norwegian"},
    {"no", "Norwegian"},     {"pl", "Polish"},        {"pt", "Portuguese"},    {"ro", "Romanian"},
    {"ru", "Russian"},       {"sh", "SerboCroatian"}, {"sk", "Slovak"},        {"sl", "Slovenian"},
    {"sr", "SerboCroatian"}, {"sv", "Swedish"},       {"th", "Thai"},          {"tr", "Turkish"},
    {"uk", "Ukrainian"},     {"vi", "Vietnamese"},
};

char ToLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Lowered(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), ToLower);
    return result;
}

// Chinese is named by its script, which the locale gives through its territory.
std::string ChineseName(std::string_view territory) {
    const std::string lowered = Lowered(territory);
    if (lowered == "tw" || lowered == "hk" || lowered == "mo") {
        return "ChineseTraditional";
    }
    if (lowered == "cn" || lowered == "sg") {
        return "ChineseSimplified";
    }
    return "Chinese";
}

}  // namespace

std::string LocaleLanguage::Name(std::string_view locale) {
    // language[_territory][.codeset][@modifier], or the language tag form "en-US".
    const std::size_t languageEnd = locale.find_first_of("_-.@");
    const std::string language = Lowered(locale.substr(0, languageEnd));
    std::string_view territory;
    if (languageEnd != std::string_view::npos &&
        (locale[languageEnd] == '_' || locale[languageEnd] == '-')) {
        territory = locale.substr(languageEnd + 1);
        territory = territory.substr(0, territory.find_first_of(".@"));
    }
    if (language == "zh") {
        return ChineseName(territory);
    }
    for (const LanguageName& entry : kLanguages) {
        if (entry.code == language) {
            return std::string(entry.name);
        }
    }
    // "C", "POSIX" and every language without a name of its own.
    return "Unknown";
}

}  // namespace platform
