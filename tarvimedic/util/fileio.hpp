#pragma once
// File I/O on descriptors: reads and writes that resume after a signal, failures as error codes
// so that each caller names what failed in its own words, and a file written under a temporary
// name that takes its final name only when it is complete.

#include "tarvimedic/util/uniquefd.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace tarvimedic {

// Reads up to `buffer.size()` bytes of `fd` into `buffer`; `count` receives how many, 0 at the
// end. A read that a signal cuts short is tried again, unless it was Ctrl+C: then
// `throwIfInterrupted` throws, so that a read waiting on a terminal or pipe ends.
std::error_code readSome(int fd, std::span<char> buffer, std::size_t& count);

// Reads `fd` from where it stands to its end and appends what it read to `out`.
std::error_code readToEnd(int fd, std::string& out);

// Writes all of `data` to `fd`, resuming after short writes and signals.
std::error_code writeAll(int fd, std::string_view data);

// Writes all of `data` at `offset` of `fd` without moving its file position.
std::error_code writeAllAt(int fd, std::string_view data, std::uint64_t offset);

// True for the errors that say access was refused (EACCES, EPERM).
bool isPermissionError(std::error_code error);

// True for the errors that say a path leads to no file (any more): it vanished, a component is
// not a directory, a link dangles or loops.
bool isGone(std::error_code error);

// True for "." and "..", the entries of every directory that name itself and its parent.
bool isSelfOrParent(std::string_view name);

// A file written under a temporary name beside its target ("target.partXXXXXX"). Only
// `commit` gives it the target's name; otherwise the destructor removes it, so that no
// half-written file ever stands under the final name.
class PendingFile {
public:
    explicit PendingFile(std::string target);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Creates the temporary file, readable and writable by the owner only.
    std::error_code create();
    int fd() const { return _fd.get(); }
    // The temporary name, once created.
    const std::string& path() const { return _path; }

    // Flushes the contents to the disk and closes the file.
    std::error_code sync();
    // Renames the synced file to the target, replacing any file there.
    std::error_code commit();

private:
    std::string _target;
    std::string _path;
    UniqueFd _fd;
    bool _committed = false;
};

} // namespace tarvimedic
