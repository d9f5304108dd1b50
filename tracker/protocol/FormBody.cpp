#include "tracker/protocol/FormBody.h"

#include <limits>

namespace tracker {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool IsUnreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

FormFields FormBody::Parse(std::string_view body) {
    return Parse(body, std::numeric_limits<std::size_t>::max(), nullptr);
}

FormFields FormBody::Parse(std::string_view body, std::size_t maxFields, std::size_t* more) {
    FormFields fields;
    std::size_t left = 0;
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string_view::npos)
            end = body.size();
        const std::string_view part = body.substr(start, end - start);
        if (!part.empty() && fields.size() >= maxFields) {
            ++left;
        } else if (!part.empty()) {
            const std::size_t equals = part.find('=');
            if (equals == std::string_view::npos) {
                fields.emplace_back(Decode(part), std::string());
            } else {
                fields.emplace_back(Decode(part.substr(0, equals)),
                                    Decode(part.substr(equals + 1)));
            }
        }
        start = end + 1;
    }
    if (more != nullptr)
        *more = left;
    return fields;
}

std::string FormBody::Decode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            // The bound needs both digits inside the text, so a trailing "%4" stays as it is.
            // "%41" gives 4 * 16 + 1 = 65, 'A'.
            decoded.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
                   HexValue(text[i + 2]) >= 0) {
            decoded.push_back(
                static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
        } else {
            decoded.push_back(c);
        }
    }
    return decoded;
}

std::string FormBody::Encode(std::string_view text) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        if (IsUnreserved(c)) {
            encoded.push_back(c);
        } else {
            // Where char is signed, a byte such as 0xC3 is negative, and shifting it unconverted
            // would index outside Digits.
            const auto byte = static_cast<unsigned char>(c);
            encoded.push_back('%');
            encoded.push_back(Digits[byte >> 4]);
            encoded.push_back(Digits[byte & 0x0F]);
        }
    }
    return encoded;
}

std::string FormBody::Encode(const FormFields& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty())
            body.push_back('&');
        body += Encode(name);
        body.push_back('=');
        body += Encode(value);
    }
    return body;
}

}  // namespace tracker
