/*
 * Holds one POSIX descriptor and closes it when destroyed or reset; a move hands the descriptor
 * over and leaves the source at -1, and copying is not allowed.
 */
#pragma once
// An owned file descriptor, closed when its owner goes.

#include <utility>

#include <unistd.h>

namespace tarvimedic {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd)
        : _fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept
        : _fd(std::exchange(other._fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other._fd, -1));
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return _fd; }
    explicit operator bool() const { return _fd >= 0; }

    // Closes the held descriptor, if any, before taking `fd`; the result of close is ignored, and
    // reset() with no argument leaves the object empty.
    void reset(int fd = -1) noexcept {
        if (_fd >= 0) {
            ::close(_fd);
        }
        _fd = fd;
    }

private:
    int _fd = -1;
};

} // namespace tarvimedic
