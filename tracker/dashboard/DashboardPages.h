#pragma once

#include <string>
#include <string_view>

namespace tracker {

// The dashboard's HTML, script and style. A page is a small shell; its script asks the JSON
// API for the figures and draws every chart with a table of the same numbers beside it.
class DashboardPages {
public:
    // The title of a page name ("overview", "progress", ...); empty for no page.
    static std::string_view TitleOf(std::string_view page);
    static std::string Page(std::string_view page);
    static std::string LoginPage(std::string_view message);
    static std::string_view Script();
    static std::string_view Style();
};

}  // namespace tracker
