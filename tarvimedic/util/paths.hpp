#pragma once
// Pure text operations on paths, for both path flavours: "posix" ('/' separators) and "nt"
// ('\' and '/' both separate, drive letters and UNC shares). Nothing here touches the disk.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvimedic::paths {

enum class Flavour { posix, nt };

// The flavour's preferred separator: '/' or '\'.
char separator(Flavour flavour);

// True when `c` separates components in `flavour`.
bool isSeparator(Flavour flavour, char c);

// Splits a drive ("C:") or UNC share ("\\server\share") from the rest; posix has no drives.
std::pair<std::string, std::string> splitdrive(Flavour flavour, std::string_view path);

// posix: a leading '/'. nt: a drive with a root ("C:\") or a UNC or device path; a root
// without a drive ("\Windows") depends on the current drive and is not absolute.
bool isabs(Flavour flavour, std::string_view path);

// Joins components with the separator; an absolute component discards those before it
// (on nt a component with another drive starts afresh, a rooted one keeps the drive). An empty
// leading component adds nothing; an empty list gives "".
std::string join(Flavour flavour, const std::vector<std::string>& parts);

// The part after the last separator (empty when the path ends in one) and the part before it.
std::string basename(Flavour flavour, std::string_view path);
std::string dirname(Flavour flavour, std::string_view path);

// Removes "." components and doubled separators, folds "name/..", uses the flavour's separator.
// An empty path gives ".". ".." directly below a root is dropped; leading ".." of a relative
// path stay. On posix exactly two leading slashes are kept (they may mean something to the
// system), three or more become one.
std::string normpath(Flavour flavour, std::string_view path);

// `path` relative to `start`, both made absolute against `cwd` first; "." when equal. An empty
// `start` means `cwd`. On nt components compare without regard to case.
// Throws std::invalid_argument for an empty `path` or, on nt, paths on different drives.
std::string relpath(Flavour flavour, std::string_view path, std::string_view start,
                    std::string_view cwd);

// The longest run of whole leading components shared by all `paths` ("." components and
// doubled separators ignored, ".." not folded). On nt components compare without regard to case
// and the result keeps the first path's spelling. Throws std::invalid_argument for an empty
// list, a mix of absolute and relative paths and, on nt, paths on different drives.
std::string commonpath(Flavour flavour, const std::vector<std::string>& paths);

} // namespace tarvimedic::paths
