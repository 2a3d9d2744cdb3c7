#include "tarvimedic/util/tempdirectory.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace tarvimedic {

namespace fs = std::filesystem;

namespace {

bool isUsableDirectory(const std::string& path) {
    struct stat status {};
    return !path.empty() && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           ::access(path.c_str(), W_OK | X_OK) == 0;
}

// Keeps the first failure of a removal; later ones only add to what is left.
void keepFirst(std::error_code& first, const std::error_code& ec) {
    if (ec && !first) {
        first = ec;
    }
}

// Removes the tree at `dir` (a directory, not a link), giving each directory owner permissions
// first: extracted trees may hold directories without write or search permission. Every entry
// is tried, whatever failed before it; `first` receives the first failure.
void removeTreeForcibly(const fs::path& dir, std::error_code& first) {
    std::error_code ec;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    keepFirst(first, ec);
    fs::directory_iterator it(dir, ec);
    keepFirst(first, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code entryEc;
        const fs::file_status status = it->symlink_status(entryEc);
        if (status.type() == fs::file_type::directory) {
            removeTreeForcibly(it->path(), first);
        } else {
            fs::remove(it->path(), entryEc);
            keepFirst(first, entryEc);
        }
    }
    keepFirst(first, ec);
    fs::remove(dir, ec);
    keepFirst(first, ec);
}

} // namespace

std::string firstUsableDirectory(const std::vector<std::string>& candidates) {
    std::error_code ec;
    for (const std::string& candidate : candidates) {
        if (isUsableDirectory(candidate)) {
            const fs::path absolute = fs::absolute(candidate, ec);
            return ec ? candidate : absolute.string();
        }
    }
    const fs::path current = fs::current_path(ec);
    return ec ? std::string(".") : current.string();
}

std::string temporaryLocation() {
    const char* tmpdir = std::getenv("TMPDIR");
    return firstUsableDirectory({tmpdir != nullptr ? tmpdir : "", "/tmp", "/var/tmp", "/usr/tmp"});
}

TempDirectory::TempDirectory(const std::string& prefix) {
    std::string pattern = (fs::path(temporaryLocation()) / (prefix + "XXXXXX")).string();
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
        std::error_code first;
        removeTreeForcibly(_path, first);
        std::error_code existsEc;
        if (fs::exists(fs::symlink_status(_path, existsEc))) {
            // Nothing else can report it from a destructor; a scratch tree must not stay
            // behind unnoticed.
            const std::string reason = (first ? first : ec).message();
            std::fprintf(stderr, "Could not remove the scratch directory \"%s\": %s\n",
                         _path.c_str(), reason.c_str());
        }
    }
    _path.clear();
}

} // namespace tarvimedic
