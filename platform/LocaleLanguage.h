#pragma once

#include <string>
#include <string_view>

namespace platform {

// The platform's language names for locales, shared by the desktop's facts (the locale of
// the environment) and the browser's (the language tag the browser gives).
class LocaleLanguage {
public:
    // The platform's language name for a locale text such as "de_DE.UTF-8", "pt_BR" or
    // "en-US"; "Unknown" for "C", "POSIX", the empty text and languages without a name.
    static std::string Name(std::string_view locale);
};

}  // namespace platform
