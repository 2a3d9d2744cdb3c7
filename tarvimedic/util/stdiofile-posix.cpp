#include "tarvimedic/util/stdiofile.hpp"

#include <cerrno>
#include <stdexcept>
#include <utility>

#include <sys/stat.h>

namespace tarvimedic {

StdioFile::~StdioFile() {
    if (_file != nullptr) {
        std::fclose(_file);
    }
}

StdioFile::StdioFile(StdioFile&& other) noexcept
    : _file(std::exchange(other._file, nullptr)) {}

StdioFile& StdioFile::operator=(StdioFile&& other) noexcept {
    if (this != &other) {
        if (_file != nullptr) {
            std::fclose(_file);
        }
        _file = std::exchange(other._file, nullptr);
    }
    return *this;
}

StdioFile StdioFile::openForReading(const std::string& path, std::error_code& ec) noexcept {
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        ec.assign(errno != 0 ? errno : EIO, std::generic_category());
        return {};
    }
    ec.clear();
    return StdioFile(file);
}

StdioFile::Status StdioFile::status() const {
    if (_file == nullptr) {
        throw std::logic_error("StdioFile::status on an empty owner");
    }
    struct stat info {};
    if (::fstat(::fileno(_file), &info) != 0) {
        throw std::system_error(errno, std::generic_category(), "fstat");
    }
    return {S_ISDIR(info.st_mode), static_cast<std::uint64_t>(info.st_size)};
}

} // namespace tarvimedic
