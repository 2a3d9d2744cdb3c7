#pragma once
// DEFLATE and gzip data for tests, made and read back with zlib, the reference implementation.

#include <string>

namespace tarvimedic::test {

// `data` as a gzip file (zlib at level 6), the way logrotate leaves a rotated log.
std::string gzipped(const std::string& data);

// The data of the raw DEFLATE stream `stream`; fails the test unless the stream is whole and
// ends exactly at its last byte.
std::string inflateRaw(const std::string& stream);

} // namespace tarvimedic::test
