#include "tarvimedic/archive/archivedelivery.hpp"

#include "tarvimedic/archive/ziparchive.hpp"
#include "tarvimedic/util/interrupt.hpp"
#include "tarvimedic/util/uniquefd.hpp"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvimedic {
namespace {

[[noreturn]] void throwErrno(const std::string& what, const std::string& path) {
    throw std::filesystem::filesystem_error(what, std::filesystem::path(path),
                                            std::error_code(errno, std::generic_category()));
}

// A temporary file beside the target, removed unless it was renamed into place.
class PendingFile {
public:
    explicit PendingFile(const std::string& target)
        : _path(target + ".partXXXXXX") {
        std::vector<char> name(_path.begin(), _path.end());
        name.push_back('\0');
        _fd = UniqueFd(::mkstemp(name.data()));
        if (!_fd) {
            throwErrno("cannot write the archive into the output directory", target);
        }
        _path = name.data();
    }
    ~PendingFile() {
        _fd.reset();
        if (!_committed) {
            ::unlink(_path.c_str());
        }
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    int fd() const { return _fd.get(); }

    // Flushes the copy to disk and renames it to `target`.
    void commit(const std::string& target) {
        if (::fsync(fd()) != 0) {
            throwErrno("cannot write the archive", _path);
        }
        _fd.close();
        if (::rename(_path.c_str(), target.c_str()) != 0) {
            throwErrno("cannot move the archive into place", target);
        }
        _committed = true;
    }

private:
    std::string _path;
    UniqueFd _fd;
    bool _committed = false;
};

void writeAll(int to, const char* data, size_t size, const std::string& target) {
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(to, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwErrno("cannot write the archive into the output directory", target);
        }
        done += static_cast<size_t>(n);
    }
}

void copyContents(int from, int to, const std::string& source, const std::string& target) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        throwIfInterrupted();
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwErrno("cannot read the archive", source);
        }
        if (n == 0) {
            return;
        }
        writeAll(to, buffer.data(), static_cast<size_t>(n), target);
    }
}

} // namespace

void deliverArchive(const std::string& source, const std::string& target) {
    // Owner-only before it reaches the output directory, whatever mode it was made with.
    const UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) {
        throwErrno("cannot read the archive", source);
    }
    if (::fchmod(in.get(), zip::ARCHIVE_MODE) != 0) {
        throwErrno("cannot set the archive's permissions", source);
    }
    if (::rename(source.c_str(), target.c_str()) == 0) {
        return;
    }
    if (errno != EXDEV) {
        throwErrno("cannot move the archive into the output directory", target);
    }
    PendingFile copy(target);
    copyContents(in.get(), copy.fd(), source, target);
    // mkstemp's mode is subject to the umask; set it explicitly.
    if (::fchmod(copy.fd(), zip::ARCHIVE_MODE) != 0) {
        throwErrno("cannot set the archive's permissions", target);
    }
    copy.commit(target);
}

} // namespace tarvimedic
