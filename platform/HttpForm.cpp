/*
 * Builds the body by escaping each name and value before joining them, so an '&' or '=' inside a
 * value cannot be taken for a separator.
 */
#include "platform/HttpForm.h"

namespace platform {

std::string HttpForm::Escape(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Unsigned, so bytes from 0x80 up index the digit table correctly: 0xC3 becomes "%C3". A space
    // becomes "%20", not '+'.
    for (unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
    }
    return out;
}

std::string HttpForm::Encode() const {
    std::string body;
    for (const auto& [name, value] : _fields) {
        if (!body.empty())
            body.push_back('&');
        body += Escape(name);
        body.push_back('=');
        body += Escape(value);
    }
    return body;
}

}  // namespace platform
