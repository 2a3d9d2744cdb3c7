#include "tarvimedic/install/dirsearch.hpp"

#include "tarvimedic/install/installationtest.hpp"

#include "tarvimedic/util/fileio.hpp"
#include "tarvimedic/util/interrupt.hpp"
#include "tarvimedic/util/uniquefd.hpp"

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvimedic {

namespace {

// Frames deeper than this give up their directory handle once listed and open their
// subdirectories by path instead, so that a very deep tree cannot exhaust the process's
// descriptors.
constexpr std::size_t HANDLE_BUDGET = 96;

// Opens `name` relative to `at` as a directory; -errno on failure.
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

// The error of a call that returned -errno.
std::error_code errorOf(int rc) {
    return {-rc, std::generic_category()};
}

// Reads the entries of the open directory `fd` with getdents64 into one reused buffer (no
// stream object per directory), calling `onEntry(dirent64&)` for each but "." and "..";
// 0, or -errno when reading fails part way.
template <class OnEntry> int readEntries(int fd, std::vector<char>& buffer, OnEntry onEntry) {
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

// One listing of a directory: what the installation test needs and the names to descend into.
struct Listing {
    UniqueFd dir;
    dev_t device = 0;
    ino_t inode = 0;
    InstallationTest test;
    // Names of the subdirectories that are not symbolic links, each followed by '\0'.
    std::string subdirs;
};

bool isRealDirectory(int dirFd, const dirent64& entry) {
    if (entry.d_type == DT_DIR) {
        return true;
    }
    if (entry.d_type != DT_UNKNOWN) {
        return false;
    }
    // Some file systems do not report entry types; ask without following a link.
    struct stat st {};
    return ::fstatat(dirFd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Reads every entry of the open directory; 0, or -errno when reading fails part way.
int readListing(Listing& listing, std::vector<char>& buffer) {
    const int fd = listing.dir.get();
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return -errno;
    }
    listing.device = st.st_dev;
    listing.inode = st.st_ino;
    return readEntries(fd, buffer, [&](const dirent64& entry) {
        const std::string_view name(entry.d_name);
        listing.test.seeEntry(name);
        if (isRealDirectory(fd, entry)) {
            listing.subdirs.append(name);
            listing.subdirs.push_back('\0');
        }
    });
}

// Shows the installation test the entries of the "svx" entry of a listed directory; -errno
// when "svx" cannot be listed.
int readSvxListing(Listing& listing, std::vector<char>& buffer) {
    UniqueFd svx;
    if (const int rc = openDirectory(listing.dir.get(), SVX_DIRECTORY_NAME.data(), true, svx);
        rc != 0) {
        return rc;
    }
    return readEntries(svx.get(), buffer,
                       [&](const dirent64& entry) { listing.test.seeSvxEntry(entry.d_name); });
}

enum class Outcome { installation, descend, skip, fail };

// Lists the directory `name` (relative to the open directory `at`, or a whole path with
// AT_FDCWD) and tests it.
Outcome examine(int at, const char* name, std::vector<char>& buffer, Listing& listing) {
    int rc = openDirectory(at, name, false, listing.dir);
    if (rc != 0 && isGone(errorOf(rc))) {
        // Gone or replaced by something else since its parent was listed: no longer a
        // directory of the tree.
        return Outcome::skip;
    }
    if (rc == 0) {
        rc = readListing(listing, buffer);
    }
    if (rc != 0) {
        return isPermissionError(errorOf(rc)) ? Outcome::skip : Outcome::fail;
    }
    if (listing.test.needsSvxListing()) {
        rc = readSvxListing(listing, buffer);
        if (rc != 0 && !isPermissionError(errorOf(rc))) {
            return Outcome::fail;
        }
        if (rc != 0) {
            return Outcome::descend; // an unreadable "svx" means no
        }
    }
    return listing.test.isInstallation() ? Outcome::installation : Outcome::descend;
}

struct Frame {
    std::string path;
    Listing listing;
    std::size_t next = 0;
    std::vector<std::string> found;
};

std::string joinPath(const std::string& dir, std::string_view name) {
    std::string path;
    path.reserve(dir.size() + 1 + name.size());
    path = dir;
    if (!path.empty() && path.back() != '/') {
        path.push_back('/');
    }
    path.append(name);
    return path;
}

bool isAncestor(const std::vector<Frame>& stack, const Listing& listing) {
    for (const Frame& frame : stack) {
        if (frame.listing.device == listing.device && frame.listing.inode == listing.inode) {
            return true;
        }
    }
    return false;
}

// Hands the finds of the finished top frame to the frame below; true when the top frame was
// the start directory's and `found` holds the result.
bool finishTopFrame(std::vector<Frame>& stack, std::vector<std::string>& found) {
    found = std::move(stack.back().found);
    stack.pop_back();
    if (stack.empty()) {
        return true;
    }
    std::vector<std::string>& into = stack.back().found;
    into.insert(into.end(), std::make_move_iterator(found.begin()),
                std::make_move_iterator(found.end()));
    return false;
}

} // namespace

std::vector<std::string> searchInstallationDirs(const std::string& start) {
    std::vector<char> buffer(64 * 1024);
    std::vector<Frame> stack(1);
    stack.back().path = start;
    Listing& root = stack.back().listing;
    if (openDirectory(AT_FDCWD, start.c_str(), true, root.dir) != 0 ||
        readListing(root, buffer) != 0) {
        return {};
    }

    for (;;) {
        throwIfInterrupted();
        Frame& top = stack.back();
        if (top.next >= top.listing.subdirs.size()) {
            if (std::vector<std::string> found; finishTopFrame(stack, found)) {
                return found;
            }
            continue;
        }

        const char* name = top.listing.subdirs.c_str() + top.next;
        top.next += std::strlen(name) + 1;
        std::string path = joinPath(top.path, name);
        if (path.size() >= PATH_MAX) {
            // The system examines no path this long, so it is not a directory one can name.
            continue;
        }

        Listing listing;
        const Outcome outcome = top.listing.dir
                                    ? examine(top.listing.dir.get(), name, buffer, listing)
                                    : examine(AT_FDCWD, path.c_str(), buffer, listing);
        switch (outcome) {
        case Outcome::installation:
            top.found.push_back(std::move(path));
            break;
        case Outcome::skip:
            break;
        case Outcome::fail:
            // A failing subdirectory ends the search of this directory: it contributes nothing.
            stack.pop_back();
            if (stack.empty()) {
                return {};
            }
            break;
        case Outcome::descend:
            if (isAncestor(stack, listing)) {
                break;
            }
            if (stack.size() >= HANDLE_BUDGET) {
                listing.dir.reset();
            }
            stack.push_back(Frame{std::move(path), std::move(listing), 0, {}});
            break;
        }
    }
}

} // namespace tarvimedic
