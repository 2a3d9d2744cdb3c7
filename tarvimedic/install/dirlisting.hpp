#pragma once
// The operating system's part of the installation search (dirsearch.cpp): listing one directory
// into what the search needs, its entry names for the installation test and its subdirectories
// with their identity. Linux (dirlisting-linux.cpp) lists with getdents64 through descriptors
// that never follow a symbolic link below the start; Windows (dirlisting-win32.cpp) lists with
// FindFirstFileExW by path and never counts a reparse point as a subdirectory, so it keeps no
// handles and knows no identities.

#include "tarvimedic/install/installationtest.hpp"
#include "tarvimedic/util/uniquefd.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tarvimedic {

// Which directory a listing saw, where the system tells (device and inode on Linux).
struct DirectoryIdentity {
    bool known = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

inline bool sameDirectory(const DirectoryIdentity& a, const DirectoryIdentity& b) {
    return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

// One listing of a directory.
struct Listing {
    // The directory, kept open where the system lists through handles, so that its entries are
    // opened relative to it; closed otherwise.
    UniqueFd dir;
    DirectoryIdentity identity;
    InstallationTest test;
    // Names of the subdirectories that are not links or reparse points, each followed by '\0'.
    std::string subdirs;
};

// A reused buffer for the system's listing calls.
using ListingBuffer = std::vector<char>;
ListingBuffer makeListingBuffer();

// A directory to list: the entry `name` of the open directory `parent`, or, when `parent` is
// closed, the whole `path`.
struct DirectoryAt {
    const UniqueFd& parent;
    const char* name;
    const std::string& path;
};

// Whether the last component of a path may be a link that is followed.
enum class Links { follow, refuse };

// Lists the directory `where` into `listing`: every entry name to its test, its subdirectories
// and its identity; `listing.dir` keeps it open where the system lists through handles. The
// error that stopped the listing, or none.
std::error_code listDirectory(const DirectoryAt& where, Links links, ListingBuffer& buffer,
                              Listing& listing);

// Shows `test` the entry names of the directory `where`, following a link ("svx" may be one).
std::error_code listSvxDirectory(const DirectoryAt& where, ListingBuffer& buffer,
                                 InstallationTest& test);

// Opens the directory at `path` again, without following a link as its last component, into
// `out`, and checks that it is still the directory `identity` that was listed there; a path
// that now leads elsewhere (a component replaced by a link or another directory) is
// no_such_file_or_directory. Where the system lists by path, `out` stays closed and nothing is
// checked.
std::error_code reopenDirectory(const std::string& path, const DirectoryIdentity& identity,
                                UniqueFd& out);

// The process (or the system) has no descriptor left to open one more directory.
bool isOutOfDescriptors(std::error_code error);

// `dir` joined with the entry `name` by the system's separator.
std::string joinEntryPath(const std::string& dir, std::string_view name);

// Whether the system can name an entry by a path this long at all.
bool isNameablePath(const std::string& path);

} // namespace tarvimedic
