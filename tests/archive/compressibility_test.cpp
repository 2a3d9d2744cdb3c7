// Pieces are judged by their bytes: a compressed format's signature, or a trial compression that
// saves too little, says "store"; text says "deflate".

#include "tarvimedic/archive/compressibility.hpp"

#include "support/files.hpp"
#include "support/zlibdata.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tarvimedic::zip;
using tarvimedic::test::base64Noise;
using tarvimedic::test::gzipped;
using tarvimedic::test::noise;
using tarvimedic::test::variedLogLines;
using namespace std::string_literals;

namespace {

// 1 << 20 is 1,048,576 bytes, the size of a whole piece, used for the larger text, noise and zero
// samples below.
constexpr std::size_t PIECE = 1 << 20;

} // namespace

// Each case is checked two separate ways: compressedFormatOf must name the signature found at the
// start of the data (an empty string when there is none), and the probe's worthDeflating must give
// the expected verdict, where false means the piece is stored.
TEST(CompressibilityTest, SignaturesAndTrialsDecideWhatIsStored) {
    struct Case {
        std::string label;
        std::string data;
        std::string format; // the signature found, if any
        bool worthDeflating;
    };
    // Behind each signature stands text that would compress well: the signature alone decides.
    const std::string text = variedLogLines(64 << 10);
    // The 64 KiB of log text after the signature would pass the trial compression, so a false
    // verdict in these cases can only come from the signature.
    const auto behind = [&](const std::string& magic) { return magic + text; };
    // A real stream written by zlib, so the gzip header it produces must be recognised just as the
    // bare three magic bytes are.
    const std::string gzipFile = gzipped(variedLogLines(PIECE));
    // The near misses and the late gzip signature show that only the exact signature bytes at
    // offset zero count; empty input and six bytes are stored because a trial cannot shrink them.
    const std::vector<Case> cases = {
        {"log text", text, "", true},
        {"a whole piece of log text", variedLogLines(PIECE), "", true},
        {"gzip file from zlib", gzipFile, "gzip", false},
        {"gzip", behind("\x1f\x8b\x08"), "gzip", false},
        {"compress (.Z)", behind("\x1f\x9d\x90"), "compress", false},
        {"zip", behind("PK\x03\x04\x14\x00"s), "zip", false},
        {"zip, spanned", behind("PK\x07\x08PK\x03\x04"), "zip", false},
        {"bzip2", behind("BZh91AY&SY"), "bzip2", false},
        {"xz",
         behind("\xfd"
                "7zXZ\0\0"s),
         "xz", false},
        {"zstd", behind("\x28\xb5\x2f\xfd\x24"), "zstd", false},
        {"7z", behind("7z\xbc\xaf\x27\x1c\x00\x04"s), "7z", false},
        {"lz4 frame", behind("\x04\x22\x4d\x18\x64"), "lz4", false},
        {"lz4 legacy", behind("\x02\x21\x4c\x18"), "lz4", false},
        {"lzip", behind("LZIP\x01"), "lzip", false},
        {"lzop", behind("\x89LZO\0\r\n\x1a\n"s), "lzop", false},
        {"snappy framed", behind("\xff\x06\0\0sNaPpY"s), "snappy", false},
        {"rar", behind("Rar!\x1a\x07\x01"), "rar", false},
        {"png", behind("\x89PNG\r\n\x1a\n"), "png", false},
        {"jpeg", behind("\xff\xd8\xff\xe0"), "jpeg", false},
        {"gif 87a", behind("GIF87a"), "gif", false},
        {"gif 89a", behind("GIF89a"), "gif", false},
        {"a signature and nothing else", "\x1f\x8b\x08", "gzip", false},
        // Near misses are judged by the trial.
        {"BZh without a block size", behind("BZhx"), "", true},
        {"BZh with block size 0", behind("BZh0"), "", true},
        {"gzip magic with another method", behind("\x1f\x8b\x07"), "", true},
        {"zip's end record", behind("PK\x05\x06"), "", true},
        {"a gzip signature later in the piece", text + "\x1f\x8b\x08" + text, "", true},
        // No signature: the trial compression decides.
        {"noise", noise(PIECE), "", false},
        {"the middle of a gzip file", gzipped(variedLogLines(2 * PIECE)).substr(999), "", false},
        {"half noise, half text", noise(PIECE / 2) + variedLogLines(PIECE / 2), "", true},
        {"half text, half noise", variedLogLines(PIECE / 2) + noise(PIECE / 2), "", true},
        {"base64 of noise", base64Noise(PIECE, 3), "", true},
        {"zeros", std::string(PIECE, '\0'), "", true},
        {"empty", "", "", false},
        {"too short to shrink", "short\n", "", false},
    };
    // A single probe is reused for the cases in turn, so each expected verdict must hold whatever
    // cases ran before it.
    CompressibilityProbe probe;
    for (const Case& c : cases) {
        // The label is added to any failure reported by the two checks in this iteration.
        SCOPED_TRACE(c.label);
        EXPECT_EQ(compressedFormatOf(c.data), c.format);
        EXPECT_EQ(probe.worthDeflating(c.data), c.worthDeflating);
    }
}
