#include "tarvimedic/util/tempdirectory.hpp"

#include "tarvimedic/util/fileio.hpp"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace tarvimedic {

namespace fs = std::filesystem;

namespace {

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
        if (isWritableDirectory(candidate)) {
            const fs::path absolute = fs::absolute(pathFromUtf8(candidate), ec);
            return ec ? candidate : utf8FromPath(absolute);
        }
    }
    const fs::path current = fs::current_path(ec);
    return ec ? std::string(".") : utf8FromPath(current);
}

std::string temporaryLocation() {
    return firstUsableDirectory(temporaryCandidates());
}

TempDirectory::TempDirectory(const std::string& prefix) {
    const std::string pattern =
        utf8FromPath(pathFromUtf8(temporaryLocation()) / pathFromUtf8(prefix + "XXXXXX"));
    std::string path = pattern;
    if (const std::error_code error = createUniqueDirectory(path)) {
        throw fs::filesystem_error("cannot create a scratch directory", pathFromUtf8(pattern),
                                   error);
    }
    _path = path;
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
    const fs::path path = pathFromUtf8(_path);
    fs::remove_all(path, ec);
    if (ec) {
        std::error_code first;
        removeTreeForcibly(path, first);
        std::error_code existsEc;
        if (fs::exists(fs::symlink_status(path, existsEc))) {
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
