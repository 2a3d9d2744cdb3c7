#pragma once
// An owned C stream (std::FILE*), closed when its owner goes, for libraries that read through a
// FILE* (libcurl's upload reads the archive from one).

#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>

namespace tarvimedic {

class StdioFile {
public:
    StdioFile() = default;
    ~StdioFile();
    StdioFile(StdioFile&& other) noexcept;
    StdioFile& operator=(StdioFile&& other) noexcept;
    StdioFile(const StdioFile&) = delete;
    StdioFile& operator=(const StdioFile&) = delete;

    // Opens `path` for reading bytes. On failure returns an empty owner and sets `ec` to the
    // system's error.
    static StdioFile openForReading(const std::string& path, std::error_code& ec) noexcept;

    std::FILE* get() const { return _file; }
    explicit operator bool() const { return _file != nullptr; }

    // What the open file is, taken from the open file itself, so that it describes what will be
    // read even when its path is replaced or removed meanwhile.
    struct Status {
        bool isDirectory = false;
        std::uint64_t size = 0;
    };
    // Throws std::system_error when the system cannot tell, std::logic_error when empty.
    Status status() const;

private:
    explicit StdioFile(std::FILE* file)
        : _file(file) {}

    std::FILE* _file = nullptr;
};

} // namespace tarvimedic
