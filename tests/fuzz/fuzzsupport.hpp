#pragma once
// Shared helpers of the libFuzzer harnesses: a check that stops the run with a message, and a
// scratch file that a harness rewrites with each input.

#include "tarvimedic/util/tempdirectory.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace tarvimedic::fuzz {

// Stops the run (libFuzzer then saves the input) when `condition` does not hold.
inline void check(bool condition, std::string_view what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()),
                     what.data());
        std::abort();
    }
}

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A file in a scratch directory of the process, holding the latest input.
class ScratchFile {
public:
    explicit ScratchFile(const std::string& name)
        : _path(_directory.path() + "/" + name) {}

    const std::string& write(std::string_view content) {
        std::ofstream out(_path, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.close();
        check(static_cast<bool>(out), "the scratch file is written");
        return _path;
    }

private:
    TempDirectory _directory;
    std::string _path;
};

// The input split at NUL bytes into texts.
inline std::vector<std::string> splitAtNul(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const auto nul = text.find('\0', from);
        parts.emplace_back(text.substr(from, nul - from));
        if (nul == std::string_view::npos) {
            return parts;
        }
        from = nul + 1;
    }
}

} // namespace tarvimedic::fuzz
