/*
 * Builds gzip data and inflates raw DEFLATE streams with zlib for tests. gzipped compresses the
 * whole string in one deflate call and throws if zlib cannot finish. inflateRaw drains a
 * headerless stream through a 64 KiB buffer and uses gtest expectations to check that it ended
 * cleanly.
 */
#include "support/zlibdata.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <stdexcept>
#include <vector>

namespace tarvimedic::test {

std::string gzipped(const std::string& data) {
    z_stream z{};
    // Window bits 16 + 15: a gzip header and trailer around the DEFLATE stream.
    if (deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("cannot start gzip");
    }
    // The buffer holds deflateBound's worst case plus 32 bytes, so one Z_FINISH call is expected
    // to end the stream; if it does not, rc is not Z_STREAM_END and the call throws below.
    std::string out(deflateBound(&z, data.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    // Trim to the bytes zlib actually wrote.
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) {
        throw std::runtime_error("gzip did not finish");
    }
    return out;
}

std::string inflateRaw(const std::string& stream) {
    z_stream z{};
    // Negative window bits select raw DEFLATE, with no zlib or gzip header or trailer expected.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
        throw std::runtime_error("cannot start inflating");
    }
    std::string out;
    std::vector<char> buffer(1 << 16);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    int rc = Z_OK;
    // Each pass reuses the output buffer. The loop ends at Z_STREAM_END or at any error, including
    // Z_BUF_ERROR when the input runs out before the stream ends.
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer.data());
        z.avail_out = static_cast<uInt>(buffer.size());
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buffer.data(), buffer.size() - z.avail_out);
    }
    EXPECT_EQ(rc, Z_STREAM_END) << "the stream is not whole: " << (z.msg ? z.msg : "");
    // Leftover input means the stream ended before the last byte.
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the end of the stream";
    inflateEnd(&z);
    return out;
}

} // namespace tarvimedic::test
