/*
 * Carries out the FileSystem facade's host operations with POSIX calls, refusing any path that
 * holds a NUL byte before a C call sees it. Type tests use stat, which follows links; islink uses
 * lstat. listdir and scanDirectory both go through readEntries, which walks opendir/readdir and
 * returns the errno that stopped it. listdir turns that errno into a thrown filesystem_error,
 * while scanDirectory returns an empty optional so a walk can skip the directory.
 */
#include "tarvimedic/core/directoryscan.hpp"
#include "tarvimedic/core/filesystem.hpp"
#include "tarvimedic/util/fileio.hpp"

#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvimedic {

namespace {

// Deleter for DirHandle, so the directory stream is closed on every return from readEntries, and
// also when onEntry throws.
struct DirCloser {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// A C path cannot hold a NUL byte; such a name names nothing.
bool isRepresentable(const std::string& path) {
    return path.find('\0') == std::string::npos;
}

// False for a missing path, a dangling link, an unrepresentable name or one stat refuses, such as
// for lack of permission.
bool statOf(const std::string& path, struct stat& info) {
    return isRepresentable(path) && ::stat(path.c_str(), &info) == 0;
}

// The errno goes in the generic category so callers can compare it with std::errc values, as
// listdirIfReadable does.
[[noreturn]] void throwListError(const std::string& path, int error) {
    throw std::filesystem::filesystem_error("cannot list directory", std::filesystem::path(path),
                                            std::error_code(error, std::generic_category()));
}

// Reads every entry of `path`, calling `onEntry(dirent&)`; returns 0 or the errno that stopped it.
template <class OnEntry> int readEntries(const std::string& path, OnEntry onEntry) {
    if (!isRepresentable(path)) {
        return EINVAL;
    }
    DirHandle dir(::opendir(path.c_str()));
    if (!dir) {
        return errno;
    }
    while (true) {
        // readdir returns null both at the end and on failure, and only errno tells them apart, so
        // it is reset before each call; a clean end returns 0.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            return errno;
        }
        if (!isSelfOrParent(entry->d_name)) {
            onEntry(*entry);
        }
    }
}

} // namespace

std::string FileSystem::hostOsName() {
    return "posix";
}

bool FileSystem::exists(const std::string& path) const {
    struct stat info {};
    return statOf(path, info);
}

bool FileSystem::isdir(const std::string& path) const {
    struct stat info {};
    return statOf(path, info) && S_ISDIR(info.st_mode);
}

bool FileSystem::isfile(const std::string& path) const {
    struct stat info {};
    return statOf(path, info) && S_ISREG(info.st_mode);
}

bool FileSystem::islink(const std::string& path) const {
    struct stat info {};
    return isRepresentable(path) && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::vector<std::string> FileSystem::listdir(const std::string& path) const {
    std::vector<std::string> names;
    const int error =
        readEntries(path, [&](const dirent& entry) { names.emplace_back(entry.d_name); });
    // Names read before a failure are dropped along with the vector.
    if (error != 0) {
        throwListError(path, error);
    }
    return names;
}

namespace detail {

std::optional<std::vector<ScannedEntry>> scanDirectory(const std::string& path) {
    std::vector<ScannedEntry> entries;
    const int error = readEntries(path, [&](const dirent& entry) {
        ScannedEntry scanned{entry.d_name, entry.d_type == DT_DIR};
        // Links and file systems that do not report the kind need a look at the target; one
        // that cannot be examined counts as a file.
        if (entry.d_type == DT_LNK || entry.d_type == DT_UNKNOWN) {
            struct stat info {};
            // Joins without doubling the separator: "/" and "x" give "/x", "/opt" and "x" give
            // "/opt/x".
            const std::string full =
                path.ends_with('/') ? path + entry.d_name : path + '/' + entry.d_name;
            scanned.isDirectory = statOf(full, info) && S_ISDIR(info.st_mode);
        }
        entries.push_back(std::move(scanned));
    });
    if (error != 0) {
        return std::nullopt;
    }
    return entries;
}

std::string currentDirectory() {
    std::string buffer(256, '\0');
    // Retries with a doubled buffer (256, 512, 1024 ...) only while getcwd reports ERANGE, meaning
    // the path did not fit; any other errno is thrown.
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            throw std::filesystem::filesystem_error(
                "cannot determine the current directory",
                std::error_code(errno, std::generic_category()));
        }
        buffer.resize(buffer.size() * 2);
    }
    // getcwd leaves a NUL-terminated path inside the larger buffer; cutting at the first NUL keeps
    // just the path.
    buffer.resize(buffer.find('\0'));
    return buffer;
}

} // namespace detail

} // namespace tarvimedic
