// The search's listing on Windows: FindFirstFileExW by path. A subdirectory that is a reparse
// point (a symbolic link, a junction, a mount point) is never counted, so the walk cannot loop
// and needs no identities; no handle is kept.

#include "tarvimedic/install/dirlisting.hpp"

#include "tarvimedic/util/paths.hpp"
#include "tarvimedic/util/win32listing.hpp"

#include <windows.h>

namespace tarvimedic {

namespace {

// Calls `onEntry(data, name)` for every entry of `path`; the error that stopped the listing,
// or none.
template <class OnEntry> std::error_code listByPath(const std::string& path, OnEntry onEntry) {
    return win32::listDirectory(path, joinEntryPath(path, "*"), onEntry);
}

// A directory of the tree: a directory that is no reparse point.
bool isRealDirectory(const WIN32_FIND_DATAW& data) {
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

} // namespace

ListingBuffer makeListingBuffer() {
    return {};
}

std::error_code listDirectory(const DirectoryAt& where, Links, ListingBuffer&, Listing& listing) {
    return listByPath(where.path, [&](const WIN32_FIND_DATAW& data, const std::string& name) {
        listing.test.seeEntry(name);
        if (isRealDirectory(data)) {
            listing.subdirs.append(name);
            listing.subdirs.push_back('\0');
        }
    });
}

std::error_code listSvxDirectory(const DirectoryAt& where, ListingBuffer&, InstallationTest& test) {
    // "svx" may itself be a link or junction: listing it by path follows it.
    return listByPath(where.path, [&](const WIN32_FIND_DATAW&, const std::string& name) {
        test.seeSvxEntry(name);
    });
}

std::error_code reopenDirectory(const std::string&, const DirectoryIdentity&, UniqueFd&) {
    return {};
}

bool isOutOfDescriptors(std::error_code) {
    return false;
}

std::string joinEntryPath(const std::string& dir, std::string_view name) {
    return paths::join(paths::Flavour::nt, {dir, std::string(name)});
}

bool isNameablePath(const std::string&) {
    return true;
}

} // namespace tarvimedic
