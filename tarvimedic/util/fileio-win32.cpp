// File I/O on Windows. A descriptor is a C runtime descriptor that owns a Windows handle
// (_open_osfhandle); every read, write and status goes to the handle itself. Files are opened
// with every share mode, so that an open file can be renamed or removed as on POSIX systems.

#include "tarvimedic/util/fileio.hpp"

#include "tarvimedic/util/interrupt.hpp"
#include "tarvimedic/util/win32api.hpp"

#include <array>
#include <cerrno>
#include <random>
#include <utility>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace tarvimedic {
namespace {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Seconds between 1601-01-01 (FILETIME's epoch) and 1970-01-01.
constexpr std::int64_t EPOCH_DIFFERENCE = 11644473600LL;

HANDLE handleOf(int fd) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

// Wraps `handle` in a descriptor; the descriptor owns it from then on.
UniqueFd adopt(HANDLE handle, int flags, std::error_code& error) {
    if (handle == INVALID_HANDLE_VALUE) {
        error = win32::lastError();
        return {};
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (fd < 0) {
        error = std::error_code(EMFILE, std::generic_category());
        ::CloseHandle(handle);
        return {};
    }
    error.clear();
    return UniqueFd(fd);
}

HANDLE openHandle(const std::string& path, DWORD access, DWORD disposition, DWORD flags) {
    return ::CreateFileW(win32::toWide(path).c_str(), access, SHARE_ALL, nullptr, disposition,
                         flags, nullptr);
}

std::error_code statusOf(HANDLE handle, FileStatus& status) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(handle, &info) == 0) {
        return win32::lastError();
    }
    const bool directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    status.isDirectory = directory;
    status.isRegular = !directory && ::GetFileType(handle) == FILE_TYPE_DISK;
    status.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
        info.ftLastWriteTime.dwLowDateTime;
    status.modified = static_cast<std::int64_t>(ticks / 10000000ULL) - EPOCH_DIFFERENCE;
    // The mode a POSIX reader of the archive expects: the type, and read-only or not.
    const std::uint32_t type = directory ? 0040000 : 0100000;
    const std::uint32_t permissions = readOnly ? 0444 : 0666;
    status.mode = type | permissions | (directory ? 0111 : 0);
    status.device = info.dwVolumeSerialNumber;
    status.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return {};
}

std::string randomName(std::size_t length) {
    static constexpr std::string_view LETTERS = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 engine(std::random_device{}() ^
                                        static_cast<std::uint64_t>(::GetTickCount64()));
    std::uniform_int_distribution<std::size_t> pick(0, LETTERS.size() - 1);
    std::string name;
    for (std::size_t i = 0; i < length; ++i) {
        name.push_back(LETTERS[pick(engine)]);
    }
    return name;
}

// Calls `create` on `path` with its last six characters replaced by random letters and digits
// until it succeeds or fails for another reason than an existing name; `path` receives the name
// made. mkdtemp and mkstemp do the same on POSIX systems.
template <class Create> std::error_code createUnderUniqueName(std::string& path, Create create) {
    const std::string stem = path.substr(0, path.size() - std::min<std::size_t>(path.size(), 6));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = stem + randomName(6);
        const std::error_code error = create(candidate);
        if (!error) {
            path = candidate;
            return {};
        }
        if (error != std::errc::file_exists) {
            return error;
        }
    }
    return std::make_error_code(std::errc::file_exists);
}

} // namespace

std::error_code fileStatus(const std::string& path, FileStatus& status) {
    // Opening follows links, as stat does; backup semantics lets a directory be opened.
    const HANDLE handle =
        openHandle(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE) {
        return win32::lastError();
    }
    const std::error_code error = statusOf(handle, status);
    ::CloseHandle(handle);
    return error;
}

std::error_code fileStatus(int fd, FileStatus& status) {
    return statusOf(handleOf(fd), status);
}

// Windows has no named pipes in the file system and no controlling terminal: `wait` changes
// nothing. A directory opens (as on POSIX systems), and reading it then fails.
UniqueFd openForReading(const std::string& path, std::error_code& error, OpenWait) {
    return adopt(openHandle(path, GENERIC_READ, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS),
                 _O_RDONLY, error);
}

UniqueFd createForWriting(const std::string& path, std::uint32_t mode, std::error_code& error) {
    UniqueFd file =
        adopt(openHandle(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL),
              _O_RDWR, error);
    if (file) {
        error = setPermissions(file.get(), mode);
    }
    return file;
}

// Windows keeps access rights in the file's access control list, which it inherits from its
// directory; of the permission bits only "not writable" has a counterpart, the read-only
// attribute.
std::error_code setPermissions(int fd, std::uint32_t mode) {
    FILE_BASIC_INFO info{};
    const HANDLE handle = handleOf(fd);
    if (::GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info) == 0) {
        return win32::lastError();
    }
    const bool readOnly = (mode & 0200) == 0;
    DWORD attributes = info.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (readOnly) {
        attributes |= FILE_ATTRIBUTE_READONLY;
    }
    if (attributes == info.FileAttributes) {
        return {};
    }
    info.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    if (::SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof info) == 0) {
        return win32::lastError();
    }
    return {};
}

std::error_code truncateFile(int fd, std::uint64_t size) {
    FILE_END_OF_FILE_INFO info{};
    info.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (::SetFileInformationByHandle(handleOf(fd), FileEndOfFileInfo, &info, sizeof info) == 0) {
        return win32::lastError();
    }
    return {};
}

std::error_code renameFile(const std::string& from, const std::string& to) {
    if (::MoveFileExW(win32::toWide(from).c_str(), win32::toWide(to).c_str(),
                      MOVEFILE_REPLACE_EXISTING) == 0) {
        return win32::lastError();
    }
    return {};
}

void adviseSequentialRead(int) {}

bool isWritableDirectory(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    FileStatus status;
    if (fileStatus(path, status) || !status.isDirectory) {
        return false;
    }
    // Access control lists decide; the one sure test is to create a file there.
    const std::string probe = path + "\\tarvimedic-probe-" + randomName(8);
    const HANDLE handle = openHandle(probe, GENERIC_WRITE, CREATE_NEW,
                                     FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    ::CloseHandle(handle);
    return true;
}

std::error_code createUniqueDirectory(std::string& path) {
    return createUnderUniqueName(path, [](const std::string& candidate) {
        return ::CreateDirectoryW(win32::toWide(candidate).c_str(), nullptr) != 0
                   ? std::error_code()
                   : win32::lastError();
    });
}

std::error_code seekTo(int fd, std::uint64_t offset) {
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    if (::SetFilePointerEx(handleOf(fd), position, nullptr, FILE_BEGIN) == 0) {
        return win32::lastError();
    }
    return {};
}

std::error_code readSome(int fd, std::span<char> buffer, std::size_t& count) {
    const HANDLE handle = handleOf(fd);
    for (;;) {
        DWORD done = 0;
        const auto wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1U << 30));
        if (::ReadFile(handle, buffer.data(), wanted, &done, nullptr) != 0) {
            count = done;
            return {};
        }
        const DWORD error = ::GetLastError();
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
            // The writer of a pipe went away: the end of the data.
            count = 0;
            return {};
        }
        if (error != ERROR_OPERATION_ABORTED) {
            return win32::errorFrom(error);
        }
        // Ctrl+C cancelled the read.
        throwIfInterrupted();
    }
}

std::error_code writeAll(int fd, std::string_view data) {
    const HANDLE handle = handleOf(fd);
    while (!data.empty()) {
        DWORD done = 0;
        const auto wanted = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1U << 30));
        if (::WriteFile(handle, data.data(), wanted, &done, nullptr) == 0) {
            return win32::lastError();
        }
        data.remove_prefix(done);
    }
    return {};
}

std::error_code writeAllAt(int fd, std::string_view data, std::uint64_t offset) {
    const HANDLE handle = handleOf(fd);
    while (!data.empty()) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset & 0xffffffffULL);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD done = 0;
        const auto wanted = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1U << 30));
        if (::WriteFile(handle, data.data(), wanted, &done, &at) == 0) {
            return win32::lastError();
        }
        data.remove_prefix(done);
        offset += done;
    }
    return {};
}

std::error_code readAllAt(int fd, std::span<char> buffer, std::uint64_t offset) {
    const HANDLE handle = handleOf(fd);
    while (!buffer.empty()) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset & 0xffffffffULL);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD done = 0;
        const auto wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1U << 30));
        if (::ReadFile(handle, buffer.data(), wanted, &done, &at) == 0) {
            const DWORD error = ::GetLastError();
            return error == ERROR_HANDLE_EOF ? std::make_error_code(std::errc::io_error)
                                             : win32::errorFrom(error);
        }
        if (done == 0) {
            return std::make_error_code(std::errc::io_error);
        }
        buffer = buffer.subspan(done);
        offset += done;
    }
    return {};
}

UniqueFd createUniqueFile(std::string& path, std::error_code& error) {
    UniqueFd file;
    error = createUnderUniqueName(path, [&](const std::string& candidate) {
        std::error_code created;
        file = adopt(
            openHandle(candidate, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL),
            _O_RDWR, created);
        return created;
    });
    return file;
}

std::error_code removeFile(const std::string& path) {
    if (::DeleteFileW(win32::toWide(path).c_str()) == 0) {
        return win32::lastError();
    }
    return {};
}

std::error_code syncToDisk(int fd) {
    if (::FlushFileBuffers(handleOf(fd)) == 0) {
        return win32::lastError();
    }
    return {};
}

} // namespace tarvimedic
