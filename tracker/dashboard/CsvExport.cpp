#include "tracker/dashboard/CsvExport.h"

namespace tracker {

namespace {

// A whole or decimal number, as the tables write counts, sums and refunds.
bool IsNumber(std::string_view text) {
    if (!text.empty() && text.front() == '-')
        text.remove_prefix(1);
    bool digits = false;
    bool point = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digits;
}

// A spreadsheet takes a cell that starts with = + - @ (or a tab or a carriage return) as a
// formula, and players choose some of the texts the tables hold. Such a cell gets a leading
// apostrophe, which spreadsheets read as "this is text"; numbers stay numbers.
bool ReadAsFormula(std::string_view text) {
    return !text.empty() &&
           std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos &&
           !IsNumber(text);
}

}  // namespace

std::string CsvExport::Field(std::string_view text) {
    if (ReadAsFormula(text))
        return Field("'" + std::string(text));
    const bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                       (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote)
        return std::string(text);
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

std::string CsvExport::Line(const std::vector<std::optional<std::string>>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        if (fields[i])
            line += Field(*fields[i]);
    }
    return line + "\r\n";
}

}  // namespace tracker
