#include "tracker/protocol/TextFile.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace tracker {

std::optional<std::string> TextFile::Read(const std::string& path, std::string_view what,
                                          std::string* error) {
    std::error_code ignored;
    std::ifstream file;
    // A directory opens like a file on Linux and then reads as empty; say what it is instead.
    if (std::filesystem::is_regular_file(path, ignored))
        file.open(path, std::ios::binary);
    std::string text;
    if (file.is_open())
        text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (!file.is_open() || file.bad()) {
        if (error != nullptr)
            *error = "cannot read " + std::string(what) + " '" + path + "'";
        return std::nullopt;
    }
    return text;
}

}  // namespace tracker
