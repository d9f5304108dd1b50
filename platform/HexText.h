#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Bytes as lower-case hexadecimal text, two digits a byte (digests, tokens, ids).
std::string HexText(const unsigned char* bytes, std::size_t size);

}  // namespace platform
