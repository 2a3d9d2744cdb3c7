/*
 * Opens the path with fopen in binary read mode. On failure it reports errno, or EIO when fopen
 * left errno at zero.
 */
#include "tarvimedic/util/stdiofile.hpp"

#include <cerrno>

namespace tarvimedic {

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

} // namespace tarvimedic
