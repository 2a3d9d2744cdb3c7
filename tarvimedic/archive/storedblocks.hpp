#pragma once
// DEFLATE's stored blocks (RFC 1951, 3.2.4): data kept as it is inside a DEFLATE stream, cut
// into blocks of at most 65,535 bytes, each behind a five-byte header. A piece of an entry that
// is not worth compressing is written this way when the entry's other pieces are compressed.
// Each block starts on a byte boundary, so a stored block can follow, and be followed by, a
// compressed piece that ends on a byte boundary.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace tarvimedic::zip {

constexpr std::size_t STORED_BLOCK_MAX = 65535;
constexpr std::size_t STORED_HEADER_SIZE = 5;

// The header of a stored block of `length` bytes (at most STORED_BLOCK_MAX); `final` marks the
// last block of the stream.
std::array<char, STORED_HEADER_SIZE> storedBlockHeader(std::size_t length, bool final);

// How many blocks `size` bytes take: at least one, since even no data needs a block.
std::uint64_t storedBlockCount(std::uint64_t size);

// How many bytes `size` bytes take as stored blocks, headers included.
std::uint64_t storedBlocksSize(std::uint64_t size);

// Calls `block(offset, length, final)` for each block of `size` bytes in order; only the last
// block is final, and only when `final` is set.
template <typename Block> void forEachStoredBlock(std::uint64_t size, bool final, Block&& block) {
    const std::uint64_t count = storedBlockCount(size);
    for (std::uint64_t k = 0; k < count; ++k) {
        const std::uint64_t offset = k * STORED_BLOCK_MAX;
        const auto length =
            static_cast<std::size_t>(std::min<std::uint64_t>(STORED_BLOCK_MAX, size - offset));
        block(offset, length, final && k + 1 == count);
    }
}

} // namespace tarvimedic::zip
