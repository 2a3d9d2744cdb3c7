#include "tarvimedic/core/filesystem.hpp"

#include "tarvimedic/core/directoryscan.hpp"
#include "tarvimedic/util/fileio.hpp"
#include "tarvimedic/util/interrupt.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

namespace tarvimedic {

FileSystem::FileSystem(std::string osname)
    : osname(std::move(osname)) {}

paths::Flavour FileSystem::flavour() const {
    return osname.find("nt") != std::string::npos ? paths::Flavour::nt : paths::Flavour::posix;
}

paths::Flavour FileSystem::hostFlavour() {
    return FileSystem().flavour();
}

std::string FileSystem::basename(const std::string& path) const {
    return paths::basename(flavour(), path);
}

std::string FileSystem::dirname(const std::string& path) const {
    return paths::dirname(flavour(), path);
}

std::string FileSystem::join(const std::vector<std::string>& parts) const {
    return paths::join(flavour(), parts);
}

std::string FileSystem::normpath(const std::string& path) const {
    return paths::normpath(flavour(), path);
}

std::string FileSystem::relpath(const std::string& path, const std::string& start) const {
    // The working directory is asked for only when a relative path needs it, so that absolute
    // paths still work when it has gone away.
    const bool needsCwd = start.empty() || !paths::isabs(flavour(), start) ||
                          (!path.empty() && !paths::isabs(flavour(), path));
    const std::string cwd = needsCwd ? detail::currentDirectory() : std::string();
    return paths::relpath(flavour(), path, start, cwd);
}

std::string FileSystem::commonpath(const std::vector<std::string>& paths) const {
    return paths::commonpath(flavour(), paths);
}

void FileSystem::walk(const std::string& top, const std::function<void(WalkStep&)>& visit) const {
    // An explicit stack instead of recursion: trees of any depth, and the order stays top-down
    // with each subdirectory walked completely before the next.
    std::vector<std::string> pending{top};
    while (!pending.empty()) {
        throwIfInterrupted();
        WalkStep step;
        step.dirpath = std::move(pending.back());
        pending.pop_back();
        std::optional<std::vector<detail::ScannedEntry>> entries =
            detail::scanDirectory(step.dirpath);
        if (!entries) {
            continue;
        }
        for (detail::ScannedEntry& entry : *entries) {
            (entry.isDirectory ? step.dirnames : step.filenames).push_back(std::move(entry.name));
        }
        visit(step);
        // The names left after `visit` decide what is entered; links are listed, not followed.
        for (auto name = step.dirnames.rbegin(); name != step.dirnames.rend(); ++name) {
            std::string subdir = join(step.dirpath, *name);
            if (!islink(subdir)) {
                pending.push_back(std::move(subdir));
            }
        }
    }
}

std::optional<std::vector<std::string>>
FileSystem::listdirIfReadable(const std::string& path) const {
    try {
        return listdir(path);
    } catch (const std::system_error& e) {
        if (isPermissionError(e.code()) || e.code() == std::errc::no_such_file_or_directory) {
            return std::nullopt;
        }
        throw;
    }
}

std::vector<DiskInfo> FileSystem::disks() const {
    return mountedPartitions();
}

} // namespace tarvimedic
