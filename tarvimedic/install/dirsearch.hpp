#pragma once
// The search of a directory tree for installation directories, on the host's file system.
//
// One listing of each directory serves both the installation test of that directory and the
// descent into it. The walk is iterative (an explicit stack of open directory handles), never
// follows symbolic links, opens nothing but directories, and does not enter a directory that
// is its own ancestor on the current path (same device and inode), which a bind mount can
// make. Apart from cutting such cycles it finds exactly what the recursive rules give:
//
// - the start directory is listed but never tested itself;
// - each subdirectory (not a symbolic link) is tested in listing order: a directory that holds
//   an entry named exactly "tarvi-services-config.yml", or else whose "svx" entry lists an entry
//   named exactly "wcs.nix.yml" or "wcs.win.yml", is a find and is not entered; any other is
//   searched in turn, depth first;
// - a directory whose listing is refused for lack of permission is skipped, as is an entry
//   whose path is too long for the system to examine;
// - an "svx" entry that is not a directory (a regular file, a dangling or looping link) counts
//   as no "svx" directory, so a stray file cannot hide installations;
// - any other failure while listing a subdirectory or its "svx" entry (an I/O error, or an
//   entry of it whose kind cannot be learnt) ends the search of the directory above it: that
//   directory contributes nothing, not even finds made in its other subdirectories, and the search
//   goes on beside it;
// - running short of file descriptors is none of these: the walk gives up its handles, goes on
//   by path and loses nothing; only when even that cannot open a directory does the search
//   fail, with std::system_error (EMFILE).
//
// The result paths are the start path joined with the entry names by the system's separator.
// On Windows no reparse point (link, junction, mount point) counts as a subdirectory, so the
// walk needs no identities.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarvimedic {

// Called on the searching thread with the count of directories listed so far.
using SearchProgress = std::function<void(std::uint64_t directories)>;

// The installation directories below `start`, in depth-first discovery order. A start
// directory that cannot be listed gives an empty list. Checks for Ctrl+C on every directory.
std::vector<std::string> searchInstallationDirs(const std::string& start,
                                                const SearchProgress& progress = {});

} // namespace tarvimedic
