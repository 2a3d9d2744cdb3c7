/*
 * Closes the stream when the owner is destroyed or assigned over. A move leaves the source empty,
 * so each stream is closed exactly once.
 */
#include "tarvimedic/util/stdiofile.hpp"

#include "tarvimedic/util/fileio.hpp"

#include <stdexcept>
#include <utility>

namespace tarvimedic {

StdioFile::~StdioFile() {
    if (_file != nullptr) {
        std::fclose(_file);
    }
}

StdioFile::StdioFile(StdioFile&& other) noexcept
    : _file(std::exchange(other._file, nullptr)) {}

StdioFile& StdioFile::operator=(StdioFile&& other) noexcept {
    // Without this guard, self-assignment would close the stream and then keep the dangling
    // pointer.
    if (this != &other) {
        if (_file != nullptr) {
            std::fclose(_file);
        }
        _file = std::exchange(other._file, nullptr);
    }
    return *this;
}

StdioFile::Status StdioFile::status() const {
    if (_file == nullptr) {
        throw std::logic_error("StdioFile::status on an empty owner");
    }
    FileStatus status;
    // Asks about the stream's own descriptor, not about its path.
    if (const std::error_code error = fileStatus(fileno(_file), status)) {
        throw std::system_error(error, "fstat");
    }
    return {status.isDirectory, status.size};
}

} // namespace tarvimedic
