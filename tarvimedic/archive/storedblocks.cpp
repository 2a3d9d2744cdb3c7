#include "tarvimedic/archive/storedblocks.hpp"

#include <stdexcept>

namespace tarvimedic::zip {

std::array<char, STORED_HEADER_SIZE> storedBlockHeader(std::size_t length, bool final) {
    if (length > STORED_BLOCK_MAX) {
        throw std::logic_error("a stored block holds at most 65535 bytes");
    }
    // The first byte holds the final-block bit and the block type 00 (stored) in its low three
    // bits; the rest of it is padding up to the byte boundary. Then LEN and its complement NLEN,
    // both little-endian.
    const auto len = static_cast<std::uint16_t>(length);
    const auto nlen = static_cast<std::uint16_t>(~len);
    return {static_cast<char>(final ? 1 : 0), static_cast<char>(len & 0xff),
            static_cast<char>(len >> 8), static_cast<char>(nlen & 0xff),
            static_cast<char>(nlen >> 8)};
}

std::uint64_t storedBlockCount(std::uint64_t size) {
    return size == 0 ? 1 : (size + STORED_BLOCK_MAX - 1) / STORED_BLOCK_MAX;
}

std::uint64_t storedBlocksSize(std::uint64_t size) {
    return size + STORED_HEADER_SIZE * storedBlockCount(size);
}

} // namespace tarvimedic::zip
