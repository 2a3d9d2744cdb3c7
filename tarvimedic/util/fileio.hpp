#pragma once
// File I/O on descriptors: status and opening, reads and writes that resume after a signal, and
// the system calls of a file written under a temporary name (util/pendingfile). Failures come
// back as error codes so that each caller names what failed in its own words.

#include "tarvimedic/util/uniquefd.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace tarvimedic {

// The standard library's path of the UTF-8 (on POSIX systems: any bytes) text `text`, and the
// text of a path. The path's own narrow constructor and string() would read and write the
// legacy code page on Windows and change every character outside it.
inline std::filesystem::path pathFromUtf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}
inline std::string utf8FromPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// What a file is, as far as the program asks: its type, size, modification time, mode and
// identity. Taken from the open file where one is at hand, so that it describes what is read.
struct FileStatus {
    bool isRegular = false;
    bool isDirectory = false;
    std::uint64_t size = 0;
    // Seconds since the epoch.
    std::int64_t modified = 0;
    // Type and permission bits in POSIX form (st_mode), as an archive's entries record them.
    std::uint32_t mode = 0;
    // Together these name the file on its machine.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool isSameFile(const FileStatus& other) const {
        return device == other.device && inode == other.inode;
    }
};

// The status of the file at `path`, following links.
std::error_code fileStatus(const std::string& path, FileStatus& status);
// The status of the open file `fd`.
std::error_code fileStatus(int fd, FileStatus& status);

// How an open for reading treats a special file.
enum class OpenWait {
    // As the system does: opening a named pipe waits for its writer. Ctrl+C ends the wait by
    // throwing Interrupted.
    yes,
    // Never blocks (for paths already seen to be regular files, should one be swapped meanwhile).
    no,
};

// Opens `path` for reading; never inherited by child processes, never becomes a controlling
// terminal. An empty owner and `error` set when the system refuses.
UniqueFd openForReading(const std::string& path, std::error_code& error,
                        OpenWait wait = OpenWait::yes);

// Creates the file at `path`, or empties it when it exists, for writing (and reading back what
// was written), with the permission bits `mode` for a new file (subject to the umask). Never
// inherited by child processes.
UniqueFd createForWriting(const std::string& path, std::uint32_t mode, std::error_code& error);

// Sets the permission bits of the open file `fd` to exactly `mode`.
std::error_code setPermissions(int fd, std::uint32_t mode);

// Cuts the open file `fd` to `size` bytes.
std::error_code truncateFile(int fd, std::uint64_t size);

// Renames `from` to `to`, replacing a file there. Fails with std::errc::cross_device_link when
// the two are on different file systems.
std::error_code renameFile(const std::string& from, const std::string& to);

// Tells the system that `fd` will be read once from start to end; only a hint.
void adviseSequentialRead(int fd);

// True when `path` names a directory this process may create files in.
bool isWritableDirectory(const std::string& path);

// Creates a new directory, readable, writable and searchable by the owner only, from `path`,
// whose last six characters ("XXXXXX") are replaced to make a name that does not exist yet.
// `path` receives the name made.
std::error_code createUniqueDirectory(std::string& path);

// Creates a new file, readable and writable by the owner only, from `path`, whose last six
// characters ("XXXXXX") are replaced to make a name that does not exist yet. `path` receives the
// name made. Never inherited by child processes.
UniqueFd createUniqueFile(std::string& path, std::error_code& error);

// Removes the file at `path`.
std::error_code removeFile(const std::string& path);

// Flushes what was written to `fd` to the disk.
std::error_code syncToDisk(int fd);

// Reads up to `buffer.size()` bytes of `fd` into `buffer`; `count` receives how many, 0 at the
// end. A read that a signal cuts short is tried again, unless it was Ctrl+C: then
// `throwIfInterrupted` throws, so that a read waiting on a terminal or pipe ends.
std::error_code readSome(int fd, std::span<char> buffer, std::size_t& count);

// Moves the file position of `fd` to `offset` bytes from its start, so that a read begins
// there without reading what stands before it.
std::error_code seekTo(int fd, std::uint64_t offset);

// Reads `fd` from where it stands to its end and appends what it read to `out`.
std::error_code readToEnd(int fd, std::string& out);

// Writes all of `data` to `fd`, resuming after short writes and signals.
std::error_code writeAll(int fd, std::string_view data);

// Writes all of `data` at `offset` of `fd` without moving its file position.
std::error_code writeAllAt(int fd, std::string_view data, std::uint64_t offset);

// Fills `buffer` from `offset` of `fd` without moving its file position, resuming after short
// reads and signals; a file that ends before `buffer` is full fails with std::errc::io_error.
std::error_code readAllAt(int fd, std::span<char> buffer, std::uint64_t offset);

// True for the errors that say access was refused (EACCES, EPERM).
bool isPermissionError(std::error_code error);

// True for the errors that say a path leads to no file (any more): it vanished, a component is
// not a directory, a link dangles or loops.
bool isGone(std::error_code error);

// True for "." and "..", the entries of every directory that name itself and its parent.
bool isSelfOrParent(std::string_view name);

} // namespace tarvimedic
