/*
 * Looks up each byte's high four bits, then its low four, so 0x2F becomes "2f"; zero bytes give an
 * empty text.
 */
#include "platform/HexText.h"

namespace platform {

std::string HexText(const unsigned char* bytes, std::size_t size) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        text += Digits[bytes[i] >> 4];
        text += Digits[bytes[i] & 15];
    }
    return text;
}

}  // namespace platform
