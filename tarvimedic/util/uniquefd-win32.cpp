/*
 * Windows closing for UniqueFd through the C runtime's _close: close clears the member first and
 * throws on failure, reset ignores failures.
 */
#include "tarvimedic/util/uniquefd.hpp"

#include <cerrno>
#include <system_error>

#include <io.h>

namespace tarvimedic {

void UniqueFd::close() {
    const int fd = std::exchange(_fd, -1);
    if (fd >= 0 && ::_close(fd) != 0) {
        throw std::system_error(errno, std::generic_category(), "close");
    }
}

void UniqueFd::reset(int fd) noexcept {
    if (_fd >= 0) {
        ::_close(_fd);
    }
    _fd = fd;
}

} // namespace tarvimedic
