/*
 * Widens the UTF-8 path and opens it with _wfopen, so that names outside the code page can be
 * opened. Errors are reported from errno, with EIO as a fallback.
 */
#include "tarvimedic/util/stdiofile.hpp"

#include "tarvimedic/util/win32api.hpp"

#include <cerrno>

namespace tarvimedic {

StdioFile StdioFile::openForReading(const std::string& path, std::error_code& ec) noexcept {
    std::wstring wide;
    try {
        wide = win32::toWide(path);
    } catch (const std::exception&) {
        // A path that cannot be converted is reported as an invalid argument, with nothing opened.
        ec = std::make_error_code(std::errc::invalid_argument);
        return {};
    }
    errno = 0;
    std::FILE* file = ::_wfopen(wide.c_str(), L"rb");
    if (file == nullptr) {
        ec.assign(errno != 0 ? errno : EIO, std::generic_category());
        return {};
    }
    ec.clear();
    return StdioFile(file);
}

} // namespace tarvimedic
