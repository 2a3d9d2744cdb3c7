#pragma once
// An owned file descriptor, closed when its owner goes (uniquefd-posix.cpp closes it).

#include <utility>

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

    // Closes now and reports a failure of close(2), such as a delayed write error, as a
    // std::system_error.
    void close();

    // Closes the descriptor held (ignoring failures) and takes `fd`.
    void reset(int fd = -1) noexcept;

private:
    int _fd = -1;
};

} // namespace tarvimedic
