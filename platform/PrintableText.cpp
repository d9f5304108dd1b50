/*
 * Walks the text once from front to back and builds a copy in which whatever a terminal could act
 * on is spelled out. ASCII bytes are decided one at a time, while higher bytes are first decoded
 * as a UTF-8 sequence, which then passes or is escaped as a whole.
 */
#include "platform/PrintableText.h"

namespace platform {
namespace {

constexpr std::string_view kHex = "0123456789abcdef";

void AppendByteEscape(std::string& out, unsigned char byte) {
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0f];
}

// The length of the well-formed UTF-8 sequence at the start of `text` and its code point;
// 0 when the bytes there are not one (overlong forms, surrogates and values beyond
// U+10FFFF included).
std::size_t DecodeUtf8(std::string_view text, char32_t& codePoint) {
    // The caller must pass at least one byte, since the first is read unchecked.
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        value = lead & 0x1f;
        smallest = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        value = lead & 0x0f;
        smallest = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        value = lead & 0x07;
        smallest = 0x10000;
    } else {
        // Continuation bytes cannot start a sequence, 0xc0 and 0xc1 could only begin overlong
        // forms, and leads from 0xf5 up would exceed U+10FFFF.
        return 0;
    }
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xc0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: e2 82 ac goes from 0x2 to 0x82 to 0x20ac.
        value = (value << 6) | (next & 0x3f);
    }
    if (value < smallest || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return 0;
    codePoint = value;
    return length;
}

bool ShownAsEscape(char32_t codePoint) {
    return (codePoint >= 0x80 && codePoint <= 0x9f) ||
           (codePoint >= 0x202a && codePoint <= 0x202e) ||
           (codePoint >= 0x2066 && codePoint <= 0x2069) || codePoint == 0x200e ||
           codePoint == 0x200f || codePoint == 0x061c || codePoint == 0x2028 || codePoint == 0x2029;
}

}  // namespace

std::string PrintableText::Escape(std::string_view text, bool escapeBackslash,
                                  std::string_view keep) {
    std::string shown;
    shown.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            ++i;
            if (c == '\\' && escapeBackslash) {
                shown += "\\\\";
            } else if ((byte >= 0x20 && byte != 0x7f) || keep.find(c) != std::string_view::npos) {
                // This is tested before the named escapes, so a line break listed in `keep` stays
                // raw.
                shown += c;
            } else if (c == '\n') {
                shown += "\\n";
            } else if (c == '\t') {
                shown += "\\t";
            } else if (c == '\r') {
                shown += "\\r";
            } else {
                AppendByteEscape(shown, byte);
            }
            continue;
        }
        char32_t codePoint = 0;
        const std::size_t length = DecodeUtf8(text.substr(i), codePoint);
        if (length == 0) {
            // Only one byte is consumed, so decoding resumes right behind it: 0xe2 followed by "A"
            // gives "\xe2A".
            AppendByteEscape(shown, byte);
            ++i;
            continue;
        }
        // The decision is made per code point but written per byte: U+202E becomes "\xe2\x80\xae".
        for (std::size_t k = 0; k < length; ++k) {
            if (ShownAsEscape(codePoint))
                AppendByteEscape(shown, static_cast<unsigned char>(text[i + k]));
            else
                shown += text[i + k];
        }
        i += length;
    }
    return shown;
}

}  // namespace platform
