#pragma once
// One examination of a directory for the search (dirsearch-linux.cpp): a single getdents64
// listing that serves both the installation test and the names to descend into, through
// descriptors that never follow a symbolic link below the start.

#include "tarvimedic/install/installationtest.hpp"
#include "tarvimedic/util/uniquefd.hpp"

#include <string>
#include <vector>

#include <sys/types.h>

namespace tarvimedic {

// One listing of a directory: what the installation test needs and the names to descend into.
struct Listing {
    UniqueFd dir;
    dev_t device = 0;
    ino_t inode = 0;
    InstallationTest test;
    // Names of the subdirectories that are not symbolic links, each followed by '\0'.
    std::string subdirs;
};

// A reused buffer for getdents64.
using ListingBuffer = std::vector<char>;
ListingBuffer makeListingBuffer();

// Opens `name` relative to `at` (a whole path with AT_FDCWD) as a directory; 0 or -errno.
int openDirectory(int at, const char* name, bool followLink, UniqueFd& out);

// Opens the directory at the whole path `path` again, without following a link as its last
// component, and checks that it is still the directory `device` and `inode` that was listed
// there: 0, -errno, or -ENOENT when the path now leads elsewhere (a component replaced by a
// link or by another directory).
int reopenDirectory(const std::string& path, dev_t device, ino_t inode, UniqueFd& out);

// Reads every entry of the open directory `listing.dir`; 0, or -errno when reading fails.
int readListing(Listing& listing, ListingBuffer& buffer);

// The process (or the system) has no descriptor left to open one more directory.
bool isOutOfDescriptors(int error);

enum class Outcome { installation, descend, skip, fail, outOfDescriptors };

// Lists the directory `name` (relative to the open directory `at`, or a whole path with
// AT_FDCWD) without following a link, and tests it:
// - installation: it passes the installation test;
// - descend: it does not, and its subdirectories are in `listing`;
// - skip: it is gone, no longer a directory, or not readable for lack of permission;
// - fail: an error such as EIO on it or on its "svx" entry;
// - outOfDescriptors: no descriptor was left to open it or its "svx" entry.
// `listing.dir` stays open after descend.
Outcome examine(int at, const char* name, ListingBuffer& buffer, Listing& listing);

} // namespace tarvimedic
