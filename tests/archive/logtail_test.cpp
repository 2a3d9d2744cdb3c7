#include "tarvimedic/archive/logtail.hpp"

#include "support/files.hpp"
#include "tarvimedic/util/fileio.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace tarvimedic {
namespace {

// Everything a tail delivers, read through `pieceSize`-byte buffers, with the bytes it read.
struct TailRead {
    std::string entry;
    std::uint64_t leftOut = 0;
    std::uint64_t bytesRead = 0;
};

TailRead readTail(const std::string& path, std::uint64_t size, std::uint64_t limit,
                  std::size_t pieceSize = 7) {
    std::error_code error;
    const UniqueFd fd = openForReading(path, error);
    EXPECT_FALSE(error) << error.message();
    TailRead result;
    LogTail tail(fd.get(), path, size, limit, result.bytesRead);
    std::vector<char> buffer(pieceSize);
    for (std::size_t n = 0; (n = tail.read(buffer)) != 0;) {
        result.entry.append(buffer.data(), n);
    }
    result.leftOut = tail.leftOut();
    return result;
}

struct TailCase {
    std::string label;
    std::string content;
    std::uint64_t limit;
    std::uint64_t leftOut; // the bytes before the first kept byte
};

TEST(LogTailTest, KeepsWholeLinesFromInsideTheTail) {
    const std::string lines = "first line\nsecond line\nthird\n"; // 11 + 12 + 6 bytes
    const std::vector<TailCase> cases = {
        {"the tail begins inside a line: from the next one", lines, 15, 23},
        {"the tail begins at a line start: that line", lines, 18, 11},
        {"one byte of the tail: nothing after the last line feed", lines, 1, 29},
        {"the last line has no line end", "aaaa\nbbbb\ncc", 5, 10},
        {"no line starts inside the tail: the tail as it is", "0123456789abcdef", 6, 10},
        {"a line feed just before the tail", "abc\ndefgh", 5, 4},
        {"CRLF lines", "one\r\ntwo\r\nthree\r\n", 10, 10},
        {"one byte too many", "x\ny\n", 3, 2},
    };
    const TempDirectory dir;
    for (const TailCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.path() + "/server.log";
        test::writeFile(path, c.content);
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
            const TailRead read = readTail(path, c.content.size(), c.limit, piece);
            EXPECT_EQ(read.leftOut, c.leftOut);
            EXPECT_EQ(read.entry, cutLogFirstLine(c.leftOut) + c.content.substr(c.leftOut));
            // Nothing before the byte that precedes the tail is read.
            EXPECT_LE(read.bytesRead,
                      c.limit + 1 + (c.leftOut == c.content.size() - c.limit ? c.limit : 0));
        }
    }
}

TEST(LogTailTest, TheFirstLineCountsTheBytesLeftOut) {
    EXPECT_EQ(cutLogFirstLine(68157440),
              "[TarviMedic: the first 68,157,440 bytes of this file were left out "
              "(maxLogFileBytes)]\n");
    EXPECT_EQ(cutLogFirstLine(7),
              "[TarviMedic: the first 7 bytes of this file were left out (maxLogFileBytes)]\n");
}

// A log that grows while it is read keeps its tail up to the size it had when its entry began.
TEST(LogTailTest, StopsAtTheSizeTheEntryBeganWith) {
    const TempDirectory dir;
    const std::string path = dir.path() + "/server.log";
    const std::string before = "old 1\nold 2\nkept 3\nkept 4\n";
    test::writeFile(path, before + "written later\n");
    const TailRead read = readTail(path, before.size(), 14);
    EXPECT_EQ(read.entry, cutLogFirstLine(12) + "kept 3\nkept 4\n");
}

// A log that shrank below its tail before it was read gives the first line alone.
TEST(LogTailTest, AFileThatShrankEndsTheEntry) {
    const TempDirectory dir;
    const std::string path = dir.path() + "/server.log";
    test::writeFile(path, "short\n");
    const TailRead read = readTail(path, 1000, 100);
    EXPECT_EQ(read.entry, cutLogFirstLine(900));
}

} // namespace
} // namespace tarvimedic
