// Data framed as stored blocks is a DEFLATE stream that zlib reads back, with the sizes told.

#include "tarvimedic/archive/storedblocks.hpp"

#include "support/files.hpp"
#include "support/zlibdata.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tarvimedic::zip;
using tarvimedic::test::inflateRaw;
using tarvimedic::test::noise;
using namespace std::string_literals;

namespace {

// Frames `data` the way forEachStoredBlock splits it: for each block, a header from
// storedBlockHeader followed by the slice of `data` from `at` with `length` bytes, so the result
// is a raw DEFLATE stream that inflateRaw can read.
std::string framed(const std::string& data, bool final) {
    std::string out;
    forEachStoredBlock(data.size(), final, [&](std::uint64_t at, std::size_t length, bool end) {
        const auto header = storedBlockHeader(length, end);
        out.append(header.data(), header.size());
        out.append(data, static_cast<std::size_t>(at), length);
    });
    return out;
}

} // namespace

TEST(StoredBlocksTest, HeadersCarryTheFinalBitAndBothLengths) {
    struct Case {
        std::size_t length;
        bool final;
        std::string header;
    };
    const std::vector<Case> cases = {
        {0, true, "\x01\x00\x00\xff\xff"s},
        {0, false, "\x00\x00\x00\xff\xff"s},
        {65535, false, "\x00\xff\xff\x00\x00"s},
        {0x1234, true, "\x01\x34\x12\xcb\xed"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const auto header = storedBlockHeader(c.length, c.final);
        EXPECT_EQ(std::string(header.begin(), header.end()), c.header);
    }
    // 65536 does not fit the 16-bit length field, so the header is refused instead of being
    // written with a wrapped length.
    EXPECT_THROW(storedBlockHeader(65536, true), std::logic_error);
}

TEST(StoredBlocksTest, FramedDataInflatesToItselfWithTheSizeTold) {
    struct Case {
        std::size_t size;
        std::uint64_t blocks;
    };
    // A block holds at most 65535 bytes, so 65536 needs two blocks, and 1<<20 = 1048576 needs 17,
    // since 16 full blocks hold 1048560 and 16 bytes remain; an empty input still gets one block,
    // which is the one carrying the final bit.
    const std::vector<Case> cases = {
        {0, 1}, {1, 1}, {65535, 1}, {65536, 2}, {std::size_t{3} * 65535, 3}, {1 << 20, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string data = noise(c.size, 5);
        EXPECT_EQ(storedBlockCount(c.size), c.blocks);
        const std::string final = framed(data, true);
        // Each block adds a 5-byte header to its data, so the framed size is the data size plus
        // five bytes per counted block.
        EXPECT_EQ(final.size(), storedBlocksSize(c.size));
        EXPECT_EQ(inflateRaw(final), data);
        // Without the final bit the stream goes on: data, then more of it.
        EXPECT_EQ(inflateRaw(framed(data, false) + final), data + data);
    }
}
