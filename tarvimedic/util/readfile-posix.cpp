#include "tarvimedic/util/readfile.hpp"

#include "tarvimedic/util/interrupt.hpp"
#include "tarvimedic/util/uniquefd.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvimedic {

namespace {

[[noreturn]] void fail(int error, const std::string& path) {
    throw std::system_error(error, std::generic_category(), path);
}

} // namespace

std::string readWholeFile(const std::string& path) {
    UniqueFd file;
    for (;;) {
        // The signal handlers are installed without SA_RESTART, so Ctrl+C ends a blocking open
        // (a named pipe without a writer) or read with EINTR.
        file.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        if (file) {
            break;
        }
        if (errno != EINTR) {
            fail(errno, path);
        }
        throwIfInterrupted();
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        fail(errno, path);
    }
    if (S_ISDIR(status.st_mode)) {
        fail(EISDIR, path);
    }
    std::string text;
    char buffer[64 * 1024];
    for (;;) {
        throwIfInterrupted();
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            return text;
        } else if (errno != EINTR) {
            fail(errno, path);
        }
    }
}

} // namespace tarvimedic
