#include "tarvimedic/util/fileio.hpp"

#include "tarvimedic/util/interrupt.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include <unistd.h>

namespace tarvimedic {
namespace {

std::error_code lastError() {
    return {errno, std::generic_category()};
}

} // namespace

std::error_code readSome(int fd, std::span<char> buffer, std::size_t& count) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n >= 0) {
            count = static_cast<std::size_t>(n);
            return {};
        }
        if (errno != EINTR) {
            return lastError();
        }
        throwIfInterrupted();
    }
}

std::error_code readToEnd(int fd, std::string& out) {
    std::array<char, 65536> buffer{};
    for (;;) {
        std::size_t count = 0;
        if (const std::error_code error = readSome(fd, buffer, count)) {
            return error;
        }
        if (count == 0) {
            return {};
        }
        out.append(buffer.data(), count);
    }
}

std::error_code writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::error_code writeAllAt(int fd, std::string_view data, std::uint64_t offset) {
    while (!data.empty()) {
        const ssize_t n = ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        data.remove_prefix(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
    return {};
}

bool isPermissionError(std::error_code error) {
    return error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
}

bool isGone(std::error_code error) {
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory ||
           error == std::errc::too_many_symbolic_link_levels;
}

bool isSelfOrParent(std::string_view name) {
    return name == "." || name == "..";
}

PendingFile::PendingFile(std::string target)
    : _target(std::move(target)) {}

PendingFile::~PendingFile() {
    _fd.reset();
    if (!_path.empty() && !_committed) {
        ::unlink(_path.c_str());
    }
}

std::error_code PendingFile::create() {
    std::vector<char> name(_target.begin(), _target.end());
    const std::string_view suffix = ".partXXXXXX";
    name.insert(name.end(), suffix.begin(), suffix.end());
    name.push_back('\0');
    _fd = UniqueFd(::mkstemp(name.data()));
    if (!_fd) {
        return lastError();
    }
    _path = name.data();
    return {};
}

std::error_code PendingFile::sync() {
    if (::fsync(_fd.get()) != 0) {
        return lastError();
    }
    try {
        _fd.close();
    } catch (const std::system_error& error) {
        return error.code();
    }
    return {};
}

std::error_code PendingFile::commit() {
    if (::rename(_path.c_str(), _target.c_str()) != 0) {
        return lastError();
    }
    _committed = true;
    return {};
}

} // namespace tarvimedic
