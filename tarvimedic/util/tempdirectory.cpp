#include "tarvimedic/util/tempdirectory.hpp"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include <stdlib.h>

namespace tarvimedic {

namespace fs = std::filesystem;

TempDirectory::TempDirectory(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        throw fs::filesystem_error("cannot create a scratch directory", fs::path(pattern),
                                   std::error_code(errno, std::generic_category()));
    }
    _path = buffer.data();
}

TempDirectory::~TempDirectory() {
    _remove();
}

TempDirectory::TempDirectory(TempDirectory&& other) noexcept
    : _path(std::exchange(other._path, {})) {}

TempDirectory& TempDirectory::operator=(TempDirectory&& other) noexcept {
    if (this != &other) {
        _remove();
        _path = std::exchange(other._path, {});
    }
    return *this;
}

void TempDirectory::_remove() noexcept {
    if (_path.empty()) {
        return;
    }
    std::error_code ec;
    fs::remove_all(_path, ec);
    if (ec) {
        // Extracted trees may hold directories without write permission: open them up, retry.
        fs::permissions(_path, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto it = fs::recursive_directory_iterator(_path, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec)) {
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
            }
        }
        fs::remove_all(_path, ec);
    }
    _path.clear();
}

} // namespace tarvimedic
