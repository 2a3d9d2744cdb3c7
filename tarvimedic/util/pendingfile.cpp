/*
 * Writes a file under a unique temporary name beside its target and gives it the target's name
 * only on a successful `commit`. The intended order is `create`, writing through `fd()`, `sync`,
 * then `commit`; a file not committed is removed when the object is destroyed.
 */
#include "tarvimedic/util/pendingfile.hpp"

#include "tarvimedic/util/fileio.hpp"

#include <utility>

namespace tarvimedic {

PendingFile::PendingFile(std::string target)
    : _target(std::move(target)) {}

// The descriptor is closed before the name is removed, so the file is no longer held open at that
// point.
PendingFile::~PendingFile() {
    _fd.reset();
    if (!_path.empty() && !_committed) {
        // Nothing to report from a destructor: the file is a leftover either way.
        static_cast<void>(removeFile(_path));
    }
}

std::error_code PendingFile::create() {
    std::string path = _target + ".partXXXXXX";
    std::error_code error;
    _fd = createUniqueFile(path, error);
    // `_path` is set only on success, so after a failed `create` the destructor has no name to
    // remove.
    if (!error) {
        _path = std::move(path);
    }
    return error;
}

std::error_code PendingFile::sync() {
    if (const std::error_code error = syncToDisk(_fd.get())) {
        return error;
    }
    // Closing can report an error, which is thrown as std::system_error; it is turned into the
    // returned code.
    try {
        _fd.close();
    } catch (const std::system_error& error) {
        return error.code();
    }
    return {};
}

std::error_code PendingFile::commit() {
    if (const std::error_code error = renameFile(_path, _target)) {
        return error;
    }
    // Set only after the rename succeeds, so a failed rename still leaves the temporary file for
    // the destructor to remove.
    _committed = true;
    return {};
}

} // namespace tarvimedic
