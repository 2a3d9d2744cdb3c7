/*
 * Writes the digest as two lower-case hex digits per byte, high nibble first, so a byte 0xA7
 * becomes "a7".
 */
#include "tarvimedic/util/sha256.hpp"

namespace tarvimedic {

std::string sha256Hex(std::string_view data) {
    static constexpr char HEX[] = "0123456789abcdef";
    const Sha256Digest digest = sha256(data);
    std::string text;
    text.reserve(2 * digest.size());
    for (const unsigned char byte : digest) {
        text += HEX[byte >> 4];
        text += HEX[byte & 0x0F];
    }
    return text;
}

} // namespace tarvimedic
