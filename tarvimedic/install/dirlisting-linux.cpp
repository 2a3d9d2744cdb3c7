#include "tarvimedic/install/dirlisting-linux.hpp"

#include "tarvimedic/util/fileio.hpp"

#include <cerrno>
#include <string_view>
#include <system_error>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvimedic {

namespace {

// The error of a call that returned -errno.
std::error_code errorOf(int rc) {
    return {-rc, std::generic_category()};
}

// "svx" that is not a directory (a regular file, a dangling link, a loop of links) counts as no
// "svx" directory at all.
bool isNoDirectory(int error) {
    return error == ENOTDIR || error == ENOENT || error == ELOOP;
}

// Reads the entries of the open directory `fd` with getdents64 into one reused buffer (no
// stream object per directory), calling `onEntry(dirent64&)` for each but "." and "..";
// 0, or -errno when reading fails part way.
template <class OnEntry> int readEntries(int fd, ListingBuffer& buffer, OnEntry onEntry) {
    for (;;) {
        const ssize_t n = ::getdents64(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -errno;
        }
        if (n == 0) {
            return 0;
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

// Whether an entry is a directory of the tree (no symbolic link): 1 or 0, or -errno when its
// kind cannot be learnt. An entry gone since the listing, or one that the missing search right
// on the directory hides, is none: it could not be examined anyway.
int isRealDirectory(int dirFd, const dirent64& entry) {
    if (entry.d_type != DT_UNKNOWN) {
        return entry.d_type == DT_DIR ? 1 : 0;
    }
    // Some file systems do not report entry types; ask without following a link.
    struct stat st {};
    if (::fstatat(dirFd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        return isGone(errorOf(-error)) || isPermissionError(errorOf(-error)) ? 0 : -error;
    }
    return S_ISDIR(st.st_mode) ? 1 : 0;
}

// Shows the installation test the entries of the "svx" entry of a listed directory; -errno
// when "svx" cannot be listed.
int readSvxListing(Listing& listing, ListingBuffer& buffer) {
    UniqueFd svx;
    if (const int rc = openDirectory(listing.dir.get(), SVX_DIRECTORY_NAME.data(), true, svx);
        rc != 0) {
        return rc;
    }
    return readEntries(svx.get(), buffer,
                       [&](const dirent64& entry) { listing.test.seeSvxEntry(entry.d_name); });
}

} // namespace

ListingBuffer makeListingBuffer() {
    return ListingBuffer(std::size_t{64} * 1024);
}

int openDirectory(int at, const char* name, bool followLink, UniqueFd& out) {
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;
    if (!followLink) {
        flags |= O_NOFOLLOW;
    }
    const int fd = ::openat(at, name, flags);
    if (fd < 0) {
        return -errno;
    }
    out.reset(fd);
    return 0;
}

int reopenDirectory(const std::string& path, dev_t device, ino_t inode, UniqueFd& out) {
    UniqueFd dir;
    if (const int rc = openDirectory(AT_FDCWD, path.c_str(), false, dir); rc != 0) {
        return rc;
    }
    struct stat st {};
    if (::fstat(dir.get(), &st) != 0) {
        return -errno;
    }
    if (st.st_dev != device || st.st_ino != inode) {
        return -ENOENT;
    }
    out = std::move(dir);
    return 0;
}

int readListing(Listing& listing, ListingBuffer& buffer) {
    const int fd = listing.dir.get();
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return -errno;
    }
    listing.device = st.st_dev;
    listing.inode = st.st_ino;
    // An entry whose kind cannot be learnt fails the listing like a failed read: it may be a
    // subdirectory, and skipping it silently could lose what lies below.
    int kindError = 0;
    const int rc = readEntries(fd, buffer, [&](const dirent64& entry) {
        const std::string_view name(entry.d_name);
        listing.test.seeEntry(name);
        const int directory = isRealDirectory(fd, entry);
        if (directory < 0 && kindError == 0) {
            kindError = directory;
        }
        if (directory > 0) {
            listing.subdirs.append(name);
            listing.subdirs.push_back('\0');
        }
    });
    return rc != 0 ? rc : kindError;
}

bool isOutOfDescriptors(int error) {
    return error == EMFILE || error == ENFILE;
}

Outcome examine(int at, const char* name, ListingBuffer& buffer, Listing& listing) {
    int rc = openDirectory(at, name, false, listing.dir);
    if (rc != 0 && isGone(errorOf(rc))) {
        // Gone or replaced by something else since its parent was listed: no longer a
        // directory of the tree.
        return Outcome::skip;
    }
    if (rc == 0) {
        rc = readListing(listing, buffer);
    }
    if (isOutOfDescriptors(-rc)) {
        return Outcome::outOfDescriptors;
    }
    if (rc != 0) {
        return isPermissionError(errorOf(rc)) ? Outcome::skip : Outcome::fail;
    }
    if (listing.test.needsSvxListing()) {
        rc = readSvxListing(listing, buffer);
        if (isOutOfDescriptors(-rc)) {
            return Outcome::outOfDescriptors;
        }
        if (rc != 0 && !isPermissionError(errorOf(rc)) && !isNoDirectory(-rc)) {
            return Outcome::fail;
        }
        if (rc != 0) {
            return Outcome::descend; // an unreadable "svx" means no
        }
    }
    return listing.test.isInstallation() ? Outcome::installation : Outcome::descend;
}

} // namespace tarvimedic
