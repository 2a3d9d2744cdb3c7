#pragma once
// A thin facade over the host's path and directory operations, so that collectors and the
// archive code can be given a substitute. Path texts follow the flavour named by `osname`.

#include "tarvimedic/core/partitions.hpp"
#include "tarvimedic/util/paths.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvimedic {

// One directory of a walk: its path, its subdirectories' names and its other entries' names.
struct WalkStep {
    std::string dirpath;
    std::vector<std::string> dirnames;
    std::vector<std::string> filenames;
};

class FileSystem {
public:
    // "nt" on Windows, "posix" elsewhere.
    static std::string hostOsName();
    // The path flavour of the host: the `flavour` of a facade on `hostOsName`.
    static paths::Flavour hostFlavour();

    explicit FileSystem(std::string osname = hostOsName());
    virtual ~FileSystem() = default;

    // Tested by containment: "nt" in it means Windows path rules, "posix" POSIX ones.
    std::string osname;

    paths::Flavour flavour() const;

    virtual std::string basename(const std::string& path) const;
    virtual std::string dirname(const std::string& path) const;
    virtual std::string join(const std::vector<std::string>& parts) const;
    std::string join(const std::string& a, const std::string& b) const { return join({a, b}); }
    virtual std::string normpath(const std::string& path) const;
    // Relative to the current directory when `start` is empty.
    virtual std::string relpath(const std::string& path, const std::string& start = "") const;
    virtual std::string commonpath(const std::vector<std::string>& paths) const;

    // Follow symbolic links; no for a missing path or one the system will not examine.
    virtual bool exists(const std::string& path) const;
    virtual bool isdir(const std::string& path) const;
    // Regular files only.
    virtual bool isfile(const std::string& path) const;
    // Does not follow links.
    virtual bool islink(const std::string& path) const;

    // Entry names in the order the system gives them; throws std::filesystem::filesystem_error
    // with the system's error when the directory cannot be listed.
    virtual std::vector<std::string> listdir(const std::string& path) const;
    // `listdir`, or none when the listing is refused for lack of permission or the directory is
    // missing; other failures propagate.
    std::optional<std::vector<std::string>> listdirIfReadable(const std::string& path) const;

    // Top-down walk. Calls `visit` for each directory (its own step before those of its
    // subdirectories, which follow in listing order, each complete before the next). A link to a
    // directory is listed among the subdirectories but not entered; every other entry, links to
    // files and dangling links included, counts as a file. A directory that cannot be listed,
    // the starting one included, yields nothing and raises nothing. Subdirectory names that
    // `visit` removes from the step are not entered.
    virtual void walk(const std::string& top, const std::function<void(WalkStep&)>& visit) const;

    // The mounted partitions of physical devices, as the host facts list them.
    virtual std::vector<DiskInfo> disks() const;
};

} // namespace tarvimedic
