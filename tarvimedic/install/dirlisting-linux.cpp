#include "tarvimedic/install/dirlisting.hpp"

#include "tarvimedic/util/fileio.hpp"

#include <cerrno>
#include <climits>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvimedic {

namespace {

std::error_code lastError() {
    return {errno, std::generic_category()};
}

// Reads the entries of the open directory `fd` with getdents64 into one reused buffer (no
// stream object per directory), calling `onEntry(dirent64&)` for each but "." and "..".
template <class OnEntry>
std::error_code readEntries(int fd, ListingBuffer& buffer, OnEntry onEntry) {
    for (;;) {
        const ssize_t n = ::getdents64(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        if (n == 0) {
            return {};
        }
        for (ssize_t at = 0; at < n;) {
            auto* entry = reinterpret_cast<dirent64*>(buffer.data() + at);
            at += entry->d_reclen;
            if (isSelfOrParent(entry->d_name)) {
                continue;
            }
            onEntry(*entry);
        }
    }
}

// Whether an entry is a directory of the tree (no symbolic link), or the error that keeps its
// kind unknown. An entry gone since the listing, or one that the missing search right on the
// directory hides, is none: it could not be examined anyway.
std::error_code isRealDirectory(int dirFd, const dirent64& entry, bool& directory) {
    if (entry.d_type != DT_UNKNOWN) {
        directory = entry.d_type == DT_DIR;
        return {};
    }
    // Some file systems do not report entry types; ask without following a link.
    struct stat st {};
    if (::fstatat(dirFd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const std::error_code error = lastError();
        directory = false;
        return isGone(error) || isPermissionError(error) ? std::error_code() : error;
    }
    directory = S_ISDIR(st.st_mode);
    return {};
}

std::error_code openDirectory(const DirectoryAt& where, Links links, UniqueFd& out) {
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;
    if (links == Links::refuse) {
        flags |= O_NOFOLLOW;
    }
    const int fd = where.parent ? ::openat(where.parent.get(), where.name, flags)
                                : ::openat(AT_FDCWD, where.path.c_str(), flags);
    if (fd < 0) {
        return lastError();
    }
    out.reset(fd);
    return {};
}

std::error_code identityOf(int fd, DirectoryIdentity& identity) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return lastError();
    }
    identity = {true, st.st_dev, st.st_ino};
    return {};
}

} // namespace

ListingBuffer makeListingBuffer() {
    return ListingBuffer(std::size_t{64} * 1024);
}

std::error_code listDirectory(const DirectoryAt& where, Links links, ListingBuffer& buffer,
                              Listing& listing) {
    if (std::error_code error = openDirectory(where, links, listing.dir)) {
        return error;
    }
    const int fd = listing.dir.get();
    if (std::error_code error = identityOf(fd, listing.identity)) {
        return error;
    }
    // An entry whose kind cannot be learnt fails the listing like a failed read: it may be a
    // subdirectory, and skipping it silently could lose what lies below.
    std::error_code kindError;
    const std::error_code error = readEntries(fd, buffer, [&](const dirent64& entry) {
        const std::string_view name(entry.d_name);
        listing.test.seeEntry(name);
        bool directory = false;
        if (std::error_code failed = isRealDirectory(fd, entry, directory); failed && !kindError) {
            kindError = failed;
        }
        if (directory) {
            listing.subdirs.append(name);
            listing.subdirs.push_back('\0');
        }
    });
    return error ? error : kindError;
}

std::error_code listSvxDirectory(const DirectoryAt& where, ListingBuffer& buffer,
                                 InstallationTest& test) {
    UniqueFd svx;
    if (std::error_code error = openDirectory(where, Links::follow, svx)) {
        return error;
    }
    return readEntries(svx.get(), buffer,
                       [&](const dirent64& entry) { test.seeSvxEntry(entry.d_name); });
}

std::error_code reopenDirectory(const std::string& path, const DirectoryIdentity& identity,
                                UniqueFd& out) {
    const UniqueFd none;
    UniqueFd dir;
    if (std::error_code error = openDirectory({none, nullptr, path}, Links::refuse, dir)) {
        return error;
    }
    DirectoryIdentity found;
    if (std::error_code error = identityOf(dir.get(), found)) {
        return error;
    }
    if (!sameDirectory(found, identity)) {
        return std::make_error_code(std::errc::no_such_file_or_directory);
    }
    out = std::move(dir);
    return {};
}

bool isOutOfDescriptors(std::error_code error) {
    return error == std::errc::too_many_files_open ||
           error == std::errc::too_many_files_open_in_system;
}

std::string joinEntryPath(const std::string& dir, std::string_view name) {
    std::string path;
    path.reserve(dir.size() + 1 + name.size());
    path = dir;
    if (!path.empty() && path.back() != '/') {
        path.push_back('/');
    }
    path.append(name);
    return path;
}

bool isNameablePath(const std::string& path) {
    return path.size() < PATH_MAX;
}

} // namespace tarvimedic
