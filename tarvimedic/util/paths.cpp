/*
 * Handles paths as strings in two flavours: POSIX, with '/', and NT, with '\' or '/', drive
 * letters and UNC shares. Each public function dispatches on Flavour to a helper in the anonymous
 * namespace. NT helpers first cut a path into drive, root and rest with ntSplitroot and then work
 * on the rest. relpath and commonpath reduce paths to component lists, count the leading
 * components they share with sharedPrefixLength, and build the answer from that count. The current
 * directory comes in as an argument.
 */
#include "tarvimedic/util/paths.hpp"

#include "tarvimedic/util/strings.hpp"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

namespace tarvimedic::paths {

namespace {

constexpr std::string_view CURDIR = ".";
constexpr std::string_view PARDIR = "..";

// A path cut into its drive ("C:", "\\server\share" or empty), its root (one separator or
// empty) and the rest.
struct Root {
    // drive, root and rest, put together in that order, give back the original path unchanged,
    // with its own separators.
    std::string drive;
    std::string root;
    std::string rest;
};

std::string replaceAltSeparators(std::string_view path) {
    std::string result(path);
    std::replace(result.begin(), result.end(), '/', '\\');
    return result;
}

std::string asciiLower(std::string_view text) {
    std::string result(text);
    // Only A to Z change; bytes outside ASCII, as in UTF-8 names, stay as they are.
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return result;
}

// Windows path comparison ignores case and treats both separators alike.
std::string ntNormcase(std::string_view path) {
    return asciiLower(replaceAltSeparators(path));
}

Root ntSplitroot(std::string_view path) {
    // normp has the same length as path, so positions found in it slice the original, which keeps
    // its own separators: "//srv/share/x" gives drive "//srv/share", root "/" and rest "x".
    const std::string normp = replaceAltSeparators(path);
    if (normp.starts_with('\\')) {
        if (normp.size() > 1 && normp[1] == '\\') {
            // UNC shares ("\\server\share", "\\?\UNC\server\share") and device paths
            // ("\\.\device", "\\?\device"): the drive runs up to the separator after the second
            // component; without one the whole path is the drive.
            const std::size_t start = asciiLower(normp.substr(0, 8)) == "\\\\?\\unc\\" ? 8 : 2;
            // Worked: for "\\server\share\dir" the separators sit at 8 and 14, giving drive
            // "\\server\share", root "\" and rest "dir".
            const std::size_t index = normp.find('\\', start);
            if (index == std::string::npos) {
                // A path with nothing after the server, such as "\\server", is all drive.
                return {std::string(path), "", ""};
            }
            const std::size_t index2 = normp.find('\\', index + 1);
            if (index2 == std::string::npos) {
                return {std::string(path), "", ""};
            }
            return {std::string(path.substr(0, index2)), std::string(path.substr(index2, 1)),
                    std::string(path.substr(index2 + 1))};
        }
        return {"", std::string(path.substr(0, 1)), std::string(path.substr(1))};
    }
    // "C:\x" gives drive "C:", root "\" and rest "x"; "C:x" has no root and stays relative to that
    // drive.
    if (normp.size() > 1 && normp[1] == ':') {
        if (normp.size() > 2 && normp[2] == '\\') {
            return {std::string(path.substr(0, 2)), std::string(path.substr(2, 1)),
                    std::string(path.substr(3))};
        }
        return {std::string(path.substr(0, 2)), "", std::string(path.substr(2))};
    }
    return {"", "", std::string(path)};
}

// Splits on every occurrence of `sep`, keeping empty pieces.
std::vector<std::string> splitOn(std::string_view text, char sep) {
    // "a//b/" gives "a", "", "b" and ""; an empty text gives one empty piece.
    std::vector<std::string> pieces;
    std::size_t begin = 0;
    while (true) {
        const std::size_t end = text.find(sep, begin);
        if (end == std::string_view::npos) {
            pieces.emplace_back(text.substr(begin));
            return pieces;
        }
        pieces.emplace_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
}

// The components that carry meaning: empty and "." ones dropped.
std::vector<std::string> meaningfulComponents(std::string_view text, char sep) {
    std::vector<std::string> result;
    for (std::string& piece : splitOn(text, sep)) {
        if (!piece.empty() && piece != CURDIR) {
            result.push_back(std::move(piece));
        }
    }
    return result;
}

// How many leading components all `lists` share, compared through `key`.
template <class Key>
std::size_t sharedPrefixLength(const std::vector<std::vector<std::string>>& lists, Key key) {
    // `lists` must not be empty; the shortest list bounds the count, so every index below it is
    // valid in all lists.
    std::size_t length = lists.front().size();
    for (const auto& list : lists) {
        length = std::min(length, list.size());
    }
    for (std::size_t i = 0; i < length; ++i) {
        // `key` decides what counts as equal; ntRelpath passes ntNormcase, so "Dir" matches "dir".
        const std::string first = key(lists.front()[i]);
        for (const auto& list : lists) {
            if (key(list[i]) != first) {
                return i;
            }
        }
    }
    return length;
}

std::string relativeFromLists(Flavour flavour, const std::vector<std::string>& startList,
                              const std::vector<std::string>& pathList, std::size_t shared) {
    // Worked: start a/b/c and path a/d share 1 component, so two ".." steps come before "d",
    // giving "../../d"; equal lists give ".".
    std::vector<std::string> relList(startList.size() - shared, std::string(PARDIR));
    relList.insert(relList.end(), pathList.begin() + static_cast<std::ptrdiff_t>(shared),
                   pathList.end());
    if (relList.empty()) {
        return std::string(CURDIR);
    }
    return join(flavour, relList);
}

// posix ----------------------------------------------------------------------------------------

std::string posixJoin(const std::vector<std::string>& parts) {
    std::string path = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        // A part starting with '/' throws away everything before it: "a", "/b", "c" join to
        // "/b/c".
        if (part.starts_with('/')) {
            path = part;
        } else if (path.empty() || path.ends_with('/')) {
            path += part;
        } else {
            path += '/';
            path += part;
        }
    }
    return path;
}

std::string posixDirname(std::string_view path) {
    // Everything up to and including the last '/'; with no '/' the head is empty.
    const std::size_t cut = path.rfind('/') + 1; // npos + 1 == 0
    std::string head(path.substr(0, cut));
    // Trailing separators go, unless the head is nothing but separators.
    if (head.find_first_not_of('/') != std::string::npos) {
        // "a/b//c" gives "a/b", while "//x" keeps "//" because its head is only separators.
        head.erase(head.find_last_not_of('/') + 1);
    }
    return head;
}

std::string posixNormpath(std::string_view path) {
    if (path.empty()) {
        return std::string(CURDIR);
    }
    // POSIX gives two leading slashes a meaning of their own, three or more count as one.
    std::size_t initialSlashes = path.starts_with('/') ? 1 : 0;
    if (path.starts_with("//") && !path.starts_with("///")) {
        initialSlashes = 2;
    }
    std::vector<std::string> comps;
    for (std::string& comp : splitOn(path, '/')) {
        if (comp.empty() || comp == CURDIR) {
            continue;
        }
        // ".." stays only in a relative path with nothing to cancel, or after another ".."; at an
        // absolute root it is dropped. So "a/../../b" gives "../b" and "/../b" gives "/b".
        const bool keep = comp != PARDIR || (initialSlashes == 0 && comps.empty()) ||
                          (!comps.empty() && comps.back() == PARDIR);
        if (keep) {
            comps.push_back(std::move(comp));
        } else if (!comps.empty()) {
            comps.pop_back();
        }
    }
    std::string result = std::string(initialSlashes, '/') + tarvimedic::join(comps, "/");
    // A relative path that cancels out, such as "a/..", joins to empty and becomes ".".
    return result.empty() ? std::string(CURDIR) : result;
}

std::string posixAbspath(std::string_view path, std::string_view cwd) {
    if (isabs(Flavour::posix, path)) {
        return posixNormpath(path);
    }
    return posixNormpath(posixJoin({std::string(cwd), std::string(path)}));
}

std::string posixRelpath(std::string_view path, std::string_view start, std::string_view cwd) {
    // Both sides are made absolute against the same cwd and reduced to components, so a relative
    // start can be compared with an absolute path.
    const auto startList = meaningfulComponents(posixAbspath(start, cwd), '/');
    const auto pathList = meaningfulComponents(posixAbspath(path, cwd), '/');
    const std::size_t shared =
        sharedPrefixLength({startList, pathList}, [](const std::string& s) { return s; });
    return relativeFromLists(Flavour::posix, startList, pathList, shared);
}

std::string posixCommonpath(const std::vector<std::string>& paths) {
    // The first path decides absolute or relative; any path of the other kind throws.
    const bool absolute = paths.front().starts_with('/');
    std::vector<std::vector<std::string>> lists;
    for (const std::string& path : paths) {
        if (path.starts_with('/') != absolute) {
            throw std::invalid_argument("Can't mix absolute and relative paths");
        }
        lists.push_back(meaningfulComponents(path, '/'));
    }
    const std::size_t shared = sharedPrefixLength(lists, [](const std::string& s) { return s; });
    const std::vector<std::string> common(
        lists.front().begin(), lists.front().begin() + static_cast<std::ptrdiff_t>(shared));
    // "/a/b/c" and "/a/b/d" give "/a/b"; relative paths with nothing shared give an empty string.
    return (absolute ? "/" : "") + tarvimedic::join(common, "/");
}

// nt -------------------------------------------------------------------------------------------

bool ntIsSeparator(char c) {
    return c == '\\' || c == '/';
}

std::string ntJoin(const std::vector<std::string>& parts) {
    // Worked: "C:\a" then "\b" keeps the drive and gives "C:\b"; "C:\a" then "D:b" starts over at
    // "D:b"; "c:\a" then "C:b" gives "C:\a\b".
    Root result = ntSplitroot(parts.front());
    for (std::size_t i = 1; i < parts.size(); ++i) {
        Root part = ntSplitroot(parts[i]);
        if (!part.root.empty()) {
            // A rooted component replaces the path; it keeps the drive unless it names its own.
            if (!part.drive.empty() || result.drive.empty()) {
                result.drive = part.drive;
            }
            result.root = part.root;
            result.rest = part.rest;
            continue;
        }
        if (!part.drive.empty() && part.drive != result.drive) {
            if (asciiLower(part.drive) != asciiLower(result.drive)) {
                // Another drive: what came before does not apply to it.
                result = std::move(part);
                continue;
            }
            result.drive = part.drive;
        }
        // A separator goes in only when rest does not already end in one, so "a\" and "b" give
        // "a\b", not "a\\b".
        if (!result.rest.empty() && !ntIsSeparator(result.rest.back())) {
            result.rest += '\\';
        }
        result.rest += part.rest;
    }
    // A UNC share followed by a relative path needs a separator between them.
    if (!result.rest.empty() && result.root.empty() && !result.drive.empty() &&
        result.drive.back() != ':' && !ntIsSeparator(result.drive.back())) {
        // "\\srv\share" then "x" gives "\\srv\share\x"; after a drive letter no separator is
        // added, so "C:" then "x" stays "C:x".
        return result.drive + "\\" + result.rest;
    }
    return result.drive + result.root + result.rest;
}

std::pair<std::string, std::string> ntSplit(std::string_view path) {
    const Root parts = ntSplitroot(path);
    // The tail is what follows the last separator of rest, and trailing separators leave the head
    // while drive and root stay: "C:\a\b" gives "C:\a" and "b", and "C:\" gives "C:\" and "".
    std::size_t cut = parts.rest.size();
    while (cut > 0 && !ntIsSeparator(parts.rest[cut - 1])) {
        --cut;
    }
    std::string head = parts.rest.substr(0, cut);
    std::string tail = parts.rest.substr(cut);
    while (!head.empty() && ntIsSeparator(head.back())) {
        head.pop_back();
    }
    return {parts.drive + parts.root + head, tail};
}

std::string ntNormpath(std::string_view path) {
    // Separators are turned into '\' first, so the result holds no '/'.
    const Root parts = ntSplitroot(replaceAltSeparators(path));
    const std::string prefix = parts.drive + parts.root;
    std::vector<std::string> comps;
    for (std::string& comp : splitOn(parts.rest, '\\')) {
        if (comp.empty() || comp == CURDIR) {
            continue;
        }
        if (comp == PARDIR) {
            // ".." removes the previous real component, and one ".." after another stacks; at a
            // root it is dropped. So "\..\a" gives "\a" while "C:..\a" stays "C:..\a".
            if (!comps.empty() && comps.back() != PARDIR) {
                comps.pop_back();
                continue;
            }
            if (comps.empty() && !parts.root.empty()) {
                continue; // nothing lies above a root
            }
        }
        comps.push_back(std::move(comp));
    }
    // Only a path with no drive, no root and nothing left becomes "."; "C:" stays "C:".
    if (prefix.empty() && comps.empty()) {
        return std::string(CURDIR);
    }
    return prefix + tarvimedic::join(comps, "\\");
}

std::string ntAbspath(std::string_view path, std::string_view cwd) {
    if (isabs(Flavour::nt, path)) {
        return ntNormpath(path);
    }
    return ntNormpath(ntJoin({std::string(cwd), std::string(path)}));
}

std::string ntRelpath(std::string_view path, std::string_view start, std::string_view cwd) {
    // Both paths are normalized and made absolute before splitting, so their rests hold no empty
    // or "." components.
    const Root startAbs = ntSplitroot(ntAbspath(ntNormpath(start), cwd));
    const Root pathAbs = ntSplitroot(ntAbspath(ntNormpath(path), cwd));
    // Paths on different drives or shares have no relative path between them, so this throws, as
    // for "C:\a" against "D:\b"; case and separator kind are ignored here.
    if (ntNormcase(startAbs.drive) != ntNormcase(pathAbs.drive)) {
        throw std::invalid_argument("path is on mount '" + pathAbs.drive + "', start on mount '" +
                                    startAbs.drive + "'");
    }
    // splitOn would turn an empty rest into one empty component, hence the explicit empty list.
    const auto startList =
        startAbs.rest.empty() ? std::vector<std::string>{} : splitOn(startAbs.rest, '\\');
    const auto pathList =
        pathAbs.rest.empty() ? std::vector<std::string>{} : splitOn(pathAbs.rest, '\\');
    const std::size_t shared = sharedPrefixLength({startList, pathList}, ntNormcase);
    return relativeFromLists(Flavour::nt, startList, pathList, shared);
}

std::string ntCommonpath(const std::vector<std::string>& paths) {
    std::vector<Root> folded;
    folded.reserve(paths.size());
    for (const std::string& path : paths) {
        // Paths are compared in lower case with '\' only; root and then drive must match across
        // all paths, or this throws.
        folded.push_back(ntSplitroot(ntNormcase(path)));
    }
    for (const Root& other : folded) {
        if (other.root != folded.front().root) {
            throw std::invalid_argument("Can't mix absolute and relative paths");
        }
    }
    for (const Root& other : folded) {
        if (other.drive != folded.front().drive) {
            throw std::invalid_argument("Paths don't have the same drive");
        }
    }
    std::vector<std::vector<std::string>> lists;
    lists.reserve(folded.size());
    for (const Root& other : folded) {
        lists.push_back(meaningfulComponents(other.rest, '\\'));
    }
    const std::size_t shared = sharedPrefixLength(lists, [](const std::string& s) { return s; });
    // The result keeps the spelling of the first path.
    const Root first = ntSplitroot(replaceAltSeparators(paths.front()));
    std::vector<std::string> common = meaningfulComponents(first.rest, '\\');
    common.resize(shared);
    return first.drive + first.root + tarvimedic::join(common, "\\");
}

} // namespace

char separator(Flavour flavour) {
    return flavour == Flavour::nt ? '\\' : '/';
}

bool isSeparator(Flavour flavour, char c) {
    return flavour == Flavour::nt ? ntIsSeparator(c) : c == '/';
}

// POSIX paths have no drive, so the whole path is the second part.
std::pair<std::string, std::string> splitdrive(Flavour flavour, std::string_view path) {
    if (flavour == Flavour::posix) {
        return {"", std::string(path)};
    }
    Root parts = ntSplitroot(path);
    return {std::move(parts.drive), parts.root + parts.rest};
}

bool isabs(Flavour flavour, std::string_view path) {
    if (flavour == Flavour::posix) {
        return path.starts_with('/');
    }
    // A drive with a root, or a UNC or device path. A root without a drive ("\Windows") still
    // depends on the current drive, so it is not absolute.
    const std::string head = replaceAltSeparators(path.substr(0, 3));
    // Only the first three characters matter: "C:\x", "C:/x" and "\\srv" are absolute, while "C:x"
    // and "\x" are not.
    return head.starts_with("\\\\") || (head.size() >= 3 && head.substr(1).starts_with(":\\"));
}

std::string join(Flavour flavour, const std::vector<std::string>& parts) {
    if (parts.empty()) {
        return "";
    }
    return flavour == Flavour::nt ? ntJoin(parts) : posixJoin(parts);
}

std::string basename(Flavour flavour, std::string_view path) {
    if (flavour == Flavour::nt) {
        return ntSplit(path).second;
    }
    // Everything after the last '/': "a/b" gives "b", "a/b/" gives "".
    return std::string(path.substr(path.rfind('/') + 1)); // npos + 1 == 0
}

std::string dirname(Flavour flavour, std::string_view path) {
    return flavour == Flavour::nt ? ntSplit(path).first : posixDirname(path);
}

std::string normpath(Flavour flavour, std::string_view path) {
    return flavour == Flavour::nt ? ntNormpath(path) : posixNormpath(path);
}

std::string relpath(Flavour flavour, std::string_view path, std::string_view start,
                    std::string_view cwd) {
    // An empty path throws; an empty start means the current directory.
    if (path.empty()) {
        throw std::invalid_argument("no path specified");
    }
    if (start.empty()) {
        start = CURDIR;
    }
    return flavour == Flavour::nt ? ntRelpath(path, start, cwd) : posixRelpath(path, start, cwd);
}

std::string commonpath(Flavour flavour, const std::vector<std::string>& paths) {
    // Both flavour helpers read paths.front(), so an empty list is refused here.
    if (paths.empty()) {
        throw std::invalid_argument("commonpath needs at least one path");
    }
    return flavour == Flavour::nt ? ntCommonpath(paths) : posixCommonpath(paths);
}

} // namespace tarvimedic::paths
