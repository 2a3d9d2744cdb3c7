// The search for installation directories on Windows. FindFirstFileExW lists each directory
// once; a subdirectory that is a reparse point (a symbolic link, a junction, a mount point) is
// never entered, so the walk cannot loop and needs no identity checks. The walk keeps an
// explicit stack, each frame holding the names still to visit and the finds of its subtree.

#include "tarvimedic/install/dirsearch.hpp"

#include "tarvimedic/install/installationtest.hpp"
#include "tarvimedic/util/fileio.hpp"
#include "tarvimedic/util/interrupt.hpp"
#include "tarvimedic/util/paths.hpp"
#include "tarvimedic/util/win32listing.hpp"

#include <system_error>

#include <windows.h>

namespace tarvimedic {
namespace {

std::string joinPath(const std::string& dir, const std::string& name) {
    return paths::join(paths::Flavour::nt, {dir, name});
}

// Calls `onEntry(data, name)` for every entry of `path`; the error that stopped the listing,
// or none.
template <class OnEntry> std::error_code listDirectory(const std::string& path, OnEntry onEntry) {
    return win32::listDirectory(path, joinPath(path, "*"), onEntry);
}

// A directory of the tree: a directory that is no reparse point.
bool isRealDirectory(const WIN32_FIND_DATAW& data) {
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

struct Listing {
    InstallationTest test;
    std::vector<std::string> subdirs;
};

std::error_code readListing(const std::string& path, Listing& listing) {
    return listDirectory(path, [&](const WIN32_FIND_DATAW& data, const std::string& name) {
        listing.test.seeEntry(name);
        if (isRealDirectory(data)) {
            listing.subdirs.push_back(name);
        }
    });
}

enum class Outcome { installation, descend, skip, fail };

Outcome examine(const std::string& path, Listing& listing) {
    std::error_code error = readListing(path, listing);
    if (error) {
        // Gone since its parent was listed, or refused: skipped; any other failure ends the
        // search of the directory above.
        return isGone(error) || isPermissionError(error) ? Outcome::skip : Outcome::fail;
    }
    if (listing.test.needsSvxListing()) {
        // "svx" may itself be a link or junction: listing it follows it.
        error = listDirectory(joinPath(path, std::string(SVX_DIRECTORY_NAME)),
                              [&](const WIN32_FIND_DATAW&, const std::string& name) {
                                  listing.test.seeSvxEntry(name);
                              });
        if (error && !isPermissionError(error) && !isGone(error)) {
            return Outcome::fail;
        }
        if (error) {
            return Outcome::descend; // an unreadable "svx" means no
        }
    }
    return listing.test.isInstallation() ? Outcome::installation : Outcome::descend;
}

struct Frame {
    std::string path;
    std::vector<std::string> subdirs;
    std::size_t next = 0;
    std::vector<std::string> found;
};

} // namespace

std::vector<std::string> searchInstallationDirs(const std::string& start,
                                                const SearchProgress& progress) {
    std::vector<Frame> stack;
    {
        Listing root;
        if (readListing(start, root)) {
            return {};
        }
        stack.push_back(Frame{start, std::move(root.subdirs), 0, {}});
    }
    std::uint64_t listed = 1;
    if (progress) {
        progress(listed);
    }
    for (;;) {
        throwIfInterrupted();
        Frame& top = stack.back();
        if (top.next == top.subdirs.size()) {
            // This subtree is done: its finds join those of the directory above.
            std::vector<std::string> found = std::move(top.found);
            stack.pop_back();
            if (stack.empty()) {
                return found;
            }
            std::vector<std::string>& into = stack.back().found;
            into.insert(into.end(), std::make_move_iterator(found.begin()),
                        std::make_move_iterator(found.end()));
            continue;
        }
        std::string path = joinPath(top.path, top.subdirs[top.next++]);
        Listing listing;
        const Outcome outcome = examine(path, listing);
        ++listed;
        if (progress) {
            progress(listed);
        }
        switch (outcome) {
        case Outcome::installation:
            top.found.push_back(std::move(path));
            break;
        case Outcome::descend:
            stack.push_back(Frame{std::move(path), std::move(listing.subdirs), 0, {}});
            break;
        case Outcome::skip:
            break;
        case Outcome::fail:
            // The directory above contributes nothing; its own parent goes on beside it.
            top.found.clear();
            top.next = top.subdirs.size();
            break;
        }
    }
}

} // namespace tarvimedic
