/*
 * Checks sha256Hex against fixed lowercase hex digests. The inputs include an empty string, an
 * embedded NUL byte kept by the length-taking string constructor, and a million-byte input
 * spanning many blocks.
 */
#include "tarvimedic/util/sha256.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvimedic {
namespace {

TEST(Sha256, KnownDigests) {
    struct Case {
        std::string data;
        std::string digest;
    };
    const std::vector<Case> cases = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // A Docker context name; the docker command keeps the context under this digest.
        {"remote", "b71199ebd070b36beab7317920c2c2f1d777df8d05e5527d8458fda57cb17a7a"},
        {std::string("a\0b", 3),
         "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        // Only the first ten bytes go into the trace, so the million-character case does not flood
        // the failure output.
        SCOPED_TRACE(c.data.substr(0, 10));
        EXPECT_EQ(sha256Hex(c.data), c.digest);
    }
}

} // namespace
} // namespace tarvimedic
