#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// An ordered list of form fields, sent as an application/x-www-form-urlencoded body in the
// order the fields were added.
class HttpForm {
public:
    void Add(std::string name, std::string value) {
        _fields.emplace_back(std::move(name), std::move(value));
    }
    const std::vector<std::pair<std::string, std::string>>& Fields() const { return _fields; }
    // The URL-encoded UTF-8 body: names and values percent-escaped, joined by '&' and '='.
    std::string Encode() const;
    // Percent-escapes every byte outside the unreserved characters A-Z a-z 0-9 - . _ ~.
    static std::string Escape(std::string_view text);

private:
    std::vector<std::pair<std::string, std::string>> _fields;
};

}  // namespace platform
