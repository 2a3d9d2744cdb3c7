#pragma once
// A file written under a temporary name beside its target ("target.partXXXXXX"). Only `commit`
// gives it the target's name; otherwise the destructor removes it, so that no half-written file
// ever stands under the final name. The same on every system: the system calls are fileio's.

#include "tarvimedic/util/uniquefd.hpp"

#include <string>
#include <system_error>

namespace tarvimedic {

class PendingFile {
public:
    explicit PendingFile(std::string target);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Creates the temporary file, readable and writable by the owner only.
    std::error_code create();
    int fd() const { return _fd.get(); }
    // The temporary name, once created.
    const std::string& path() const { return _path; }

    // Flushes the contents to the disk and closes the file.
    std::error_code sync();
    // Renames the synced file to the target, replacing any file there.
    std::error_code commit();

private:
    std::string _target;
    std::string _path;
    UniqueFd _fd;
    bool _committed = false;
};

} // namespace tarvimedic
