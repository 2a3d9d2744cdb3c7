#include "tarvimedic/archive/archivedelivery.hpp"

#include "tarvimedic/archive/ziparchive.hpp"
#include "tarvimedic/util/fileio.hpp"
#include "tarvimedic/util/interrupt.hpp"
#include "tarvimedic/util/uniquefd.hpp"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvimedic {
namespace {

[[noreturn]] void throwError(const std::string& what, const std::string& path,
                             std::error_code error) {
    throw std::filesystem::filesystem_error(what, std::filesystem::path(path), error);
}

[[noreturn]] void throwErrno(const std::string& what, const std::string& path) {
    throwError(what, path, std::error_code(errno, std::generic_category()));
}

void copyContents(int from, int to, const std::string& source, const std::string& target) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        throwIfInterrupted();
        std::size_t count = 0;
        if (const std::error_code error = readSome(from, buffer, count)) {
            throwError("cannot read the archive", source, error);
        }
        if (count == 0) {
            return;
        }
        if (const std::error_code error = writeAll(to, std::string_view(buffer.data(), count))) {
            throwError("cannot write the archive into the output directory", target, error);
        }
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
    if (const std::error_code error = copy.create()) {
        throwError("cannot write the archive into the output directory", target, error);
    }
    copyContents(in.get(), copy.fd(), source, target);
    // mkstemp's mode is subject to the umask; set it explicitly.
    if (::fchmod(copy.fd(), zip::ARCHIVE_MODE) != 0) {
        throwErrno("cannot set the archive's permissions", target);
    }
    if (const std::error_code error = copy.sync()) {
        throwError("cannot write the archive", copy.path(), error);
    }
    if (const std::error_code error = copy.commit()) {
        throwError("cannot move the archive into place", target, error);
    }
}

} // namespace tarvimedic
