#pragma once
// Small helpers for building fixture trees in tests.

#include <cstddef>
#include <string>
#include <vector>

namespace tarvimedic::test {

// Writes `content` to `path`, creating parent directories.
void writeFile(const std::string& path, const std::string& content);

// Bytes that deflate cannot shrink (the archive stores them as they are), the same for the same
// seed.
std::string noise(std::size_t size, unsigned seed = 7);

// Noise written in base64 digits: DEFLATE shrinks it by only a quarter, and slowly, so that
// compressing it takes a while; the same for the same seed.
std::string base64Noise(std::size_t size, unsigned seed = 7);

// Lines like a server log's with varied fields (times, ids, durations), the same for the same
// seed: DEFLATE shrinks them about four times, and what it makes does not shrink again.
std::string variedLogLines(std::size_t size, unsigned seed = 7);

// The whole content of `path`.
std::string readFile(const std::string& path);

// The names of the entries of directory `dir`, sorted.
std::vector<std::string> sortedNames(const std::string& dir);

// The permission bits (07777) of `path`, not following a final symbolic link.
unsigned permissionsOf(const std::string& path);

#ifndef _WIN32
// Sets the process's umask for its lifetime (child processes inherit it) and restores the
// earlier one at the end.
class ScopedUmask {
public:
    explicit ScopedUmask(unsigned mask);
    ~ScopedUmask();
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    unsigned _previous;
};
#endif

} // namespace tarvimedic::test
