#pragma once
// What goes into the archive of a log larger than its limit ("maxLogFileBytes"): the bytes from
// the first line start inside its last `limit` bytes up to the size it had when its entry
// began, behind one added first line that says how many bytes were left out and why. The tail
// is read from its offset: nothing before it is read, whatever the file's size.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tarvimedic {

// "[TarviMedic: the first 68,157,440 bytes of this file were left out (maxLogFileBytes)]\n"
std::string cutLogFirstLine(std::uint64_t leftOutBytes);

class LogTail {
public:
    // `fd` is open for reading on the file at `path`; `size` is its size when its entry began,
    // larger than `limit` (at least 1). Every byte read from the file is added to `bytesRead`.
    LogTail(int fd, const std::string& path, std::uint64_t size, std::uint64_t limit,
            std::uint64_t& bytesRead);

    // Fills `buffer` with the next piece of the entry (the first line, then the kept bytes) and
    // returns how many bytes it put there, 0 at the end. Throws
    // std::filesystem::filesystem_error naming the file when it cannot be read.
    std::size_t read(std::span<char> buffer);

    // How many bytes at the start of the file are left out; known once `read` was called.
    std::uint64_t leftOut() const { return _start; }

private:
    void _findStart();
    std::size_t _readFile(std::span<char> buffer);
    void _seek(std::uint64_t offset);

    int _fd;
    const std::string& _path;
    std::uint64_t _size;
    std::uint64_t _limit;
    std::uint64_t& _bytesRead;
    // The file position of the next read.
    std::uint64_t _position = 0;
    std::uint64_t _start = 0;
    bool _started = false;
    // The first line, then the kept bytes that finding their start has read already.
    std::string _pending;
    std::size_t _pendingDone = 0;
};

} // namespace tarvimedic
