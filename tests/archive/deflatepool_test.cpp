// Pieces compressed on the pool join into one DEFLATE stream that zlib reads back whole, with
// the same bytes for any number of threads; pieces not worth compressing come back as they are,
// and framed as stored blocks they join the stream too.

#include "tarvimedic/archive/deflatepool.hpp"
#include "tarvimedic/archive/storedblocks.hpp"

#include "support/files.hpp"
#include "support/zlibdata.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace tarvimedic::zip;
using tarvimedic::test::inflateRaw;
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
    // Which pieces came back uncompressed.
    std::vector<bool> stored;
};

// A stored piece as the archive writes it inside a DEFLATE stream.
std::string storedBlocks(const std::vector<char>& data, bool final) {
    std::string out;
    forEachStoredBlock(data.size(), final, [&](std::uint64_t at, std::size_t length, bool end) {
        const auto header = storedBlockHeader(length, end);
        out.append(header.data(), header.size());
        out.append(data.data() + at, length);
    });
    return out;
}

// Cuts `data` into whole pieces (the last one shorter), compresses them on `threads` threads and
// joins the results in order, the stored ones framed as stored blocks.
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
        const DeflateJob& job = *jobs[i];
        joined.stored.push_back(job.stored);
        if (job.stored) {
            EXPECT_EQ(job.compressed.size(), job.inputSize);
            joined.stream += storedBlocks(job.compressed, job.last);
        } else {
            joined.stream.append(job.compressed.begin(), job.compressed.end());
        }
        joined.crc = i == 0
                         ? jobs[i]->crc
                         : static_cast<std::uint32_t>(crc32_combine(
                               joined.crc, jobs[i]->crc, static_cast<z_off_t>(jobs[i]->inputSize)));
    }
    return joined;
}

} // namespace

TEST(DeflatePoolTest, PiecesJoinIntoOneStreamWithTheWholeCrc) {
    struct Case {
        std::string label;
        std::string data;
        std::vector<bool> stored;
    };
    const std::string text = logLines(3 * PIECE + 12345);
    // The piece that is mostly noise is stored; the text around it is compressed.
    const std::string mixed = logLines(PIECE + 100) + noise(PIECE) + logLines(PIECE / 2);
    const std::vector<Case> cases = {
        {"empty", "", {true}},
        {"a few bytes", "short\n", {true}},
        {"exactly one piece", logLines(PIECE), {false}},
        {"one byte more than a piece", logLines(PIECE + 1), {false, true}},
        {"several pieces of text", text, {false, false, false, false}},
        {"noise between text", mixed, {false, true, false}},
        {"noise after text", logLines(PIECE) + noise(PIECE + 9), {false, true, true}},
        {"zeros", std::string(2 * PIECE + 7, '\0'), {false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (const unsigned threads : {1u, 3u}) {
            SCOPED_TRACE(threads);
            const Joined joined = deflateInPieces(c.data, threads);
            EXPECT_EQ(inflateRaw(joined.stream), c.data);
            EXPECT_EQ(joined.stored, c.stored);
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
