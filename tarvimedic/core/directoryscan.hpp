#pragma once
// The host-specific half of the FileSystem facade's walk: reading one directory with each
// entry's kind, and the current directory. Internal to the facade.

#include <optional>
#include <string>
#include <vector>

namespace tarvimedic::detail {

struct ScannedEntry {
    std::string name;
    // A directory, or a symbolic link that leads to one.
    bool isDirectory = false;
};

// The entries of `path` in the system's order, without "." and "..". Absent when the directory
// cannot be opened or read to its end.
std::optional<std::vector<ScannedEntry>> scanDirectory(const std::string& path);

// The process's working directory; throws std::filesystem::filesystem_error when the system
// cannot tell it (for example after the directory was removed).
std::string currentDirectory();

} // namespace tarvimedic::detail
