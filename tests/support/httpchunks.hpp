#pragma once
// HTTP/1.1 chunked transfer coding of a body, for the stand-in servers and answers of tests.

#include <cstddef>
#include <cstdio>
#include <string>

namespace tarvimedic::test {

// `body` in chunks of `chunkSize` bytes, each behind its size in hex, then the last chunk.
inline std::string chunkedBody(const std::string& body, std::size_t chunkSize) {
    std::string text;
    for (std::size_t at = 0; at < body.size(); at += chunkSize) {
        const std::string chunk = body.substr(at, chunkSize);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
        text += size + chunk + "\r\n";
    }
    return text + "0\r\n\r\n";
}

} // namespace tarvimedic::test
