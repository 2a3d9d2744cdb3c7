// Pieces compressed on the pool join into one DEFLATE stream that zlib reads back whole, with
// the same bytes for any number of threads.

#include "tarvimedic/archive/deflatepool.hpp"

#include "support/files.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace tarvimedic::zip;
using tarvimedic::test::noise;

namespace {

constexpr std::size_t PIECE = 1 << 20;

std::string logLines(std::size_t size) {
    std::string out;
    for (int i = 0; out.size() < size; ++i) {
        out += "2024-05-01 12:00:00,123 INFO [worker-" + std::to_string(i % 7) + "] request " +
               std::to_string(i) + " served in " + std::to_string(i % 997) + " ms\n";
    }
    out.resize(size);
    return out;
}

struct Joined {
    std::string stream;
    std::uint32_t crc = 0;
};

// Cuts `data` into whole pieces (the last one shorter), compresses them on `threads` threads and
// joins the results in order.
Joined deflateInPieces(const std::string& data, unsigned threads) {
    DeflatePool pool(threads);
    std::vector<std::shared_ptr<DeflateJob>> jobs;
    std::size_t at = 0;
    do {
        const std::size_t size = std::min(PIECE, data.size() - at);
        const bool last = at + size == data.size();
        jobs.push_back(
            pool.submit(std::vector<char>(data.begin() + at, data.begin() + at + size), last));
        at += size;
    } while (at < data.size());
    Joined joined;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        pool.wait(*jobs[i]);
        joined.stream.append(jobs[i]->compressed.begin(), jobs[i]->compressed.end());
        joined.crc = i == 0
                         ? jobs[i]->crc
                         : static_cast<std::uint32_t>(crc32_combine(
                               joined.crc, jobs[i]->crc, static_cast<z_off_t>(jobs[i]->inputSize)));
    }
    return joined;
}

// Inflates a raw stream that must end exactly at its last byte.
std::string inflateRaw(const std::string& stream) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
    std::string out;
    std::vector<char> buffer(1 << 16);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer.data());
        z.avail_out = static_cast<uInt>(buffer.size());
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buffer.data(), buffer.size() - z.avail_out);
    }
    EXPECT_EQ(rc, Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the end of the stream";
    inflateEnd(&z);
    return out;
}

} // namespace

TEST(DeflatePoolTest, PiecesJoinIntoOneStreamWithTheWholeCrc) {
    struct Case {
        std::string label;
        std::string data;
    };
    const std::string text = logLines(3 * PIECE + 12345);
    // Noise makes libdeflate end pieces with stored blocks, which end on a byte boundary.
    const std::string mixed = logLines(PIECE + 100) + noise(PIECE) + logLines(PIECE / 2);
    const std::vector<Case> cases = {
        {"empty", ""},
        {"a few bytes", "short\n"},
        {"exactly one piece", logLines(PIECE)},
        {"one byte more than a piece", logLines(PIECE + 1)},
        {"several pieces of text", text},
        {"noise between text", mixed},
        {"zeros", std::string(2 * PIECE + 7, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (const unsigned threads : {1u, 3u}) {
            SCOPED_TRACE(threads);
            const Joined joined = deflateInPieces(c.data, threads);
            EXPECT_EQ(inflateRaw(joined.stream), c.data);
            EXPECT_EQ(joined.crc,
                      static_cast<std::uint32_t>(crc32_z(
                          0, reinterpret_cast<const Bytef*>(c.data.data()), c.data.size())));
        }
    }
}

TEST(DeflatePoolTest, BytesDoNotDependOnTheNumberOfThreads) {
    const std::string data = logLines(2 * PIECE) + noise(PIECE / 3) + logLines(3 * PIECE);
    const std::string one = deflateInPieces(data, 1).stream;
    for (const unsigned threads : {2u, 4u, 8u}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(deflateInPieces(data, threads).stream, one);
    }
    // Text of this kind shrinks well; a broken join would not.
    EXPECT_LT(one.size(), data.size() / 2);
}
