/*
 * Writes, reads and lists files for test fixtures, and makes deterministic filler content. noise,
 * base64Noise and variedLogLines each draw from a std::mt19937_64 seeded with the caller's seed,
 * so equal seeds give equal bytes. ScopedUmask swaps the process umask for its lifetime and puts
 * back the previous one.
 */
#include "support/files.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string_view>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace tarvimedic::test {

void writeFile(const std::string& path, const std::string& content) {
    const std::filesystem::path p(path);
    // A bare file name has no parent, so there is nothing to create.
    if (p.has_parent_path()) {
        std::filesystem::create_directories(p.parent_path());
    }
    // Binary mode keeps the bytes unchanged; trunc replaces any earlier content.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
    // Checked after writing, so both a failed open and a failed write throw.
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::string noise(std::size_t size, unsigned seed) {
    std::mt19937_64 random(seed);
    std::string out(size, '\0');
    // Each draw fills 8 bytes, in host byte order.
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t value = random();
        std::memcpy(out.data() + i, &value, 8);
    }
    return out;
}

std::string base64Noise(std::size_t size, unsigned seed) {
    static constexpr std::string_view DIGITS =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out = noise(size, seed);
    for (char& c : out) {
        // 256 is a multiple of 64, so each digit stands for exactly four byte values.
        c = DIGITS[static_cast<unsigned char>(c) % DIGITS.size()];
    }
    return out;
}

std::string variedLogLines(std::size_t size, unsigned seed) {
    std::mt19937_64 random(seed);
    // A value from 0 to n-1, taken by remainder.
    const auto below = [&](std::uint64_t n) { return random() % n; };
    static constexpr const char* METHODS[] = {"GET", "POST", "PUT"};
    std::string out;
    char line[160];
    while (out.size() < size) {
        const int n = std::snprintf(
            line, sizeof line,
            "2024-05-01 12:%02u:%02u,%03u INFO [worker-%u] %s /api/v2/documents/%u took %u ms "
            "session %016llx\n",
            static_cast<unsigned>(below(60)), static_cast<unsigned>(below(60)),
            static_cast<unsigned>(below(1000)), static_cast<unsigned>(below(7)), METHODS[below(3)],
            static_cast<unsigned>(10000 + below(1990000)), static_cast<unsigned>(1 + below(500)),
            static_cast<unsigned long long>(random()));
        // snprintf returns the line's length. Whole lines are appended until size is reached, and
        // resize then cuts the last one, so the result is exactly size bytes.
        out.append(line, static_cast<std::size_t>(n));
    }
    out.resize(size);
    return out;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> sortedNames(const std::string& dir) {
    std::vector<std::string> names;
    // directory_iterator gives no fixed order, hence the sort. A missing directory throws
    // std::filesystem::filesystem_error.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

unsigned permissionsOf(const std::string& path) {
    // symlink_status describes a link itself, so a dangling link still gets its own permissions
    // reported rather than an error.
    const std::filesystem::file_status status = std::filesystem::symlink_status(path);
    if (!std::filesystem::exists(status)) {
        throw std::runtime_error("no such file: " + path);
    }
    return static_cast<unsigned>(status.permissions()) & 07777;
}

#ifndef _WIN32
ScopedUmask::ScopedUmask(unsigned mask)
    : _previous(::umask(static_cast<mode_t>(mask))) {}

ScopedUmask::~ScopedUmask() {
    ::umask(static_cast<mode_t>(_previous));
}
#endif

} // namespace tarvimedic::test
