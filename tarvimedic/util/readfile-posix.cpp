#include "tarvimedic/util/readfile.hpp"

#include "tarvimedic/util/fileio.hpp"
#include "tarvimedic/util/interrupt.hpp"
#include "tarvimedic/util/uniquefd.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvimedic {

namespace {

[[noreturn]] void fail(std::error_code error, const std::string& path) {
    throw std::system_error(error, path);
}

// Opens `path` for reading. The signal handlers are installed without SA_RESTART, so Ctrl+C
// ends a blocking open (a named pipe without a writer) with EINTR.
UniqueFd openForReading(const std::string& path) {
    for (;;) {
        UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        if (file) {
            return file;
        }
        if (errno != EINTR) {
            fail(std::error_code(errno, std::generic_category()), path);
        }
        throwIfInterrupted();
    }
}

} // namespace

std::string readWholeFile(const std::string& path) {
    const UniqueFd file = openForReading(path);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        fail(std::error_code(errno, std::generic_category()), path);
    }
    if (S_ISDIR(status.st_mode)) {
        fail(std::make_error_code(std::errc::is_a_directory), path);
    }
    std::string text;
    if (const std::error_code error = readToEnd(file.get(), text)) {
        fail(error, path);
    }
    return text;
}

} // namespace tarvimedic
