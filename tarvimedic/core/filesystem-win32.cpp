// The FileSystem facade's host operations on Windows: FindFirstFileExW lists directories,
// opening a file follows links as stat does.

#include "tarvimedic/core/directoryscan.hpp"
#include "tarvimedic/core/filesystem.hpp"
#include "tarvimedic/util/fileio.hpp"
#include "tarvimedic/util/win32api.hpp"
#include "tarvimedic/util/win32listing.hpp"

#include <filesystem>
#include <system_error>

#include <windows.h>

namespace tarvimedic {

namespace {

// A Windows path cannot hold a NUL byte, and one that is not UTF-8 has no UTF-16 form: such a
// path names nothing.
bool isRepresentable(const std::string& path) {
    return path.find('\0') == std::string::npos;
}

bool statusOf(const std::string& path, FileStatus& status) {
    try {
        return isRepresentable(path) && !fileStatus(path, status);
    } catch (const std::system_error&) {
        return false;
    }
}

std::string childPath(const std::string& dir, const std::string& name) {
    const bool separated = !dir.empty() && (dir.back() == '\\' || dir.back() == '/');
    return separated ? dir + name : dir + '\\' + name;
}

// Reads every entry of `path`, calling `onEntry(WIN32_FIND_DATAW&, name)`; returns the error
// that stopped it, or none.
template <class OnEntry> std::error_code readEntries(const std::string& path, OnEntry onEntry) {
    if (!isRepresentable(path) || path.empty()) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    return win32::listDirectory(path, childPath(path, "*"), onEntry);
}

[[noreturn]] void throwListError(const std::string& path, std::error_code error) {
    throw std::filesystem::filesystem_error("cannot list directory", std::filesystem::path(path),
                                            error);
}

} // namespace

std::string FileSystem::hostOsName() {
    return "nt";
}

bool FileSystem::exists(const std::string& path) const {
    FileStatus status;
    return statusOf(path, status);
}

bool FileSystem::isdir(const std::string& path) const {
    FileStatus status;
    return statusOf(path, status) && status.isDirectory;
}

bool FileSystem::isfile(const std::string& path) const {
    FileStatus status;
    return statusOf(path, status) && status.isRegular;
}

// A symbolic link (file or directory link); junctions and other reparse points are not links.
bool FileSystem::islink(const std::string& path) const {
    if (!isRepresentable(path)) {
        return false;
    }
    WIN32_FIND_DATAW data{};
    HANDLE find = INVALID_HANDLE_VALUE;
    try {
        find = ::FindFirstFileExW(win32::toWide(path).c_str(), FindExInfoBasic, &data,
                                  FindExSearchNameMatch, nullptr, 0);
    } catch (const std::system_error&) {
        return false;
    }
    if (find == INVALID_HANDLE_VALUE) {
        return false;
    }
    ::FindClose(find);
    return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           data.dwReserved0 == IO_REPARSE_TAG_SYMLINK;
}

std::vector<std::string> FileSystem::listdir(const std::string& path) const {
    std::vector<std::string> names;
    const std::error_code error = readEntries(
        path, [&](const WIN32_FIND_DATAW&, const std::string& name) { names.push_back(name); });
    if (error) {
        throwListError(path, error);
    }
    return names;
}

namespace detail {

std::optional<std::vector<ScannedEntry>> scanDirectory(const std::string& path) {
    std::vector<ScannedEntry> entries;
    const std::error_code error =
        readEntries(path, [&](const WIN32_FIND_DATAW& data, const std::string& name) {
            ScannedEntry scanned{name, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
            // A link or junction: what it leads to decides; one that cannot be examined counts
            // as a file.
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
                FileStatus status;
                scanned.isDirectory = statusOf(childPath(path, name), status) && status.isDirectory;
            }
            entries.push_back(std::move(scanned));
        });
    if (error) {
        return std::nullopt;
    }
    return entries;
}

std::string currentDirectory() {
    const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
    std::wstring buffer(size, L'\0');
    const DWORD length = size == 0 ? 0 : ::GetCurrentDirectoryW(size, buffer.data());
    if (length == 0 || length >= size) {
        throw std::filesystem::filesystem_error("cannot determine the current directory",
                                                win32::lastError());
    }
    buffer.resize(length);
    return win32::toUtf8(buffer);
}

} // namespace detail

} // namespace tarvimedic
