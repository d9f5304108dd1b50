#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tracker {

// Lines of comma-separated values as spreadsheets read them (RFC 4180): a field holding a
// comma, a quote, a line break or blanks at its ends is quoted, its quotes doubled, and a
// text a spreadsheet would run as a formula (= + - @ first) starts with an apostrophe.
class CsvExport {
public:
    static std::string Field(std::string_view text);
    // One line, ended by CR LF; an empty optional is an empty field.
    static std::string Line(const std::vector<std::optional<std::string>>& fields);
};

}  // namespace tracker
