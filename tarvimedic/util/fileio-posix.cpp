/*
 * Implements the file I/O helpers on POSIX with system calls and reports failures as
 * std::error_code values built from errno, not as exceptions. Descriptors come back in UniqueFd
 * and are opened with O_CLOEXEC. The open and read loops retry a call broken by a signal (EINTR)
 * after throwIfInterrupted, which throws once a stop was requested; the write loops retry without
 * that check.
 */
#include "tarvimedic/util/fileio.hpp"

#include "tarvimedic/util/interrupt.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvimedic {
namespace {

// Must be called right after the failing call, before anything else can overwrite errno.
std::error_code lastError() {
    return {errno, std::generic_category()};
}

void fillStatus(const struct stat& st, FileStatus& status) {
    status.isRegular = S_ISREG(st.st_mode);
    status.isDirectory = S_ISDIR(st.st_mode);
    // A negative st_size is reported as 0, and only the whole seconds of the modification time are
    // kept.
    status.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    status.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    status.mode = static_cast<std::uint32_t>(st.st_mode);
    status.device = static_cast<std::uint64_t>(st.st_dev);
    status.inode = static_cast<std::uint64_t>(st.st_ino);
}

} // namespace

std::error_code fileStatus(const std::string& path, FileStatus& status) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return lastError();
    }
    fillStatus(st, status);
    return {};
}

std::error_code fileStatus(int fd, FileStatus& status) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return lastError();
    }
    fillStatus(st, status);
    return {};
}

// The signal handlers are installed without SA_RESTART, so Ctrl+C ends a blocking open (a
// named pipe without a writer) with EINTR.
UniqueFd openForReading(const std::string& path, std::error_code& error, OpenWait wait) {
    // With OpenWait::no, O_NONBLOCK keeps a FIFO that has no writer from blocking the open;
    // O_NOCTTY keeps a terminal from becoming the controlling terminal.
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | (wait == OpenWait::no ? O_NONBLOCK : 0);
    for (;;) {
        UniqueFd file(::open(path.c_str(), flags));
        if (file) {
            error.clear();
            return file;
        }
        // EINTR is retried only when no stop is pending; any other failure returns the empty
        // descriptor with `error` set.
        if (errno != EINTR) {
            error = lastError();
            return file;
        }
        throwIfInterrupted();
    }
}

UniqueFd createForWriting(const std::string& path, std::uint32_t mode, std::error_code& error) {
    UniqueFd file(
        ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode)));
    // `mode` applies only when the file is created and is reduced by the umask; an existing file
    // keeps its mode and is emptied by O_TRUNC.
    error = file ? std::error_code() : lastError();
    return file;
}

std::error_code setPermissions(int fd, std::uint32_t mode) {
    return ::fchmod(fd, static_cast<mode_t>(mode)) == 0 ? std::error_code() : lastError();
}

std::error_code truncateFile(int fd, std::uint64_t size) {
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0 ? std::error_code() : lastError();
}

std::error_code renameFile(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : lastError();
}

void adviseSequentialRead(int fd) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

bool isWritableDirectory(const std::string& path) {
    struct stat st {};
    // Creating entries in a directory needs both write and search rights, and access() checks them
    // for the real user ID.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::access(path.c_str(), W_OK | X_OK) == 0;
}

std::error_code createUniqueDirectory(std::string& path) {
    // mkdtemp rewrites its template in place, so it gets a writable, NUL-terminated copy; `path`
    // must end in "XXXXXX", and the name that was made is copied back only on success.
    std::vector<char> buffer(path.begin(), path.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        return lastError();
    }
    path = buffer.data();
    return {};
}

std::error_code seekTo(int fd, std::uint64_t offset) {
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0 ? std::error_code() : lastError();
}

std::error_code readSome(int fd, std::span<char> buffer, std::size_t& count) {
    for (;;) {
        // A return of 0 is the end of input and is passed on as count 0, not as an error.
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n >= 0) {
            count = static_cast<std::size_t>(n);
            return {};
        }
        if (errno != EINTR) {
            return lastError();
        }
        throwIfInterrupted();
    }
}

std::error_code writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        // write may take only part of the data; the remainder goes out in the next pass.
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::error_code writeAllAt(int fd, std::string_view data, std::uint64_t offset) {
    while (!data.empty()) {
        // pwrite leaves the file offset alone, so `offset` advances by hand after each partial
        // write.
        const ssize_t n = ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        data.remove_prefix(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
    return {};
}

std::error_code readAllAt(int fd, std::span<char> buffer, std::uint64_t offset) {
    while (!buffer.empty()) {
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        // End of file before the buffer is full becomes io_error, so success means every byte was
        // read.
        if (n == 0) {
            return std::make_error_code(std::errc::io_error);
        }
        buffer = buffer.subspan(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
    return {};
}

UniqueFd createUniqueFile(std::string& path, std::error_code& error) {
    std::vector<char> buffer(path.begin(), path.end());
    buffer.push_back('\0');
    // As for createUniqueDirectory, `path` must end in "XXXXXX"; mkostemp creates the file
    // exclusively, with owner-only permissions.
    UniqueFd file(::mkostemp(buffer.data(), O_CLOEXEC));
    if (!file) {
        error = lastError();
        return file;
    }
    error.clear();
    path = buffer.data();
    return file;
}

std::error_code removeFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0 ? std::error_code() : lastError();
}

// fsync returns once the file's data and metadata have reached the device, or with the device's
// error.
std::error_code syncToDisk(int fd) {
    return ::fsync(fd) == 0 ? std::error_code() : lastError();
}

} // namespace tarvimedic
